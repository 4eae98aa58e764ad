// orvex-geo2shp: turns the GeoJSON tree written by make-source.mjs into the
// shapefile source tree that orvex-pack reads. Every *.geojson file becomes a
// shapefile set (.shp, .shx, .dbf) or, for a data-only layer, a lone .dbf of
// the same name; every other file (tree.tsv, META.txt) is copied as it is.
//
// A FeatureCollection names its layer kind in "shapeKind" (P, L, X or D) and
// its dBASE fields in "fields" ([{name, type S|I|D, width, decimals}]).
// Polygon rings and line parts are written as given; text values are
// converted from UTF-8 to Windows-1252, the code page of the data.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/TOrvexError.h"
#include "app/TextEncoding.h"
#include "tools/encode/SourceLayerWriter.h"

namespace {

using namespace Orvex;
using nlohmann::json;
namespace fs = std::filesystem;

// Vertices and part starts of one shape, flattened for shapelib.
struct TFlatShape {
    // Each entry is the index into X and Y of a part's first vertex.
    std::vector<int> PartStarts;
    std::vector<double> X;
    std::vector<double> Y;

    // The start is the vertex count before the part is appended: after a 5-vertex first ring, the
    // second ring starts at 5.
    void AddPart(const json& positions) {
        PartStarts.push_back(static_cast<int>(X.size()));
        for (const auto& position : positions) AddVertex(position);
    }
    // Only the first two numbers of a position are read, so a third (height) is dropped; a
    // position with fewer than two numbers makes at() throw a json exception.
    void AddVertex(const json& position) {
        X.push_back(position.at(0).get<double>());
        Y.push_back(position.at(1).get<double>());
    }
};

// Each layer kind accepts only its own geometry types, and any other pair throws. For example, a
// LineString in a 'P' layer fails, and a 'D' layer never reaches this function.
TFlatShape FlattenGeometry(const json& geometry, char shapeKind) {
    const std::string type = geometry.at("type").get<std::string>();
    const json& coordinates = geometry.at("coordinates");
    TFlatShape shape;
    // Every ring, holes included, becomes a part of its own, in the order given.
    if (shapeKind == 'P' && type == "Polygon") {
        for (const auto& ring : coordinates) shape.AddPart(ring);
    } else if (shapeKind == 'P' && type == "MultiPolygon") {
        // The rings of all polygons go into a single part list, so where one polygon ends and the
        // next begins is not recorded.
        for (const auto& polygon : coordinates)
            for (const auto& ring : polygon) shape.AddPart(ring);
    } else if (shapeKind == 'L' && type == "LineString") {
        shape.AddPart(coordinates);
    } else if (shapeKind == 'L' && type == "MultiLineString") {
        for (const auto& line : coordinates) shape.AddPart(line);
    } else if (shapeKind == 'X' && type == "Point") {
        // A point adds one vertex and no part start, so its part table is already empty.
        shape.AddVertex(coordinates);
    } else {
        throw TOrvexError("Geometry " + type + " does not fit a layer of kind " + std::string(1, shapeKind));
    }
    // A lone part needs no part table.
    if (shape.PartStarts.size() == 1) shape.PartStarts.clear();
    return shape;
}

// A JSON null becomes an empty value whatever the field type; otherwise the field's type letter
// picks the conversion.
TSourceValue ValueOf(const json& value, const TSourceField& field) {
    if (value.is_null()) return std::monostate{};
    switch (field.Type) {
        case 'S':
            // Non-string values in a text field are written as their JSON text, for example 42
            // becomes "42" and true becomes "true".
            return Utf8ToCp1252(value.is_string() ? value.get<std::string>() : value.dump());
        case 'I':
            // A number written with a fraction or exponent, such as 3.0, is stored by nlohmann as
            // a float and is rejected here.
            if (!value.is_number_integer()) throw TOrvexError("Field " + field.Name + " needs an integer");
            return value.get<std::int64_t>();
        // Every letter other than 'S' and 'I' falls here, including 'D' and the '?' given to an
        // empty type.
        default:
            if (!value.is_number()) throw TOrvexError("Field " + field.Name + " needs a number");
            return value.get<double>();
    }
}

void ConvertLayer(const fs::path& input, const fs::path& base) {
    std::ifstream stream(input, std::ios::binary);
    if (!stream) throw TOrvexError("Cannot open file " + input.string());
    // A parse error throws a nlohmann exception, which Convert rethrows with the file's path in
    // front.
    const json collection = json::parse(stream);
    const std::string kind = collection.at("shapeKind").get<std::string>();
    // shapeKind must be exactly one character; an empty string or a longer string is rejected.
    if (kind.size() != 1) throw TOrvexError("Bad shapeKind in " + input.string());
    const char shapeKind = kind[0];

    std::vector<TSourceField> fields;
    for (const auto& item : collection.at("fields")) {
        const std::string type = item.at("type").get<std::string>();
        // An empty type string becomes '?', which ValueOf handles as a number field; "decimals" is
        // optional and defaults to 0.
        fields.push_back(TSourceField{item.at("name").get<std::string>(), type.empty() ? '?' : type[0],
                                      item.at("width").get<int>(), item.value("decimals", 0)});
    }

    TSourceLayerWriter writer(base, shapeKind, fields);
    // The buffer is reused for every feature and cleared before each record is built.
    std::vector<TSourceValue> values;
    for (const auto& feature : collection.at("features")) {
        // Data-only layers skip geometry entirely, so their features need no "geometry" member.
        if (shapeKind != 'D') {
            const TFlatShape shape = FlattenGeometry(feature.at("geometry"), shapeKind);
            writer.AddShape(shape.PartStarts, shape.X, shape.Y);
        }
        const json& properties = feature.at("properties");
        values.clear();
        for (const auto& field : fields) {
            const auto found = properties.find(field.Name);
            // A property that is absent gets a default-constructed value, so a record still has
            // one value per declared field, in field order.
            values.push_back(found == properties.end() ? TSourceValue{} : ValueOf(*found, field));
        }
        writer.AddRecord(values);
    }
    // Close runs only after every feature has been written; an exception before it leaves the
    // layer unclosed.
    writer.Close();
}

int Convert(const fs::path& inputDir, const fs::path& outputDir) {
    if (!fs::is_directory(inputDir)) throw TOrvexError("No such directory " + inputDir.string());
    std::vector<fs::path> files;
    // Every regular file at any depth is collected; directories themselves are recreated later
    // from each file's parent.
    for (const auto& entry : fs::recursive_directory_iterator(inputDir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Sorting makes the order in which files are written the same on every run, whatever order the
    // directory listing returns.
    std::sort(files.begin(), files.end());
    int layers = 0;
    for (const auto& file : files) {
        // The output mirrors the input's relative layout, for example INPUT/KS/999/BLKCU.geojson
        // maps to OUTPUT/KS/999/BLKCU.geojson.
        const fs::path target = outputDir / fs::relative(file, inputDir);
        fs::create_directories(target.parent_path());
        if (file.extension() == ".geojson") {
            try {
                // replace_extension() with no argument strips ".geojson", so the writer gets the
                // bare base path, for example OUTPUT/KS/999/BLKCU.
                ConvertLayer(file, fs::path(target).replace_extension());
            } catch (const nlohmann::json::exception& error) {
                throw TOrvexError(file.string() + ": " + error.what());
            } catch (const TOrvexError& error) {
                throw TOrvexError(file.string() + ": " + error.what());
            }
            ++layers;
        } else {
            // Overwriting lets a rerun into the same OUTPUT replace earlier copies instead of
            // failing.
            fs::copy_file(file, target, fs::copy_options::overwrite_existing);
        }
    }
    std::cout << "orvex-geo2shp: " << layers << " layers written to " << outputDir.string() << "\n";
    // Success always returns 0; every failure leaves through an exception.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Converts the sample data's GeoJSON tree into the shapefile source tree of orvex-pack"};
    std::string inputDir;
    std::string outputDir;
    app.add_option("INPUT", inputDir, "GeoJSON tree written by make-source.mjs")->required();
    app.add_option("OUTPUT", outputDir, "source tree to write (files are replaced)")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        // Any std::exception from the conversion, including filesystem errors, is reported and
        // turned into exit code 2.
        return Convert(inputDir, outputDir);
    } catch (const std::exception& error) {
        std::cerr << "orvex-geo2shp: " << error.what() << "\n";
        return 2;
    }
}
