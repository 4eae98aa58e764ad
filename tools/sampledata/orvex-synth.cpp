// orvex-synth: writes the source tree of one large synthetic county for
// benchmarks, in the layout orvex-pack reads (tree.tsv, <ST>/<CCC>/<ABREV>.shp|.dbf,
// META.txt). The county is a grid of square blocks west of Dodge City, Kansas:
//   BLKCU  one polygon per grid cell (rows x columns, 102,400 by default),
//          8 attribute fields; every 50th cell has two parts and every 50th
//          (another phase) a hole;
//   LKA    one line per cell edge and one diagonal path per cell
//          (2 x rows x columns + rows + columns lines, 307,840 by default),
//          3 vertices each, 6 attribute fields;
//   CTYCU  the county outline.
// The output is the same on every run (no randomness).

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/TOrvexError.h"
#include "tools/encode/SourceLayerWriter.h"

namespace {

using namespace Orvex;
namespace fs = std::filesystem;

constexpr const char* StateFIPS = "20";
constexpr const char* StateCode = "KS";
constexpr const char* StateName = "Kansas";
constexpr const char* CountyFIPS = "999";
constexpr const char* CountyName = "Synthetic Grid";

constexpr double West = -101.0;
constexpr double South = 37.5;
constexpr double CellDegrees = 1.0 / 320.0;  // about 300 m
constexpr double EarthRadiusKm = 6378.137;
constexpr double Pi = 3.14159265358979323846;

// Rounds to millionths of a degree, the resolution of the compact shape stream.
double Round6(double degrees) { return std::round(degrees * 1e6) / 1e6; }

// Area in km² of the lon/lat rectangle [x0, x1] x [y0, y1] on the sphere.
double RectangleAreaKm2(double x0, double y0, double x1, double y1) {
    const double radians = Pi / 180.0;
    return EarthRadiusKm * EarthRadiusKm * (x1 - x0) * radians * (std::sin(y1 * radians) - std::sin(y0 * radians));
}

// Great-circle length in km of a short segment (equirectangular approximation).
double SegmentLengthKm(double x0, double y0, double x1, double y1) {
    const double radians = Pi / 180.0;
    const double dx = (x1 - x0) * radians * std::cos((y0 + y1) / 2 * radians);
    const double dy = (y1 - y0) * radians;
    return EarthRadiusKm * std::sqrt(dx * dx + dy * dy);
}

// Collects the rings of one polygon shape.
struct TRings {
    std::vector<int> PartStarts;
    std::vector<double> X;
    std::vector<double> Y;

    // A rectangle ring with a vertex in the middle of each side: clockwise for
    // an outer ring, counter-clockwise for a hole.
    void AddRectangle(double x0, double y0, double x1, double y1, bool outer) {
        x0 = Round6(x0), y0 = Round6(y0), x1 = Round6(x1), y1 = Round6(y1);
        const double xm = Round6((x0 + x1) / 2);
        const double ym = Round6((y0 + y1) / 2);
        const double clockwise[][2] = {{x0, y0}, {x0, ym}, {x0, y1}, {xm, y1}, {x1, y1},
                                       {x1, ym}, {x1, y0}, {xm, y0}, {x0, y0}};
        PartStarts.push_back(static_cast<int>(X.size()));
        for (int i = 0; i < 9; ++i) {
            const auto& vertex = clockwise[outer ? i : 8 - i];
            X.push_back(vertex[0]);
            Y.push_back(vertex[1]);
        }
    }
    void Clear() {
        PartStarts.clear();
        X.clear();
        Y.clear();
    }
};

void WriteBlocks(const fs::path& base, int rows, int columns) {
    TSourceLayerWriter writer(base, 'P',
                              {{"BLOCKID", 'S', 15},
                               {"STATEFP", 'S', 2},
                               {"COUNTYFP", 'S', 3},
                               {"TRACT", 'S', 6},
                               {"BLOCK", 'S', 4},
                               {"ROW", 'I', 6},
                               {"COL", 'I', 6},
                               {"AREA_SQKM", 'D', 14, 6}});
    TRings rings;
    std::vector<TSourceValue> values;
    char text[32];
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            const double x0 = West + column * CellDegrees;
            const double y0 = South + row * CellDegrees;
            const double x1 = x0 + CellDegrees;
            const double y1 = y0 + CellDegrees;
            double area = 0;
            rings.Clear();
            if (index % 50 == 7) {
                // Two parts: the cell split in halves with a gap between them.
                const double gap = CellDegrees / 10;
                const double xm = (x0 + x1) / 2;
                rings.AddRectangle(x0, y0, xm - gap, y1, true);
                rings.AddRectangle(xm + gap, y0, x1, y1, true);
                area = RectangleAreaKm2(x0, y0, xm - gap, y1) + RectangleAreaKm2(xm + gap, y0, x1, y1);
            } else if (index % 50 == 32) {
                // A courtyard: the middle quarter of the cell is a hole.
                const double q = CellDegrees / 4;
                rings.AddRectangle(x0, y0, x1, y1, true);
                rings.AddRectangle(x0 + q, y0 + q, x1 - q, y1 - q, false);
                area = RectangleAreaKm2(x0, y0, x1, y1) - RectangleAreaKm2(x0 + q, y0 + q, x1 - q, y1 - q);
            } else {
                rings.AddRectangle(x0, y0, x1, y1, true);
                area = RectangleAreaKm2(x0, y0, x1, y1);
            }
            if (rings.PartStarts.size() == 1) rings.PartStarts.clear();
            writer.AddShape(rings.PartStarts, rings.X, rings.Y);

            const int tract = 100 * (row / 32 + 1) + column / 32;
            const int block = 1000 + (row % 32) * 32 + column % 32;
            std::snprintf(text, sizeof text, "%s%s%06d%04d", StateFIPS, CountyFIPS, tract, block);
            values.assign({std::string(text), std::string(StateFIPS), std::string(CountyFIPS), std::string(text + 5, 6),
                           std::string(text + 11, 4), std::int64_t{row}, std::int64_t{column},
                           std::round(area * 1e6) / 1e6});
            writer.AddRecord(values);
        }
    }
    writer.Close();
    std::cout << "orvex-synth: BLKCU " << writer.ShapeCount() << " polygons\n";
}

void WriteRoads(const fs::path& base, int rows, int columns) {
    TSourceLayerWriter writer(base, 'L',
                              {{"TLID", 'I', 10},
                               {"FENAME", 'S', 30},
                               {"CFCC", 'S', 3},
                               {"FRADDL", 'I', 6},
                               {"TOADDL", 'I', 6},
                               {"LENGTH_KM", 'D', 12, 4}});
    std::int64_t tlid = 100000000;
    std::vector<TSourceValue> values;
    const auto addLine = [&](double x0, double y0, double x1, double y1, const std::string& name, const char* cfcc,
                             int address) {
        const double x[] = {Round6(x0), Round6((x0 + x1) / 2), Round6(x1)};
        const double y[] = {Round6(y0), Round6((y0 + y1) / 2), Round6(y1)};
        writer.AddShape({}, x, y);
        values.assign({++tlid, name, std::string(cfcc), std::int64_t{address}, std::int64_t{address + 98},
                       std::round(SegmentLengthKm(x[0], y[0], x[2], y[2]) * 1e4) / 1e4});
        writer.AddRecord(values);
    };
    // East-west streets along every row line, north-south avenues along every column line.
    for (int row = 0; row <= rows; ++row) {
        const double y = South + row * CellDegrees;
        for (int column = 0; column < columns; ++column) {
            const double x = West + column * CellDegrees;
            addLine(x, y, x + CellDegrees, y, std::to_string(row + 1) + " St", "A41", 100 * (column + 1));
        }
    }
    for (int column = 0; column <= columns; ++column) {
        const double x = West + column * CellDegrees;
        for (int row = 0; row < rows; ++row) {
            const double y = South + row * CellDegrees;
            addLine(x, y, x, y + CellDegrees, std::to_string(column + 1) + " Ave", "A41", 100 * (row + 1));
        }
    }
    // A footpath across every block.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const double x = West + column * CellDegrees;
            const double y = South + row * CellDegrees;
            addLine(x, y, x + CellDegrees, y + CellDegrees, "Block " + std::to_string(row * columns + column) + " Path",
                    "A74", 0);
        }
    }
    writer.Close();
    std::cout << "orvex-synth: LKA " << writer.ShapeCount() << " lines\n";
}

void WriteOutline(const fs::path& base, int rows, int columns) {
    TSourceLayerWriter writer(
        base, 'P', {{"STATEFP", 'S', 2}, {"COUNTYFP", 'S', 3}, {"NAME", 'S', 100}, {"AREA_SQKM", 'D', 14, 4}});
    TRings rings;
    const double x1 = West + columns * CellDegrees;
    const double y1 = South + rows * CellDegrees;
    rings.AddRectangle(West, South, x1, y1, true);
    writer.AddShape({}, rings.X, rings.Y);
    const std::vector<TSourceValue> values{std::string(StateFIPS), std::string(CountyFIPS), std::string(CountyName),
                                           std::round(RectangleAreaKm2(West, South, x1, y1) * 1e4) / 1e4};
    writer.AddRecord(values);
    writer.Close();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
    if (!stream.flush()) throw TOrvexError("Cannot write file " + path.string());
}

int Synthesize(const fs::path& output, int rows, int columns) {
    const fs::path county = output / StateCode / CountyFIPS;
    fs::create_directories(county);
    WriteText(output / "tree.tsv", std::string(StateFIPS) + "\t" + StateCode + "\t" + StateName + "\t" + CountyFIPS +
                                       "\t" + CountyName + "\n");
    WriteOutline(county / "CTYCU", rows, columns);
    WriteBlocks(county / "BLKCU", rows, columns);
    WriteRoads(county / "LKA", rows, columns);
    WriteText(county / "META.txt", "Synthetic benchmark county " + std::string(CountyName) + ", " + StateName +
                                       " (state FIPS 20, county FIPS 999)\r\n\r\n"
                                       "Generated by orvex-synth for benchmarks; not Census data.\r\n"
                                       "BLKCU: a grid of " +
                                       std::to_string(rows) + " x " + std::to_string(columns) +
                                       " square blocks; LKA: every block edge and a diagonal path per block.\r\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the source tree of a large synthetic county for benchmarks"};
    std::string output;
    int rows = 320;
    int columns = 320;
    app.add_option("OUTPUT", output, "source tree to write (files are replaced)")->required();
    app.add_option("--rows", rows, "grid rows")->check(CLI::Range(1, 4000));
    app.add_option("--columns", columns, "grid columns")->check(CLI::Range(1, 4000));
    CLI11_PARSE(app, argc, argv);
    try {
        return Synthesize(output, rows, columns);
    } catch (const std::exception& error) {
        std::cerr << "orvex-synth: " << error.what() << "\n";
        return 2;
    }
}
