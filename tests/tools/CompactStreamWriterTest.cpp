/*
 * Checks round trips through the compact streams. Shapes and attribute records are encoded, or
 * converted from a shapefile written with shapelib. The bytes are wrapped in memory sources and
 * fed to TBrlShapeFile's builders. The built files are then read back and compared with the input.
 * One test checks that the writers reject values the format cannot hold, and another that the
 * converter refuses an empty number before later values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "store/ShapefileReadBack.h"
#include "store/TBrlShapeFile.h"
#include "store/TShapelibHandles.h"
#include "tools/encode/CompactStreamWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using Orvex::Test::TTempDir;

// The builder takes the shape and attribute streams and writes the shapefile at shp along with its
// companions; the rebuild test compares the .shx and .dbf written beside it.
void Build(const std::vector<std::uint8_t>& shapes, const std::vector<std::uint8_t>& attributes, const fs::path& shp) {
    TMemorySource shapeSource(shapes);
    TMemorySource attributeSource(attributes);
    TBrlShapeFile().BuildShapefile(shapeSource, attributeSource, shp);
}

TEST(CompactStreamWriterTest, ShapesSurviveTheStreamAndTheBuilder) {
    const std::vector<TCompactShape> polygons = {
        {{}, {}, {-122.419416, -122.4, -122.4, -122.419416}, {37.774929, 37.78, 37.7, 37.774929}},
        {{0, 4}, {5, 5}, {0, 0, 1, 0, 5, 5, 6, 5}, {0, 1, 1, 0, 5, 6, 6, 5}},
    };
    const std::vector<TCompactShape> points = {{{}, {}, {-0.0000004, 3}, {0.0000006, 4}}};
    const std::vector<TCompactField> fields = {{'S', "NAME", 10, 0}};
    const std::vector<std::vector<std::string>> records = {{"a"}, {"b"}};

    // Shape type 5 is a polygon and 1 is a point, as in the shapefile standard; each pass gets its
    // own temporary folder.
    for (const auto& [type, shapes] : {std::pair{5, polygons}, std::pair{1, points}}) {
        TTempDir dir;
        // One record per shape.
        const std::vector<std::vector<std::string>> ownRecords(records.begin(), records.begin() + shapes.size());
        Build(WriteCompactShapeStream(type, shapes), WriteCompactAttributeStream(fields, ownRecords),
              dir.Path() / "t.shp");
        const auto read = Orvex::Test::ReadShapefile(dir.Path() / "t.shp");
        EXPECT_EQ(read.ShapeType, type);
        ASSERT_EQ(read.Shapes.size(), shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const TCompactShape& want = shapes[i];
            const auto& got = read.Shapes[i];
            // A point is its first vertex; a part list left empty is one part at 0.
            const std::size_t vertices = type == 1 ? 1 : want.X.size();
            ASSERT_EQ(got.X.size(), vertices);
            if (type != 1) {
                EXPECT_EQ(got.PartStarts, want.PartStarts.empty() ? std::vector<int>{0} : want.PartStarts);
            }
            for (std::size_t v = 0; v < vertices; ++v) {
                // Rounded to the nearest millionth of a degree.
                EXPECT_NEAR(got.X[v], want.X[v], 0.5e-6 + 1e-12);
                EXPECT_NEAR(got.Y[v], want.Y[v], 0.5e-6 + 1e-12);
            }
        }
    }
}

TEST(CompactStreamWriterTest, ValuesSurviveTheStreamAndTheBuilder) {
    const std::vector<TCompactField> fields = {
        {'S', "NAME", 12, 0}, {'I', "POP", 9, 0}, {'D', "AREA", 12, 4}, {'S', "NOTE", 5, 0}};
    const std::vector<std::vector<std::string>> records = {
        {"x y", "120", "3.5", "n"},
        {"a|b", "-7", "0.0625", ""},  // a delimiter inside a value; a trailing empty value
        {"", "1", "2", "|"},          // an empty first value; a value that is only a delimiter
        {"solo"},
    };
    TTempDir dir;
    const auto attributes = WriteCompactAttributeStream(fields, records);
    TMemorySource source(attributes);
    TBrlShapeFile().BuildDbf(source, dir.Path() / "v.dbf");
    const auto dbf = Orvex::Test::ReadDbf(dir.Path() / "v.dbf");
    // String fields come back as C, and both integer and decimal fields as N, with the declared
    // width and decimals kept.
    EXPECT_EQ(dbf.Fields, (std::vector<std::string>{"NAME C 12 0", "POP N 9 0", "AREA N 12 4", "NOTE C 5 0"}));
    using V = std::vector<std::optional<std::string>>;
    ASSERT_EQ(dbf.Records.size(), 4u);
    // AREA has 4 decimals, so "3.5" is stored padded as "3.5000".
    EXPECT_EQ(dbf.Records[0], (V{"x y", "120", "3.5000", "n"}));
    EXPECT_EQ(dbf.Records[1], (V{"a|b", "-7", "0.0625", std::nullopt}));
    // An empty value reads back as null, not as an empty string.
    EXPECT_EQ(dbf.Records[2], (V{std::nullopt, "1", "2.0000", "|"}));
    // A record shorter than the field list leaves its remaining fields null.
    EXPECT_EQ(dbf.Records[3], (V{"solo", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(CompactStreamWriterTest, RefusesWhatTheFormatCannotCarry) {
    const std::vector<TCompactField> fields = {{'S', "A", 5, 0}};
    // A double quote, a newline, a carriage return and an embedded NUL must each make the
    // attribute writer throw.
    for (const std::string& value :
         std::vector<std::string>{"say \"hi\"", "two\nlines", "cr\r", std::string("n\0l", 3)})
        EXPECT_THROW((void)WriteCompactAttributeStream(fields, std::vector<std::vector<std::string>>{{value}}),
                     TOrvexError)
            << value;
    // A coordinate of 3000 must make the shape writer throw.
    const std::vector<TCompactShape> far = {{{}, {}, {3000.0}, {0.0}}};
    EXPECT_THROW((void)WriteCompactShapeStream(1, far), TOrvexError);

    TMemorySink sink;
    // This polygon writer is given 2 but receives only one record, and Finish is expected to
    // throw.
    TCompactShapeStreamWriter writer(sink, 5, 2);
    const double x[] = {0, 1, 1, 0};
    writer.WriteRecord({}, {}, x, x);
    EXPECT_THROW(writer.Finish(), TOrvexError);
}

// A shapefile whose coordinates are whole millionths and whose numbers fit
// their fields comes back byte for byte after conversion and rebuilding.
TEST(CompactStreamWriterTest, ConvertedShapefileRebuildsIdentically) {
    TTempDir dir;
    const fs::path source = dir.Path() / "source.shp";
    {
        const TShpHandle shp(SHPCreate(source.c_str(), SHPT_POLYGON));
        const TDbfHandle dbf(DBFCreate((dir.Path() / "source.dbf").c_str()));
        ASSERT_TRUE(shp && dbf);
        DBFAddField(dbf.get(), "NAME", FTString, 20, 0);
        DBFAddField(dbf.get(), "SMALL", FTInteger, 5, 0);
        DBFAddField(dbf.get(), "BIG", FTInteger, 12, 0);  // read back as a double field by shapelib
        DBFAddField(dbf.get(), "AREA", FTDouble, 14, 6);
        // There are 50 records, and every fifth has two parts. Coordinates are whole millionths:
        // for i=1, p=0, v=2, x is (-120000000+1000+14)/1e6 = -119.998986.
        for (int i = 0; i < 50; ++i) {
            const int parts = i % 5 == 0 ? 2 : 1;
            std::vector<double> x, y;
            std::vector<int> starts;
            for (int p = 0; p < parts; ++p) {
                starts.push_back(static_cast<int>(x.size()));
                for (int v = 0; v < 5; ++v) {
                    x.push_back((-120000000 + i * 1000 + p * 100 + v * 7) / 1000000.0);
                    y.push_back((35000000 + i * 999 - v * 11) / 1000000.0);
                }
            }
            const TShpObject object(SHPCreateObject(SHPT_POLYGON, -1, parts, starts.data(), nullptr,
                                                    static_cast<int>(x.size()), x.data(), y.data(), nullptr, nullptr));
            ASSERT_GE(SHPWriteObject(shp.get(), -1, object.get()), 0);
            DBFWriteStringAttribute(dbf.get(), i, 0, ("name|" + std::to_string(i)).c_str());
            DBFWriteIntegerAttribute(dbf.get(), i, 1, i - 10);
            // 4000000000 exceeds the 32-bit int range, so BIG is set through the double writer.
            DBFWriteDoubleAttribute(dbf.get(), i, 2, 4000000000.0 + i);
            // When i is a multiple of 3, AREA stays unset. It is the last field, so the record
            // ends in an empty value.
            if (i % 3 != 0) DBFWriteDoubleAttribute(dbf.get(), i, 3, i / 8.0);  // else a trailing empty value
        }
    }

    TMemorySink shapes;
    TMemorySink attributes;
    ConvertShapefileToCompactStreams(source, shapes, attributes);
    Build(shapes.Bytes(), attributes.Bytes(), dir.Path() / "rebuilt.shp");

    // All three files must match byte for byte. The size check keeps two empty or truncated files
    // from passing as equal.
    for (const char* extension : {".shp", ".shx", ".dbf"}) {
        const auto a = Orvex::Test::FileBytes(dir.Path() / (std::string("source") + extension));
        const auto b = Orvex::Test::FileBytes(dir.Path() / (std::string("rebuilt") + extension));
        EXPECT_GT(a.size(), 100u);
        EXPECT_TRUE(a == b) << extension << " differs";
    }
}

TEST(CompactStreamWriterTest, ConverterRefusesAnEmptyNumberBeforeLaterValues) {
    TTempDir dir;
    const fs::path dbfName = dir.Path() / "gap.dbf";
    {
        const TDbfHandle dbf(DBFCreate(dbfName.c_str()));
        DBFAddField(dbf.get(), "N", FTInteger, 5, 0);
        DBFAddField(dbf.get(), "S", FTString, 5, 0);
        // A null integer is followed by a filled string, so the converter has an empty number with
        // a later value after it.
        DBFWriteNULLAttribute(dbf.get(), 0, 0);
        DBFWriteStringAttribute(dbf.get(), 0, 1, "x");
    }
    TMemorySink sink;
    try {
        ConvertDbfToCompactAttributeStream(dbfName, sink);
        // This is reached only if the conversion did not throw.
        FAIL() << "no error";
    } catch (const TOrvexError& error) {
        // The message must name both the record index and the field.
        EXPECT_NE(std::string(error.what()).find("record 0, field N is empty"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace Orvex
