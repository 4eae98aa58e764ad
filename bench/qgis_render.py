#!/usr/bin/python3
"""Renders one shapefile layer with QGIS, headless, k times, and prints the
time of each render: the baseline of the map canvas's full redraw.

    /usr/bin/python3 bench/qgis_render.py [options] FILE.shp

The layer is loaded once (not timed); one untimed render warms it up, then
each of the k timed renders is a fresh QgsMapRendererSequentialJob with no
QgsMapRendererCache attached, so nothing drawn before is reused. The view is
the one the canvas shows at its full extent: the layer's bounds widened by 2%
of the larger side on every side, fitted centred into the image. The symbol
is a single solid fill with a 1-pixel outline (polygons) or a 1-pixel line
(lines), in the colours given, antialiased unless --no-antialias.

--source memory copies the features into a memory layer first (the canvas
keeps its vertices in memory; the shapefile provider reads the file on every
render). --save writes the first timed render as PNG.

Output (stdout): one JSON object with the per-render wall and process CPU
times in milliseconds and what was rendered.
"""

import argparse
import json
import os
import sys
import time

# Qt picks its platform when the application object is made.
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (  # noqa: E402  (needs the platform set first)
    Qgis,
    QgsApplication,
    QgsCoordinateReferenceSystem,
    QgsFeatureRequest,
    QgsFillSymbol,
    QgsLineSymbol,
    QgsMapRendererSequentialJob,
    QgsMapSettings,
    QgsRectangle,
    QgsSingleSymbolRenderer,
    QgsVectorLayer,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor  # noqa: E402

# Share of the layers' larger side the canvas leaves around them at the full extent.
FULL_EXTENT_MARGIN = 0.02
# The synthetic county carries no .prj; its coordinates are NAD83 degrees.
DEFAULT_CRS = "EPSG:4269"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("shapefile")
    parser.add_argument("--renders", type=int, default=5, help="timed renders (default 5)")
    parser.add_argument("--size", default="1920x1080", help="image size WxH (default 1920x1080)")
    parser.add_argument("--fill", default="#d4d0c8", help="polygon fill colour")
    parser.add_argument("--line", default="#204080", help="outline or line colour")
    parser.add_argument("--source", choices=("ogr", "memory"), default="ogr",
                        help="read the shapefile on each render (ogr) or from a memory copy")
    parser.add_argument("--no-antialias", action="store_true", help="render without antialiasing")
    parser.add_argument("--save", help="write the first timed render to this PNG file")
    args = parser.parse_args()
    if args.renders < 1:
        parser.error("--renders must be at least 1")
    try:
        args.width, args.height = (int(v) for v in args.size.lower().split("x"))
    except ValueError:
        parser.error("--size takes WxH, for example 1920x1080")
    return args


def load_layer(path, source):
    layer = QgsVectorLayer(path, os.path.basename(path), "ogr")
    if not layer.isValid():
        raise SystemExit(f"qgis_render: QGIS cannot open {path}")
    if not layer.crs().isValid():
        layer.setCrs(QgsCoordinateReferenceSystem(DEFAULT_CRS))
    if source == "ogr":
        return layer
    geometry = QgsWkbTypes.displayString(layer.wkbType())
    memory = QgsVectorLayer(f"{geometry}?crs={layer.crs().authid()}", layer.name(), "memory")
    # Geometry only: the symbol needs no attribute.
    request = QgsFeatureRequest().setNoAttributes()
    if not memory.dataProvider().addFeatures(list(layer.getFeatures(request))):
        raise SystemExit(f"qgis_render: cannot copy {path} into memory")
    memory.updateExtents()
    return memory


def style_layer(layer, fill, line):
    kind = layer.geometryType()
    if kind == QgsWkbTypes.PolygonGeometry:
        symbol = QgsFillSymbol.createSimple({
            "style": "solid", "color": QColor(fill).name(),
            "outline_style": "solid", "outline_color": QColor(line).name(),
            "outline_width": "1", "outline_width_unit": "Pixel",
        })
    elif kind == QgsWkbTypes.LineGeometry:
        symbol = QgsLineSymbol.createSimple({
            "line_style": "solid", "line_color": QColor(line).name(),
            "line_width": "1", "line_width_unit": "Pixel",
        })
    else:
        raise SystemExit("qgis_render: only polygon and line layers are compared")
    layer.setRenderer(QgsSingleSymbolRenderer(symbol))


def full_extent(layer):
    box = layer.extent()
    margin = max(box.width() * FULL_EXTENT_MARGIN, box.height() * FULL_EXTENT_MARGIN, 0.001)
    return QgsRectangle(box.xMinimum() - margin, box.yMinimum() - margin,
                        box.xMaximum() + margin, box.yMaximum() + margin)


def map_settings(layer, args):
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setDestinationCrs(layer.crs())
    settings.setOutputSize(QSize(args.width, args.height))
    settings.setExtent(full_extent(layer))
    settings.setBackgroundColor(QColor("white"))
    settings.setFlag(QgsMapSettings.Antialiasing, not args.no_antialias)
    settings.setFlag(QgsMapSettings.DrawLabeling, False)
    # As QGIS's own map canvas does: simplify geometries below a pixel.
    settings.setFlag(QgsMapSettings.UseRenderingOptimization, True)
    return settings


def render(settings):
    """One fresh job, no cache: returns (wall ms, process CPU ms, image)."""
    job = QgsMapRendererSequentialJob(settings)
    wall, cpu = time.perf_counter(), time.process_time()
    job.start()
    job.waitForFinished()
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    if job.errors():
        raise SystemExit("qgis_render: " + "; ".join(e.message for e in job.errors()))
    return wall * 1e3, cpu * 1e3, job.renderedImage()


def measure(args):
    layer = load_layer(args.shapefile, args.source)
    style_layer(layer, args.fill, args.line)
    settings = map_settings(layer, args)
    render(settings)  # warm-up: opens the source, fills the OS page cache
    walls, cpus = [], []
    for i in range(args.renders):
        wall, cpu, image = render(settings)
        walls.append(wall)
        cpus.append(cpu)
        if i == 0 and args.save and not image.save(args.save, "PNG"):
            raise SystemExit(f"qgis_render: cannot write {args.save}")
        print(f"render {i + 1}: {wall:.1f} ms", file=sys.stderr)
    return {
        "qgis_version": Qgis.version(),
        "file": args.shapefile,
        "source": args.source,
        "features": layer.featureCount(),
        "antialiasing": not args.no_antialias,
        "size": [args.width, args.height],
        "extent": settings.visibleExtent().toString(),
        "simplify_hints": int(layer.simplifyMethod().simplifyHints()),
        "simplify_threshold": layer.simplifyMethod().threshold(),
        "wall_ms": walls,
        "cpu_ms": cpus,
    }


def main():
    args = parse_args()
    application = QgsApplication([], False)
    application.initQgis()
    # The layer and the jobs are gone when measure() returns: QGIS must
    # outlive every object of it.
    result = measure(args)
    json.dump(result, sys.stdout)
    print(flush=True)
    application.exitQgis()


if __name__ == "__main__":
    main()
