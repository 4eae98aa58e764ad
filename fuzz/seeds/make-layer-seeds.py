#!/usr/bin/env python3
"""Writes the seeds of ShapeLayerFuzz and ShapefileBuilderFuzz.

Each seed is one fuzz input: a little-endian 32-bit length, the first file
(the .shp, or the compact shape stream), then the second (the .shx, or the
compact attribute stream). Run from this folder: python3 make-layer-seeds.py
"""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def two_parts(first: bytes, second: bytes) -> bytes:
    return struct.pack("<I", len(first)) + first + second


def bounds(points):
    xs = [p[0] for p in points] or [0.0]
    ys = [p[1] for p in points] or [0.0]
    return min(xs), min(ys), max(xs), max(ys)


def record_content(shape_type, parts, z=False):
    """parts: list of lists of (x, y); shape_type 0 null, 1 point, 3/5 arc/polygon, 8 multipoint, 15 polygon Z."""
    if shape_type == 0:
        return struct.pack("<i", 0)
    points = [p for part in parts for p in part]
    if shape_type == 1:
        return struct.pack("<idd", 1, *points[0])
    if shape_type == 8:
        return struct.pack("<i4di", 8, *bounds(points), len(points)) + b"".join(struct.pack("<dd", *p) for p in points)
    body = struct.pack("<i4dii", shape_type, *bounds(points), len(parts), len(points))
    start = 0
    for part in parts:
        body += struct.pack("<i", start)
        start += len(part)
    body += b"".join(struct.pack("<dd", *p) for p in points)
    if z:
        body += struct.pack("<dd", 0, 0) + b"".join(struct.pack("<d", 1.0) for _ in points)
    return body


def header(shape_type, file_bytes, box):
    return struct.pack(">7i", 9994, 0, 0, 0, 0, 0, file_bytes // 2) + struct.pack("<2i4d4d", 1000, shape_type, *box, 0, 0, 0, 0)


def shapefile(shape_type, records, z=False):
    """records: list of (record type, parts). Returns (.shp bytes, .shx bytes)."""
    contents = [record_content(t, parts, z) for t, parts in records]
    box = bounds([p for _, parts in records for part in parts for p in part])
    shp, shx, offset = b"", b"", 100
    for number, content in enumerate(contents, 1):
        shp += struct.pack(">2i", number, len(content) // 2) + content
        shx += struct.pack(">2i", offset // 2, len(content) // 2)
        offset += 8 + len(content)
    return header(shape_type, 100 + len(shp), box) + shp, header(shape_type, 100 + len(shx), box) + shx


def square(x0, y0, x1, y1, outer=True):
    ring = [(x0, y0), (x0, y1), (x1, y1), (x1, y0), (x0, y0)]
    return ring if outer else ring[::-1]


def layer_seeds():
    seeds = {}
    seeds["points"] = shapefile(1, [(1, [[(-106.5, 35.1)]]), (1, [[(-106.6, 35.0)]]), (0, [])])
    seeds["arcs"] = shapefile(3, [(3, [[(-106.5, 35.1), (-106.4, 35.2), (-106.3, 35.1)]]),
                                  (3, [[(-106.0, 35.0), (-106.1, 35.0)], [(-106.2, 35.3), (-106.25, 35.35)]])])
    seeds["polygons"] = shapefile(5, [(5, [square(-107, 34, -106, 35), square(-106.8, 34.2, -106.5, 34.5, False)]),
                                      (5, [square(-106.2, 34.1, -106.1, 34.2)])])
    seeds["multipoint"] = shapefile(8, [(8, [[(1, 2), (3, 4), (5, 6)]])])
    seeds["polygon-z"] = shapefile(15, [(15, [square(0, 0, 1, 1)])], z=True)
    seeds["extreme-coordinates"] = shapefile(3, [(3, [[(1e300, -1e300), (0.5, 0.5)]]),
                                                 (3, [[(3.5e38, 1.0), (-3.5e38, 2.0)]]),
                                                 (3, [[(1.7e308, 0.0), (0.0, 1.7e308)]])])
    # The index points past the end of the .shp and into the middle of a record.
    shp, shx = seeds["arcs"]
    seeds["index-beyond-file"] = (shp, shx[:100] + struct.pack(">2i", 5000, 40) + struct.pack(">2i", 53, 20))
    # A part table whose starts run backwards and beyond the vertices.
    content = struct.pack("<i4dii", 5, 0, 0, 1, 1, 3, 4) + struct.pack("<3i", 3, 9, -2) + b"".join(
        struct.pack("<dd", x, y) for x, y in [(0, 0), (0, 1), (1, 1), (0, 0)])
    shp = header(5, 100 + 8 + len(content), (0, 0, 1, 1)) + struct.pack(">2i", 1, len(content) // 2) + content
    shx = header(5, 108, (0, 0, 1, 1)) + struct.pack(">2i", 50, len(content) // 2)
    seeds["odd-part-starts"] = (shp, shx)
    # A record that announces more vertices than its content holds.
    content = struct.pack("<i4dii", 3, 0, 0, 1, 1, 1, 1000000) + struct.pack("<i", 0) + struct.pack("<dd", 0, 0)
    shp = header(3, 100 + 8 + len(content), (0, 0, 1, 1)) + struct.pack(">2i", 1, len(content) // 2) + content
    seeds["vertex-count-too-large"] = (shp, header(3, 108, (0, 0, 1, 1)) + struct.pack(">2i", 50, len(content) // 2))
    # Records of other types than the file's.
    seeds["mixed-record-types"] = shapefile(1, [(5, [square(0, 0, 1, 1)]), (8, [[(1, 1), (2, 2)]]), (1, [[(3, 3)]])])
    return seeds


def write(folder, seeds):
    for name, (first, second) in seeds.items():
        (HERE / folder / name).write_bytes(two_parts(first, second))


def builder_seeds():
    shapes = HERE / "ShapeStreamFuzz"
    attributes = HERE / "AttributeStreamFuzz"
    pairs = {"polygons": ("polygons", "example"), "points": ("points", "odd-lines"), "arcs": ("arcs", "bad-values"),
             "cut-vertices": ("cut-vertices", "example"), "huge-vertex-count": ("huge-vertex-count", "example")}
    seeds = {name: ((shapes / s).read_bytes(), (attributes / a).read_bytes()) for name, (s, a) in pairs.items()}
    seeds["no-shape-stream"] = (b"", (attributes / "example").read_bytes())
    seeds["no-attribute-stream"] = ((shapes / "polygons").read_bytes(), b"")
    return seeds


if __name__ == "__main__":
    write("ShapeLayerFuzz", layer_seeds())
    write("ShapefileBuilderFuzz", builder_seeds())
