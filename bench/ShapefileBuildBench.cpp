// Building a shapefile set from compact streams: a county-sized layer of
// 100,000 polygons with 2,000,000 vertices and 8 attribute fields.
//
//   BM_BuildShapefile          TBrlShapeFile from streams held in memory
//   BM_PlainShapelibBaseline   the same shapelib calls with shapelib's own file
//                              I/O, from arrays and values already in memory
//   BM_Ogr2Ogr                 GDAL's ogr2ogr copying the same set into a new
//                              shapefile (one process per run, manual time)
//
// Two more modes measure the peak memory of one build in a process of its own:
//   bench_ShapefileBuildBench --write-streams DIR      writes DIR/layer.shz and .dbz
//   bench_ShapefileBuildBench --build-from-files DIR   builds DIR/layer.SHP from them
//                                                      and prints the peak resident size
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/TBrlShapeFile.h"
#include "store/TShapelibHandles.h"
#include "tools/encode/CompactStreamWriter.h"

namespace {

using namespace Orvex;
namespace fs = std::filesystem;

constexpr int PolygonCount = 100000;
constexpr int VerticesPerPolygon = 20;  // 2,000,000 vertices in all

// The layer in the forms the contestants start from.
struct TLayer {
    // One coordinate array per polygon; each ring ends by repeating its first vertex, so every
    // polygon holds exactly 20 values, 10 per ring when it has two.
    std::vector<std::vector<double>> X, Y;
    // When not empty, the starts are indices into X and Y of each ring's first vertex, 0 and 10
    // for a two-ring polygon.
    std::vector<std::vector<int>> PartStarts;  // empty: one part
    std::vector<TCompactField> Fields;
    // One row per polygon, with its 8 values in the order of Fields.
    std::vector<std::vector<std::string>> Text;  // values as text, for the stream
    std::vector<std::string> Names, Features, States, Counties;
    std::vector<int> Ids, Populations;
    std::vector<double> Areas, Perimeters;
    // Both streams are encoded once from the same values the shapelib baseline writes, so all
    // contestants produce the same layer.
    std::vector<std::uint8_t> ShapeStream;
    std::vector<std::uint8_t> AttributeStream;
};

// Built on the first call and kept for the process, so the cost falls before a benchmark's timed
// loop; the build-from-files mode never calls it, which keeps the generated layer out of its peak
// memory.
const TLayer& Layer() {
    static const TLayer layer = [] {
        TLayer l;
        std::uint32_t seed = 20060101;
        // A linear congruential step on a fixed seed, wrapping modulo 2^32 through unsigned
        // overflow, so every run generates the same layer.
        const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        l.Fields = {{'S', "NAME", 30, 0}, {'I', "TLID", 9, 0},   {'D', "AREA", 14, 6}, {'S', "FEAT", 4, 0},
                    {'I', "POP", 9, 0},   {'D', "PERIM", 12, 3}, {'S', "STATE", 2, 0}, {'S', "COUNTY", 3, 0}};
        TMemorySink shapeSink;
        // Records are passed to the writer as they are generated; Finish must come before the
        // sink's bytes are taken.
        TCompactShapeStreamWriter writer(shapeSink, 5, PolygonCount);
        for (int i = 0; i < PolygonCount; ++i) {
            std::vector<double> x, y;
            std::vector<int> starts;
            // Every tenth polygon has two rings of ten vertices.
            const int parts = i % 10 == 0 ? 2 : 1;
            // 20 vertices for a single ring, 10 for each of two rings.
            const int perPart = VerticesPerPolygon / parts;
            for (int p = 0; p < parts; ++p) {
                if (parts > 1) starts.push_back(p * perPart);
                // Coordinates are integers in millionths of a degree: a centre offset of 3,000,000
                // gives cx = -121,000,000, and a vertex 5,000 beyond it becomes -120.995.
                const int cx = -124000000 + static_cast<int>(next() % 10000000);
                const int cy = 32000000 + static_cast<int>(next() % 10000000);
                // perPart - 1 random vertices plus the closing copy below makes perPart per ring.
                for (int v = 0; v < perPart - 1; ++v) {
                    x.push_back((cx + static_cast<int>(next() % 20000)) / 1000000.0);
                    y.push_back((cy + static_cast<int>(next() % 20000)) / 1000000.0);
                }
                // p * perPart is this ring's first vertex, since each earlier ring added exactly
                // perPart values.
                x.push_back(x[p * perPart]);
                y.push_back(y[p * perPart]);
            }
            // The writer reads x and y before they are moved into the layer; moving first would
            // hand it empty arrays.
            writer.WriteRecord(starts, {}, x, y);
            l.X.push_back(std::move(x));
            l.Y.push_back(std::move(y));
            l.PartStarts.push_back(std::move(starts));

            l.Names.push_back("Feature number " + std::to_string(i));
            l.Ids.push_back(100000000 + i);
            l.Areas.push_back((next() % 100000000) / 1000000.0);
            // Polygons whose index is a multiple of 3 get A41; the others get H followed by 0 to
            // 99.
            l.Features.push_back(i % 3 ? std::string("H").append(std::to_string(next() % 100)) : "A41");
            l.Populations.push_back(static_cast<int>(next() % 50000));
            l.Perimeters.push_back((next() % 10000000) / 1000.0);
            l.States.push_back("06");
            l.Counties.push_back("001");
            // The decimals match the AREA (6) and PERIM (3) fields, so the stream's text matches
            // the doubles the baseline writes.
            char area[32], perimeter[32];
            std::snprintf(area, sizeof area, "%.6f", l.Areas.back());
            std::snprintf(perimeter, sizeof perimeter, "%.3f", l.Perimeters.back());
            l.Text.push_back({l.Names.back(), std::to_string(l.Ids.back()), area, l.Features.back(),
                              std::to_string(l.Populations.back()), perimeter, l.States.back(), l.Counties.back()});
        }
        writer.Finish();
        l.ShapeStream = shapeSink.Bytes();
        l.AttributeStream = WriteCompactAttributeStream(l.Fields, l.Text);
        return l;
    }();
    return layer;
}

// mkdtemp creates a new, uniquely named directory and the process aborts if it cannot; the
// destructor removes it and everything in it, ignoring errors.
class TScratchDir {
public:
    TScratchDir() {
        std::string name = "/tmp/orvex-bench-XXXXXX";
        if (!mkdtemp(name.data())) std::abort();
        path = name;
    }
    ~TScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void BM_BuildShapefile(benchmark::State& state) {
    const TLayer& layer = Layer();
    TScratchDir dir;
    for (auto _ : state) {
        // Each iteration reads the same bytes through newly constructed sources and writes over
        // built.SHP in the same directory.
        TMemorySource shapes(layer.ShapeStream);
        TMemorySource attributes(layer.AttributeStream);
        TBrlShapeFile().BuildShapefile(shapes, attributes, dir.path / "built.SHP");
    }
    // Throughput is counted in vertices: 2,000,000 per iteration.
    state.SetItemsProcessed(state.iterations() * PolygonCount * VerticesPerPolygon);
}

void BM_PlainShapelibBaseline(benchmark::State& state) {
    const TLayer& layer = Layer();
    TScratchDir dir;
    const std::string shpName = (dir.path / "plain.shp").string();
    const std::string dbfName = (dir.path / "plain.dbf").string();
    for (auto _ : state) {
        // Shape id -1 appends each object; null part types make every part a ring, and a polygon
        // without starts passes no part array.
        TShpHandle shp(SHPCreate(shpName.c_str(), SHPT_POLYGON));
        for (int i = 0; i < PolygonCount; ++i) {
            const auto& starts = layer.PartStarts[i];
            const int parts = static_cast<int>(starts.size());
            const TShpObject object(SHPCreateObject(SHPT_POLYGON, -1, parts, parts ? starts.data() : nullptr, nullptr,
                                                    static_cast<int>(layer.X[i].size()), layer.X[i].data(),
                                                    layer.Y[i].data(), nullptr, nullptr));
            SHPWriteObject(shp.get(), -1, object.get());
        }
        // Resetting closes the file inside the timed loop, so flushing the file is part of the
        // measured work.
        shp.reset();

        TDbfHandle dbf(DBFCreate(dbfName.c_str()));
        for (const TCompactField& field : layer.Fields)
            DBFAddField(dbf.get(), field.Name.c_str(),
                        field.Type == 'S'   ? FTString
                        : field.Type == 'I' ? FTInteger
                                            : FTDouble,
                        field.Width, field.Decimals);
        // Field indices 0 to 7 follow the order of Fields.
        for (int i = 0; i < PolygonCount; ++i) {
            DBFWriteStringAttribute(dbf.get(), i, 0, layer.Names[i].c_str());
            DBFWriteIntegerAttribute(dbf.get(), i, 1, layer.Ids[i]);
            DBFWriteDoubleAttribute(dbf.get(), i, 2, layer.Areas[i]);
            DBFWriteStringAttribute(dbf.get(), i, 3, layer.Features[i].c_str());
            DBFWriteIntegerAttribute(dbf.get(), i, 4, layer.Populations[i]);
            DBFWriteDoubleAttribute(dbf.get(), i, 5, layer.Perimeters[i]);
            DBFWriteStringAttribute(dbf.get(), i, 6, layer.States[i].c_str());
            DBFWriteStringAttribute(dbf.get(), i, 7, layer.Counties[i].c_str());
        }
        dbf.reset();
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount * VerticesPerPolygon);
}

void BM_Ogr2Ogr(benchmark::State& state) {
    const TLayer& layer = Layer();
    TScratchDir dir;
    {
        TMemorySource shapes(layer.ShapeStream);
        TMemorySource attributes(layer.AttributeStream);
        // The source shapefile is built once outside the loop, so only the ogr2ogr copy is timed.
        TBrlShapeFile().BuildShapefile(shapes, attributes, dir.path / "source.shp");
    }
    // Paths are single-quoted for the shell; output is discarded, and -overwrite lets each run
    // replace the previous copy.
    const std::string command = "ogr2ogr -f 'ESRI Shapefile' -overwrite '" + (dir.path / "copy.shp").string() + "' '" +
                                (dir.path / "source.shp").string() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        // Manual time is wall time around the whole call, so process start-up and shell work
        // count.
        const auto start = std::chrono::steady_clock::now();
        // A non-zero exit status also covers a missing ogr2ogr; the benchmark is marked skipped
        // and the loop left.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ogr2ogr failed or is not installed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * PolygonCount * VerticesPerPolygon);
}

BENCHMARK(BM_BuildShapefile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainShapelibBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ogr2Ogr)->Unit(benchmark::kMillisecond)->UseManualTime();

// ru_maxrss is the process's peak resident size, in KiB on Linux; being a peak, it never
// decreases, so a later reading minus an earlier one is how far the build raised it.
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int WriteStreams(const fs::path& dir) {
    const TLayer& layer = Layer();
    TFileSink shapes(dir / "layer.shz");
    TFileSink attributes(dir / "layer.dbz");
    // A short write on either stream makes the mode exit with status 1.
    if (shapes.Write(layer.ShapeStream.data(), layer.ShapeStream.size()) != layer.ShapeStream.size() ||
        attributes.Write(layer.AttributeStream.data(), layer.AttributeStream.size()) != layer.AttributeStream.size())
        return 1;
    shapes.Close();
    attributes.Close();
    std::printf("shape stream %zu bytes, attribute stream %zu bytes\n", layer.ShapeStream.size(),
                layer.AttributeStream.size());
    return 0;
}

int BuildFromFiles(const fs::path& dir) {
    const long before = PeakResidentKiB();
    {
        TFileSource shapes(dir / "layer.shz");
        TFileSource attributes(dir / "layer.dbz");
        TBrlShapeFile().BuildShapefile(shapes, attributes, dir / "layer.SHP");
    }
    const long after = PeakResidentKiB();
    // before already includes the program's own start-up, so after - before isolates what the
    // build added to the peak.
    std::printf("peak resident size: %ld KiB before the build, %ld KiB after; the build added %ld KiB\n", before, after,
                after - before);
    std::printf("shape stream %ju bytes, attribute stream %ju bytes, .shp %ju bytes\n",
                static_cast<std::uintmax_t>(fs::file_size(dir / "layer.shz")),
                static_cast<std::uintmax_t>(fs::file_size(dir / "layer.dbz")),
                static_cast<std::uintmax_t>(fs::file_size(dir / "layer.shp")));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The two mode arguments are checked before benchmark::Initialize, which would otherwise
    // report them as unrecognized; exactly two arguments after the program name are required.
    if (argc == 3 && std::strcmp(argv[1], "--write-streams") == 0) return WriteStreams(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--build-from-files") == 0) return BuildFromFiles(argv[2]);
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library does not accept ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
