#pragma once

// Shared set-up of the map benchmarks: the large synthetic county, a Qt
// application on the offscreen platform, and GDAL's rasterizer as the
// baseline for drawing.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "map/canvas/TMapCanvas.h"

#ifdef ORVEX_HAVE_GDAL
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#endif

namespace Orvex::Bench {

inline constexpr int ImageWidth = 1920;
inline constexpr int ImageHeight = 1080;

// The source shapefiles of the large synthetic county (BLKCU, LKA, CTYCU):
// ORVEX_LARGE_SOURCE when set (e.g. the sample-data script's
// large-source/KS/999), otherwise written once by orvex-synth below the build directory.
inline std::filesystem::path LargeCountyDir() {
    if (const char* given = std::getenv("ORVEX_LARGE_SOURCE")) return given;
    const std::filesystem::path root = std::filesystem::path(ORVEX_BENCH_DATA_DIR) / "large-source";
    const std::filesystem::path county = root / "KS" / "999";
    if (!std::filesystem::exists(county / "LKA.shp")) {
        const std::string command = std::string("'") + ORVEX_SYNTH_PATH + "' '" + root.string() + "' > /dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("orvex-synth failed: " + command);
    }
    return county;
}

// Heap bytes in use (small blocks and mapped ones).
inline std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A canvas (1920 x 1080 unless said) showing one layer of the large county at its full extent.
struct TCanvasScene {
    explicit TCanvasScene(const std::string& abrev, int width = ImageWidth, int height = ImageHeight) {
        canvas.resize(width, height);
        Handle = canvas.AddLayer(LargeCountyDir() / (abrev + ".shp"), true);
        canvas.ZoomToMaxExtents();
    }
    TMapCanvas canvas;
    int Handle = -1;
};

#ifdef ORVEX_HAVE_GDAL
// GDAL's rasterizer over the same layer and view: every geometry read into
// memory first, burnt into an in-memory raster of the canvas's size whose
// geotransform is the canvas's view.
class TGdalScene {
public:
    TGdalScene(const std::filesystem::path& shpFile, const TMapBox& shown, GDALDataType type) {
        GDALAllRegister();
        GDALDatasetH source = GDALOpenEx(shpFile.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (!source) throw std::runtime_error("GDAL cannot open " + shpFile.string());
        OGRLayerH layer = GDALDatasetGetLayer(source, 0);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) geometries.push_back(OGR_G_Clone(geometry));
            OGR_F_Destroy(feature);
        }
        GDALClose(source);
        GDALDriverH memory = GDALGetDriverByName("MEM");
        raster = GDALCreate(memory, "", ImageWidth, ImageHeight, 1, type, nullptr);
        double transform[6] = {shown.MinX, (shown.MaxX - shown.MinX) / ImageWidth,  0, shown.MaxY,
                               0,          -(shown.MaxY - shown.MinY) / ImageHeight};
        GDALSetGeoTransform(raster, transform);
    }
    ~TGdalScene() {
        for (OGRGeometryH geometry : geometries) OGR_G_DestroyGeometry(geometry);
        GDALClose(raster);
    }
    TGdalScene(const TGdalScene&) = delete;
    TGdalScene& operator=(const TGdalScene&) = delete;

    void Burn() {
        const int bands[] = {1};
        burnValues.assign(geometries.size(), 7);
        if (GDALRasterizeGeometries(raster, 1, bands, static_cast<int>(geometries.size()), geometries.data(), nullptr,
                                    nullptr, burnValues.data(), nullptr, nullptr, nullptr) != CE_None)
            throw std::runtime_error("GDALRasterizeGeometries failed");
    }
    [[nodiscard]] std::size_t Count() const { return geometries.size(); }

private:
    std::vector<OGRGeometryH> geometries;
    std::vector<double> burnValues;
    GDALDatasetH raster = nullptr;
};
#endif

// main() of a map benchmark: the Qt application first, then Google Benchmark.
inline int RunMapBenchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace Orvex::Bench
