#!/usr/bin/env python3
"""End-to-end check of the export road: packs the sample source shapefiles
into state databases, exports counties with orvex-cli, and compares every
exported layer with its source through GDAL, an independent reader: same
feature count and geometry types, coordinates within 1e-6 degree, same
attribute values. Also checks that --jobs 2 writes the same files as one job, that `list`
names the counties and their layers, and that Ctrl-C stops an export between
layers with "Cancelled by User" and exit code 10.

usage: export_matches_source.py ORVEX_CLI ORVEX_PACK SAMPLE_SOURCE_DIR
"""
import filecmp
import json
import os
import signal
import subprocess
import sys
import tempfile

COUNTIES = ["10:001", "10:003", "10:005", "35:013", "35:001", "19:153"]
LAYERS = ["CTYCU", "LKF", "LPT", "MET", "META"]
TOLERANCE = 1e-6


def run(args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def features(path):
    out = run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", path]).stdout
    return json.loads(out)["features"]


def flatten(coords):
    if isinstance(coords, (int, float)):
        yield coords
        return
    for item in coords:
        yield from flatten(item)


def same_geometry(a, b):
    if a is None or b is None:
        return a is None and b is None
    if a["type"] != b["type"]:
        return False
    xs, ys = list(flatten(a["coordinates"])), list(flatten(b["coordinates"]))
    return len(xs) == len(ys) and all(abs(p - q) <= TOLERANCE for p, q in zip(xs, ys))


def same_value(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return a is not None and b is not None and abs(float(a) - float(b)) <= 1e-9 * max(1.0, abs(float(a)))
    return a == b


def compare_layer(source, exported, problems):
    src, exp = features(source), features(exported)
    if len(src) != len(exp):
        problems.append(f"{exported}: {len(exp)} features, source has {len(src)}")
        return
    for k, (s, e) in enumerate(zip(src, exp)):
        if not same_geometry(s.get("geometry"), e.get("geometry")):
            problems.append(f"{exported}: feature {k} geometry differs")
        sp, ep = s["properties"], e["properties"]
        if set(sp) != set(ep):
            problems.append(f"{exported}: fields {sorted(ep)} differ from {sorted(sp)}")
        else:
            for name in sp:
                if not same_value(sp[name], ep[name]):
                    problems.append(f"{exported}: feature {k} {name}={ep[name]!r}, source {sp[name]!r}")


def main():
    cli, pack, source = sys.argv[1:4]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        programs = []
        for jobs in ("1", "2"):
            program = os.path.join(work, f"program-{jobs}")
            run([pack, "-q", "--data-dir", os.path.join(program, "Data"), "--tree", os.path.join(program, "Orvex.sct"), source])
            run([cli, "export", "--program-dir", program, "--layers", ",".join(LAYERS), "--jobs", jobs] + COUNTIES, env)
            programs.append(program)

        tree = {}
        with open(os.path.join(source, "tree.tsv"), encoding="utf-8") as lines:
            for line in lines:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 5 and not line.startswith("#"):
                    state_fips, code, state, county_fips, county = fields
                    tree[f"{int(state_fips)}:{int(county_fips)}"] = (code, state, county_fips, county)

        export_root = os.path.join(programs[0], "ShapeExport")
        for key in COUNTIES:
            state_fips, county_fips = key.split(":")
            code, state, county_code, county = tree[f"{int(state_fips)}:{int(county_fips)}"]
            folder = os.path.join(export_root, state, county)
            source_folder = os.path.join(source, code, county_code)
            for abrev in LAYERS:
                # Default naming: TIGER00FE_<postal code>_<county>_<long name>.
                matches = [n for n in os.listdir(folder) if n.startswith(f"TIGER00FE_{code}_{county}_")]
                if abrev == "META":
                    exported = [n for n in matches if n.endswith(".txt")]
                    with open(os.path.join(source_folder, "META.txt"), encoding="utf-8", newline="") as text:
                        expected = text.read().encode("cp1252")
                    with open(os.path.join(folder, exported[0]), "rb") as text:
                        if text.read() != expected:
                            problems.append(f"{folder}/{exported[0]}: text differs from META.txt")
                    continue
                extension = ".dbf" if abrev == "MET" else ".shp"
                long_names = {"CTYCU": "Counties 2006", "LKF": "Non-Visible Features", "LPT": "Landmark - Points",
                              "MET": "Feature Specific Metadata"}
                name = f"TIGER00FE_{code}_{county}_{long_names[abrev]}{extension}"
                if name not in matches:
                    problems.append(f"{folder}: {name} missing (have {sorted(matches)})")
                    continue
                compare_layer(os.path.join(source_folder, abrev + extension), os.path.join(folder, name), problems)
                if extension == ".shp":
                    info = run(["ogrinfo", "-so", "-al", os.path.join(folder, name)]).stdout
                    if "North_American_1983" not in info and "NAD83" not in info:
                        problems.append(f"{folder}/{name}: no NAD83 coordinate system")

        listing = run([cli, "list", "--program-dir", programs[0]], env).stdout
        for expected in ("35\tNew Mexico\n", "  35:013\tDoña Ana\tCTYCU,LKF,LPT,META,MET\n", "  19:153\tPolk\t"):
            if expected not in listing:
                problems.append(f"list output lacks {expected!r}")

        comparison = filecmp.dircmp(export_root, os.path.join(programs[1], "ShapeExport"))
        def differing(c):
            found = c.left_only + c.right_only + c.diff_files
            for sub in c.subdirs.values():
                found += differing(sub)
            return found
        if differing(comparison):
            problems.append(f"--jobs 2 differs from one job: {differing(comparison)}")

        iowa = [key for key in tree if key.startswith("19:")]
        process = subprocess.Popen([cli, "export", "--program-dir", programs[1]] + iowa, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        process.stderr.readline()  # the first layer has begun
        process.send_signal(signal.SIGINT)
        rest = process.stderr.read()
        if process.wait() != 10 or "Cancelled by User" not in rest:
            problems.append(f"Ctrl-C gave exit {process.returncode}: {rest[-300:]!r}")
        elif rest.count("\n[") > 2:
            problems.append(f"Ctrl-C did not stop between layers: {rest.count(chr(10))} more lines")


    for problem in problems:
        print(problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
