#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "map/TMap.h"
#include "tools/encode/SourceLayerWriter.h"

namespace Orvex::Test {

// One QApplication for the whole test program, on the offscreen platform
// unless the caller chose another.
class TQtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test_canvas";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application.reset(); }

private:
    std::unique_ptr<QApplication> application;
};

inline ::testing::Environment* const QtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// A shape for a test layer: its parts, each a list of vertices.
using TTestShape = std::vector<std::vector<TMapPoint>>;

// Writes base.shp/.shx/.dbf of kind 'P', 'L' or 'X' with a text field NAME
// and an integer field ID (the shape's number) per shape; returns base.shp.
inline std::filesystem::path WriteTestLayer(const std::filesystem::path& base, char kind,
                                            const std::vector<TTestShape>& shapes,
                                            const std::vector<std::string>& names = {}) {
    TSourceLayerWriter writer(base, kind, {{"NAME", 'S', 20}, {"ID", 'I', 6}});
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        std::vector<int> starts;
        std::vector<double> x, y;
        for (const auto& part : shapes[s]) {
            starts.push_back(static_cast<int>(x.size()));
            for (const TMapPoint& p : part) {
                x.push_back(p.X);
                y.push_back(p.Y);
            }
        }
        if (starts.size() == 1) starts.clear();
        writer.AddShape(starts, x, y);
        const std::vector<TSourceValue> values{s < names.size() ? names[s] : "shape " + std::to_string(s),
                                               static_cast<std::int64_t>(s)};
        writer.AddRecord(values);
    }
    writer.Close();
    auto shp = base;
    shp += ".shp";
    return shp;
}

// A closed rectangle ring, clockwise (an outer ring) or counter-clockwise (a hole).
inline std::vector<TMapPoint> Rectangle(double x0, double y0, double x1, double y1, bool outer = true) {
    if (outer) return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// The 0x00BBGGRR colour of an image pixel.
inline TMapColor ColorAt(const QImage& image, int x, int y) {
    const QRgb rgb = image.pixel(x, y);
    return static_cast<TMapColor>(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
}

}  // namespace Orvex::Test
