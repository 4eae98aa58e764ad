/*
 * Tests the conversion of a binary shape stream plus a delimited attribute text into a shapefile
 * set (.shp, .shx, .dbf), and of an attribute text alone into a .dbf. Shape streams are built by
 * hand with TRawShapeStream, or byte streams are generated on demand by TRepeatingSource. Either
 * kind goes through in-memory sources into TBrlShapeFile. The results are then read back with test
 * helpers or compared byte for byte with files written through shapelib's own calls. Parameterized
 * suites pin down the attribute text grammar and the errors for malformed shape and attribute
 * input. Other tests cover field and line limits, file creation and write failures, locale
 * independence, and reading by ogrinfo when it is installed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "store/ShapefileReadBack.h"
#include "store/TAttributeStreamReader.h"
#include "store/TBrlShapeFile.h"
#include "store/TShapelibHandles.h"

namespace Orvex {
namespace {

using Orvex::Test::TTempDir;
using std::nullopt;
namespace fs = std::filesystem;

// A compact shape stream put together field by field, so that tests can also
// write streams that are cut short or malformed.
class TRawShapeStream {
public:
    // Starts with a 104-byte zeroed header that carries only the shape type at byte offset 8 and
    // the record count at offset 16. For example TRawShapeStream(5, 2) puts 05 00 00 00 at bytes
    // 8..11 and 02 00 00 00 at bytes 16..19.
    TRawShapeStream(int shapeType, int recordCount) : bytes(104, 0) {
        Put(8, shapeType);
        Put(16, recordCount);
    }
    // Appends the value as four bytes, least significant first, so -1 becomes FF FF FF FF. The
    // cast to unsigned makes shifting a negative value well defined. Returns *this so calls chain.
    TRawShapeStream& Int(std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
        return *this;
    }
    // A record: the counts as given, then the (PartType, PartStart) pairs and
    // the vertices in millionths of a degree.
    TRawShapeStream& Record(int partCount, int vertexCount, const std::vector<std::pair<int, int>>& partTable,
                            const std::vector<std::pair<int, int>>& vertices) {
        // Writes exactly what it is given and checks nothing, so counts that disagree with the
        // table or the vertex list yield the malformed streams the error tests need. Throughout
        // these tests a part table is present only when the part count is above one.
        Int(partCount).Int(vertexCount);
        for (const auto& [type, start] : partTable) Int(type).Int(start);
        for (const auto& [x, y] : vertices) Int(x).Int(y);
        return *this;
    }
    // The whole stream built so far, header included; tests pass it straight to Build or cut it
    // with Truncated.
    std::vector<std::uint8_t> bytes;

private:
    // Overwrites four bytes in place, in the same byte order as Int; offset + 3 must lie inside
    // the 104-byte header.
    void Put(std::size_t offset, std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
};

// Views the string's own bytes without a copy, so the string must outlive every use of the span;
// in Build and BuildDbf the caller's string lives through the whole call.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Builds a full set at shp from the two byte streams; any TOrvexError from BuildShapefile reaches
// the caller, which is what ErrorOf relies on.
void Build(const std::vector<std::uint8_t>& shapes, const std::string& attributes, const fs::path& shp) {
    TMemorySource shapeSource(shapes);
    TMemorySource attributeSource(Bytes(attributes));
    TBrlShapeFile().BuildShapefile(shapeSource, attributeSource, shp);
}

// Builds only a .dbf from the attribute text. The tests show that the extension of name is
// replaced by .dbf, as with t.dbz or x.dbz.
void BuildDbf(const std::string& attributes, const fs::path& name) {
    TMemorySource source(Bytes(attributes));
    TBrlShapeFile().BuildDbf(source, name);
}

// Runs build and returns the TOrvexError's text, or "" when nothing was thrown.
template <typename F>
std::string ErrorOf(F&& build) {
    // Only TOrvexError is caught, so any other exception still fails the test.
    try {
        build();
    } catch (const TOrvexError& error) {
        return error.what();
    }
    return "";
}

// Checks the count first, then each coordinate against the stream value divided by 1e6 within
// 1e-9; for example -122419416 must read back as -122.419416. ASSERT_EQ only leaves this helper,
// so the calling test continues after a size mismatch.
void ExpectVertices(const Orvex::Test::TReadShape& shape, const std::vector<std::pair<int, int>>& millionths) {
    ASSERT_EQ(shape.X.size(), millionths.size());
    for (std::size_t i = 0; i < millionths.size(); ++i) {
        EXPECT_NEAR(shape.X[i], millionths[i].first / 1e6, 1e-9) << "vertex " << i;
        EXPECT_NEAR(shape.Y[i], millionths[i].second / 1e6, 1e-9) << "vertex " << i;
    }
}

// One definition line of three groups (type letter, name, width, and for D also decimals), then
// one record. The tests expect the fields "A C 30 0", "B N 9 0" and "C N 12 4", and the record "x
// y", "120", "3.5000", with the double padded to its 4 decimals.
const std::string ExampleAttributes = "S|A|30|I|B|9|D|C|12|4\r\nx y|120|3.5\r\n";

// Five vertices forming a closed ring with the first repeated last, so each square is one polygon
// part of 5 vertices.
std::vector<std::pair<int, int>> Square(int x, int y, int size) {
    return {{x, y}, {x, y + size}, {x + size, y + size}, {x + size, y}, {x, y}};
}

TEST(TBrlShapeFileTest, PolygonsWithOneAndThreeParts) {
    TTempDir dir;
    // The three squares lie 5000 millionths apart and are concatenated into 15 vertices, so the
    // second record's part table gives starts 0, 5 and 10, each with part type 5.
    const auto one = Square(-122419416, 37774929, 1000);
    std::vector<std::pair<int, int>> three;
    for (int k = 0; k < 3; ++k)
        for (const auto& v : Square(-100000000 + k * 5000, 40000000, 1000)) three.push_back(v);
    // Type 5 must read back as SHPT_POLYGON. The attribute text gets a second record "z|0|0" so
    // that both shapes have one; only the first record is checked below.
    TRawShapeStream stream(5, 2);
    stream.Record(1, 5, {}, one);
    stream.Record(3, 15, {{5, 0}, {5, 5}, {5, 10}}, three);
    Build(stream.bytes, ExampleAttributes + "z|0|0\r\n", dir.Path() / "LKA_06_001.SHP");

    // shapelib writes the lower-case extensions; the .dbf follows the given name.
    EXPECT_TRUE(fs::exists(dir.Path() / "LKA_06_001.shp"));
    EXPECT_TRUE(fs::exists(dir.Path() / "LKA_06_001.shx"));
    const auto shapes = Orvex::Test::ReadShapefile(dir.Path() / "LKA_06_001.shp");
    EXPECT_EQ(shapes.ShapeType, SHPT_POLYGON);
    ASSERT_EQ(shapes.Shapes.size(), 2u);
    EXPECT_EQ(shapes.Shapes[0].PartStarts, std::vector<int>{0});
    ExpectVertices(shapes.Shapes[0], one);
    EXPECT_EQ(shapes.Shapes[1].PartStarts, (std::vector<int>{0, 5, 10}));
    ExpectVertices(shapes.Shapes[1], three);

    const auto dbf = Orvex::Test::ReadDbf(dir.Path() / "LKA_06_001.dbf");
    EXPECT_EQ(dbf.Fields, (std::vector<std::string>{"A C 30 0", "B N 9 0", "C N 12 4"}));
    ASSERT_EQ(dbf.Records.size(), 2u);
    EXPECT_EQ(dbf.Records[0], (std::vector<std::optional<std::string>>{"x y", "120", "3.5000"}));
}

TEST(TBrlShapeFileTest, PointsAreTheFirstVertexAndSkipTheirPartTable) {
    TTempDir dir;
    TRawShapeStream stream(1, 3);
    // The two vertices of this record are given with a part count of 0 and no part table; only the
    // first vertex becomes the point.
    stream.Record(0, 2, {}, {{1500000, 2500000}, {9000000, 9000000}});
    // A point's part table is read and stepped over.
    stream.Record(2, 1, {{5, 0}, {5, 7}}, {{-3000000, -4000000}});
    stream.Record(1, 1, {}, {{123, -456}});
    // Three records with LF line ends, one per point, so the counts agree.
    Build(stream.bytes, "S|A|5\na\nb\nc\n", dir.Path() / "p.shp");

    const auto shapes = Orvex::Test::ReadShapefile(dir.Path() / "p.shp");
    EXPECT_EQ(shapes.ShapeType, SHPT_POINT);
    ASSERT_EQ(shapes.Shapes.size(), 3u);
    ExpectVertices(shapes.Shapes[0], {{1500000, 2500000}});
    ExpectVertices(shapes.Shapes[1], {{-3000000, -4000000}});
    ExpectVertices(shapes.Shapes[2], {{123, -456}});
}

TEST(TBrlShapeFileTest, ArcsWithOneAndTwoParts) {
    TTempDir dir;
    // Type 3 must read back as SHPT_ARC; the second record's parts start at vertices 0 and 2 of 5.
    TRawShapeStream stream(3, 2);
    stream.Record(1, 2, {}, {{0, 0}, {1000, 1000}});
    stream.Record(2, 5, {{5, 0}, {5, 2}}, {{0, 0}, {1, 1}, {10, 10}, {11, 11}, {12, 12}});
    Build(stream.bytes, "I|N|4\n1\n2\n", dir.Path() / "a.shp");

    const auto shapes = Orvex::Test::ReadShapefile(dir.Path() / "a.shp");
    EXPECT_EQ(shapes.ShapeType, SHPT_ARC);
    ASSERT_EQ(shapes.Shapes.size(), 2u);
    EXPECT_EQ(shapes.Shapes[0].PartStarts, std::vector<int>{0});
    EXPECT_EQ(shapes.Shapes[1].PartStarts, (std::vector<int>{0, 2}));
    ExpectVertices(shapes.Shapes[1], {{0, 0}, {1, 1}, {10, 10}, {11, 11}, {12, 12}});
    // Two arcs need two records; the N field of width 4 takes "1" and "2".
    EXPECT_EQ(Orvex::Test::ReadDbf(dir.Path() / "a.dbf").Records.size(), 2u);
}

// The buffered file hooks must produce exactly the bytes of shapelib's own
// file I/O, also across the write-back window's limits: many records and
// one record larger than the window.
TEST(TBrlShapeFileTest, SameBytesAsPlainShapelibCalls) {
    TTempDir dir;
    struct TShape {
        std::vector<int> starts;
        std::vector<int> x, y;
    };
    std::vector<TShape> shapes;
    std::uint32_t seed = 12345;
    // A fixed linear congruential generator, so every run writes the same shapes and a difference
    // can be reproduced.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 3000; ++i) {
        TShape s;
        // Every seventh shape (i = 0, 7, 14, ...) has three parts of equal length. Parts have 10
        // to 39 vertices inside a 2-by-2-degree box.
        const int parts = i % 7 == 0 ? 3 : 1;
        const int perPart = 10 + static_cast<int>(next() % 30);
        for (int p = 0; p < parts; ++p) {
            s.starts.push_back(p * perPart);
            for (int v = 0; v < perPart; ++v) {
                s.x.push_back(-120000000 + static_cast<int>(next() % 2000000));
                s.y.push_back(35000000 + static_cast<int>(next() % 2000000));
            }
        }
        shapes.push_back(std::move(s));
    }
    TShape huge;  // about 1.1 MB in the .shp, more than the write-back window
    huge.starts = {0};
    for (int v = 0; v < 70000; ++v) {
        huge.x.push_back(v);
        huge.y.push_back(-v);
    }
    // Inserted at index 1500, so ordinary records are written both before and after the oversized
    // one; shapes now holds 3001 entries.
    shapes.insert(shapes.begin() + 1500, std::move(huge));

    TRawShapeStream stream(5, static_cast<int>(shapes.size()));
    std::string attributes = "S|NAME|20|I|ID|9|D|AREA|14|3\r\n";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const TShape& s = shapes[i];
        stream.Int(static_cast<int>(s.starts.size())).Int(static_cast<int>(s.x.size()));
        // As in the other streams, the part table appears only for shapes of more than one part.
        if (s.starts.size() > 1)
            for (const int start : s.starts) stream.Int(5).Int(start);
        for (std::size_t v = 0; v < s.x.size(); ++v) stream.Int(s.x[v]).Int(s.y[v]);
        // AREA is written as i followed by ".125", e.g. "3.125" for i = 3. This is exactly
        // representable in binary, so the parsed value equals the double i + 0.125 given to
        // shapelib below.
        attributes += "name " + std::to_string(i) + "|" + std::to_string(i * 7) + "|" + std::to_string(i) + ".125\r\n";
    }
    Build(stream.bytes, attributes, dir.Path() / "ours.shp");

    {
        // The shapelib handles go out of scope at the end of this block, before the plain files
        // are read back.
        const fs::path plain = dir.Path() / "plain.shp";
        const TShpHandle shp(SHPCreate(plain.c_str(), SHPT_POLYGON));
        ASSERT_TRUE(shp);
        for (const TShape& s : shapes) {
            std::vector<double> x, y;
            for (std::size_t v = 0; v < s.x.size(); ++v) {
                x.push_back(s.x[v] / 1000000.0);
                y.push_back(s.y[v] / 1000000.0);
            }
            const std::vector<int> types(s.starts.size(), SHPP_RING);
            // Single-part shapes get no part arrays, matching the stream, which carries no part
            // table for them.
            const int parts = s.starts.size() > 1 ? static_cast<int>(s.starts.size()) : 0;
            const TShpObject object(SHPCreateObject(SHPT_POLYGON, -1, parts, parts ? s.starts.data() : nullptr,
                                                    parts ? types.data() : nullptr, static_cast<int>(x.size()),
                                                    x.data(), y.data(), nullptr, nullptr));
            // Shape id -1 appends a new shape; a negative result would mean shapelib refused it.
            ASSERT_GE(SHPWriteObject(shp.get(), -1, object.get()), 0);
        }
        const TDbfHandle dbf(DBFCreate((dir.Path() / "plain.dbf").c_str()));
        ASSERT_TRUE(dbf);
        DBFAddField(dbf.get(), "NAME", FTString, 20, 0);
        DBFAddField(dbf.get(), "ID", FTInteger, 9, 0);
        DBFAddField(dbf.get(), "AREA", FTDouble, 14, 3);
        // Writes the same NAME, ID and AREA values per record as the attribute text built above.
        for (int i = 0; i < static_cast<int>(shapes.size()); ++i) {
            DBFWriteStringAttribute(dbf.get(), i, 0, ("name " + std::to_string(i)).c_str());
            DBFWriteIntegerAttribute(dbf.get(), i, 1, i * 7);
            DBFWriteDoubleAttribute(dbf.get(), i, 2, i + 0.125);
        }
    }
    for (const char* extension : {".shp", ".shx", ".dbf"}) {
        const auto ours = Orvex::Test::FileBytes(dir.Path() / (std::string("ours") + extension));
        const auto plain = Orvex::Test::FileBytes(dir.Path() / (std::string("plain") + extension));
        // Guards against both sides being empty or header-only, which would also compare equal.
        EXPECT_GT(ours.size(), 100u) << extension;
        EXPECT_TRUE(ours == plain) << extension << " differs: " << ours.size() << " vs " << plain.size() << " bytes";
    }
}

// Numbers are formatted without shapelib's printf; the bytes must still be
// those of DBFWriteIntegerAttribute and DBFWriteDoubleAttribute, including
// rounding of ties, negative zero, values wider than their field (cut) and
// longer than shapelib's own buffer.
TEST(TBrlShapeFileTest, NumbersHaveTheBytesOfShapelibsOwnFormatting) {
    // The field shapes include widths of 1, 11 and 255, and decimals beyond the width (D5 has 10),
    // so output is cut or runs long.
    struct TField {
        const char* name;
        DBFFieldType type;
        int width, decimals;
    };
    const std::vector<TField> fields = {
        {"I9", FTInteger, 9, 0},      {"I1", FTInteger, 1, 0}, {"I11", FTInteger, 11, 0},
        {"D12", FTDouble, 12, 4},     {"D5", FTDouble, 5, 10}, {"D14", FTDouble, 14, 6},
        {"D255", FTDouble, 255, 200}, {"D3", FTDouble, 3, 0},  {"D20", FTDouble, 20, 2}};
    // Includes both int limits; each is parsed with std::stoi below, so every entry must fit an
    // int.
    const std::vector<std::string> integers = {"0", "7", "-7", "123456789", "2147483647", "-2147483648", "1000000000"};
    const std::vector<std::string> decimals = {"0",
                                               "-0.0",
                                               "0.125",
                                               "0.375",
                                               "2.5",
                                               "3.5",
                                               "-2.5",
                                               "0.1",
                                               "0.6666666666666666",
                                               "1e15",
                                               "123456789012.5",
                                               "-1e300",
                                               "1e-7",
                                               "1.5e3",
                                               "99999.99999",
                                               "4000000000",
                                               "0.005",
                                               "1.005",
                                               "-0.0001"};
    // 19 records; the 7 integers repeat by index modulo their count.
    const std::size_t records = std::max(integers.size(), decimals.size());

    std::string text;
    for (const TField& field : fields)
        text += std::string(field.type == FTInteger ? "I|" : "D|") + field.name + "|" + std::to_string(field.width) +
                (field.type == FTInteger ? "" : "|" + std::to_string(field.decimals)) + "|";
    text += "\n";
    TTempDir dir;
    const fs::path plainName = dir.Path() / "plain.dbf";
    {
        const TDbfHandle plain(DBFCreate(plainName.c_str()));
        ASSERT_TRUE(plain);
        for (const TField& field : fields)
            DBFAddField(plain.get(), field.name, field.type, field.width, field.decimals);
        for (std::size_t i = 0; i < records; ++i) {
            const std::string& integer = integers[i % integers.size()];
            const std::string& decimal = decimals[i % decimals.size()];
            for (std::size_t j = 0; j < fields.size(); ++j) {
                // The same token goes into the text and, parsed with stoi or strtod, into
                // shapelib, so both writers format the same value.
                text += (fields[j].type == FTInteger ? integer : decimal) + "|";
                if (fields[j].type == FTInteger)
                    DBFWriteIntegerAttribute(plain.get(), static_cast<int>(i), static_cast<int>(j), std::stoi(integer));
                else
                    DBFWriteDoubleAttribute(plain.get(), static_cast<int>(i), static_cast<int>(j),
                                            std::strtod(decimal.c_str(), nullptr));
            }
            text += "\n";
        }
    }
    BuildDbf(text, dir.Path() / "ours.dbf");
    const auto ours = Orvex::Test::FileBytes(dir.Path() / "ours.dbf");
    const auto plain = Orvex::Test::FileBytes(plainName);
    ASSERT_EQ(ours.size(), plain.size());
    // Compare record by record to say which value differs.
    const std::size_t headerSize = ours[8] | ours[9] << 8;
    const std::size_t recordSize = ours[10] | ours[11] << 8;
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + headerSize, plain.begin())) << "header";
    for (std::size_t i = 0; i < records; ++i) {
        // Record i starts after the header at i record lengths, so a mismatch is reported with the
        // two source tokens.
        const auto offset = static_cast<std::ptrdiff_t>(headerSize + i * recordSize);
        EXPECT_EQ(std::string(ours.begin() + offset, ours.begin() + offset + recordSize),
                  std::string(plain.begin() + offset, plain.begin() + offset + recordSize))
            << "record " << i << ": " << integers[i % integers.size()] << " / " << decimals[i % decimals.size()];
    }
}

// The same over many random values and field shapes.
TEST(TBrlShapeFileTest, RandomNumbersHaveTheBytesOfShapelibsOwnFormatting) {
    // A fixed seed makes both the field shapes and the values the same in every run.
    std::mt19937_64 random(2006);
    struct TField {
        int width, decimals;
    };
    std::vector<TField> fields;
    // Widths are 1..40. The first 12 fields get 0..11 decimals, the last four up to 59, so
    // decimals often exceed the width.
    for (int j = 0; j < 16; ++j) {
        const int width = 1 + static_cast<int>(random() % 40);
        fields.push_back({width, static_cast<int>(random() % (j < 12 ? 12 : 60))});
    }
    // Two fields at or near the 255-byte maximum width.
    fields.push_back({255, 30});
    fields.push_back({254, 3});
    std::string text;
    for (std::size_t j = 0; j < fields.size(); ++j)
        text += "D|F" + std::to_string(j) + "|" + std::to_string(fields[j].width) + "|" +
                std::to_string(fields[j].decimals) + "|";
    text += "\n";

    TTempDir dir;
    const fs::path plainName = dir.Path() / "plain.dbf";
    {
        const TDbfHandle plain(DBFCreate(plainName.c_str()));
        ASSERT_TRUE(plain);
        for (std::size_t j = 0; j < fields.size(); ++j)
            DBFAddField(plain.get(), ("F" + std::to_string(j)).c_str(), FTDouble, fields[j].width, fields[j].decimals);
        std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
        for (int i = 0; i < 2000; ++i) {
            for (std::size_t j = 0; j < fields.size(); ++j) {
                // Magnitudes span about 1e-20 to 1e21 with either sign. One value in four is
                // rounded to a whole number.
                double value = mantissa(random) * std::pow(10.0, static_cast<int>(random() % 41) - 20);
                if (random() % 4 == 0) value = std::round(value);
                char shortest[64];
                *std::to_chars(shortest, shortest + sizeof shortest - 1, value).ptr = '\0';
                text += std::string(shortest) + "|";
                DBFWriteDoubleAttribute(plain.get(), i, static_cast<int>(j), value);
            }
            text += "\n";
        }
    }
    BuildDbf(text, dir.Path() / "ours.dbf");
    EXPECT_TRUE(Orvex::Test::FileBytes(dir.Path() / "ours.dbf") == Orvex::Test::FileBytes(plainName));
}

// Field descriptions are "name type width decimals" as ReadDbf reports them; in records, nullopt
// marks a field the reader gets back as empty.
struct TAttributeCase {
    const char* name;
    std::string text;
    std::vector<std::string> fields;
    std::vector<std::vector<std::optional<std::string>>> records;
};

class AttributeStreamTest : public ::testing::TestWithParam<TAttributeCase> {};

// The .dbz name is written as t.dbf, so reading t.dbf also checks the extension change.
TEST_P(AttributeStreamTest, WritesTheDbf) {
    const TAttributeCase& c = GetParam();
    TTempDir dir;
    BuildDbf(c.text, dir.Path() / "t.dbz");
    const auto dbf = Orvex::Test::ReadDbf(dir.Path() / "t.dbf");
    EXPECT_EQ(dbf.Fields, c.fields);
    EXPECT_EQ(dbf.Records, c.records);
}

// What ExampleAttributes' definition line yields.
const std::vector<std::string> ExampleFields = {"A C 30 0", "B N 9 0", "C N 12 4"};

// Taken together these cases fix the grammar. CR, LF and CR LF each end a line, and a NUL ends the
// text. A final empty line is dropped, but other empty lines are records. Missing or empty tokens
// are empty fields, and extra tokens are ignored. Unknown type letters are skipped as single
// tokens, and double quotes protect a delimiter. Numbers may carry spaces, a sign or an exponent,
// while text bytes are kept unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeStreamTest,
    ::testing::Values(
        TAttributeCase{"TrailingDelimiterInDefinition", "S|A|30|", {"A C 30 0"}, {}},
        TAttributeCase{"OnlyDefinitionLine", "S|A|30|I|B|9|D|C|12|4\r\n", ExampleFields, {}},
        TAttributeCase{"TrailingDelimiterInRecordIgnored",
                       "S|A|30|I|B|9|D|C|12|4\r\nx y|120|3.5|",
                       ExampleFields,
                       {{"x y", "120", "3.5000"}}},
        TAttributeCase{"FewerTokensLeaveFieldsEmpty",
                       "S|A|30|I|B|9|D|C|12|4\nonly\nalso|7",
                       ExampleFields,
                       {{"only", nullopt, nullopt}, {"also", "7", nullopt}}},
        TAttributeCase{"TokensBeyondFieldsIgnored", "S|A|3\na|b|c", {"A C 3 0"}, {{"a"}}},
        TAttributeCase{"EmptyLineIsAnEmptyRecord",
                       "S|A|5|I|B|3\n\nz|7\n",
                       {"A C 5 0", "B N 3 0"},
                       {{nullopt, nullopt}, {"z", "7"}}},
        TAttributeCase{"EmptyLastLineIsNoRecord", "S|A|5\na\n\n", {"A C 5 0"}, {{"a"}}},
        TAttributeCase{"EmptyLastLineAfterCrLf", "S|A|5\r\na\r\n\r\n", {"A C 5 0"}, {{"a"}}},
        TAttributeCase{"EmptyLastLineBeforeNul", std::string("S|A|5\na\n\n\0b\n", 12), {"A C 5 0"}, {{"a"}}},
        TAttributeCase{"OnlyTheLastEmptyLineIsDropped", "S|A|5\na\n\n\n", {"A C 5 0"}, {{"a"}, {nullopt}}},
        TAttributeCase{"EmptyLineAfterTheDefinitionOnly", "S|A|5\n\n", {"A C 5 0"}, {}},
        TAttributeCase{"UnknownTypeLettersSkipped", "X|S|A|5|Q|I|B|3", {"A C 5 0", "B N 3 0"}, {}},
        TAttributeCase{"LineEndsCrLfCrLf", "S|A|5\r\na\rb\nc\r\n", {"A C 5 0"}, {{"a"}, {"b"}, {"c"}}},
        TAttributeCase{"FinalLineWithoutLineEnd", "S|A|5\na\nb", {"A C 5 0"}, {{"a"}, {"b"}}},
        TAttributeCase{"LoneCrAtEnd", "S|A|5\ra\r", {"A C 5 0"}, {{"a"}}},
        TAttributeCase{"NulEndsTheText", std::string("S|A|5\na\0\nb\n", 12), {"A C 5 0"}, {{"a"}}},
        TAttributeCase{"QuotedDelimiter", "S|A|10\n\"p|q\"|x", {"A C 10 0"}, {{"p|q"}}},
        TAttributeCase{"NumbersWithSpacesAndSign",
                       "I|B|6|D|C|8|2\n 42 |+1.5\n-7|-0.25",
                       {"B N 6 0", "C N 8 2"},
                       {{"42", "1.50"}, {"-7", "-0.25"}}},
        TAttributeCase{"DecimalExponent", "D|C|10|1\n1.5e3", {"C N 10 1"}, {{"1500.0"}}},
        TAttributeCase{"EmptyTextValue", "S|A|5|I|B|3\n|4", {"A C 5 0", "B N 3 0"}, {{nullopt, "4"}}},
        TAttributeCase{"BytesKeptAsTheyAre", "S|A|8\ncaf\xE9 \xFF", {"A C 8 0"}, {{"caf\xE9 \xFF"}}}),
    [](const ::testing::TestParamInfo<TAttributeCase>& info) { return std::string(info.param.name); });

// 255 integer fields of width 4 fill what dBase allows. A definition line with a 256th group must
// fail with that message even when no record follows.
TEST(TBrlShapeFileTest, As255FieldsAsDbaseAllowsAndNoMore) {
    TTempDir dir;
    std::string definition;
    std::string values;
    for (int j = 0; j < 255; ++j) {
        definition += "I|F" + std::to_string(j) + "|4|";
        values += std::to_string(j) + "|";
    }
    BuildDbf(definition + "\n" + values + "\n", dir.Path() / "wide.dbf");
    const auto dbf = Orvex::Test::ReadDbf(dir.Path() / "wide.dbf");
    ASSERT_EQ(dbf.Fields.size(), 255u);
    EXPECT_EQ(dbf.Fields[254], "F254 N 4 0");
    ASSERT_EQ(dbf.Records.size(), 1u);
    EXPECT_EQ(dbf.Records[0][254], "254");

    const std::string error = ErrorOf([&] { BuildDbf(definition + "I|F255|4\n", dir.Path() / "wider.dbf"); });
    EXPECT_NE(error.find("more than 255 fields"), std::string::npos) << error;
}

// Every shape of a set needs its record: a .dbf with fewer or more records
// than the .shp has shapes pairs attributes with the wrong shapes.
TEST(TBrlShapeFileTest, ShapeAndRecordCountsMustAgree) {
    // A stream of count point records, each with zero parts and the single vertex (i, i).
    const auto points = [](int count) {
        TRawShapeStream stream(1, count);
        for (int i = 0; i < count; ++i) stream.Record(0, 1, {}, {{i, i}});
        return stream.bytes;
    };
    // Each case pairs a shape count with an attribute text and the expected message piece; an
    // empty error means the build must succeed.
    const struct {
        const char* name;
        int shapes;
        std::string attributes;
        std::string error;  // empty when the build succeeds
    } cases[] = {
        {"fewer records", 3, "S|A|5\na\n", "has 1 record(s) but the shape stream has 3 shape(s)"},
        {"no record", 2, "S|A|5\r\n", "has 0 record(s) but the shape stream has 2 shape(s)"},
        {"more records", 1, "S|A|5\na\nb\nc\n", "has more than 1 record(s) but the shape stream has 1 shape(s)"},
        {"one record too many in an empty line", 2, "S|A|5\na\n\nc", "more than 2 record(s)"},
        {"as many", 3, "S|A|5\na\nb\nc", ""},
        {"as many with an empty record", 3, "S|A|5\na\n\nc\r\n", ""},
        {"as many and an empty last line", 3, "S|A|5\na\nb\nc\n\n", ""},
        // The project's own writer ends a stream whose last record is empty so.
        {"an empty last record", 3, "S|A|5\r\na\r\nb\r\n\r\n", ""},
        {"one empty record", 1, "S|A|5\n\n", ""},
        {"two records missing", 3, "S|A|5\na\n\n", "has 1 record(s) but the shape stream has 3 shape(s)"},
        {"no shape and no record", 0, "S|A|5\n", ""},
    };
    // The cases fix how a final empty line counts: it is an empty record only when it brings the
    // records up to exactly the shape count. Thus "a\n\n" satisfies no 3-shape set (1 record),
    // while "S|A|5\n\n" satisfies a 1-shape set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const std::string error = ErrorOf([&] { Build(points(c.shapes), c.attributes, dir.Path() / "n.shp"); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(Orvex::Test::ReadDbf(dir.Path() / "n.dbf").Records.size(), static_cast<std::size_t>(c.shapes));
        } else {
            // The message must begin with the .dbf path followed by ": the attribute stream ".
            EXPECT_EQ(error.rfind((dir.Path() / "n.dbf").string() + ": the attribute stream ", 0), 0u) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // A lone .dbf has no shapes to match.
    TTempDir dir;
    // Without shapes there is no count to meet, so the final line rule has nothing to match;
    // "a\nb\n" gives 2 records.
    BuildDbf("S|A|5\na\nb\n", dir.Path() / "alone.dbf");
    EXPECT_EQ(Orvex::Test::ReadDbf(dir.Path() / "alone.dbf").Records.size(), 2u);
}

// head, then unit repeated, total bytes in all, made as they are read;
// counts what it handed out.
class TRepeatingSource final : public TByteSource {
public:
    // unit must be non-empty once total exceeds the length of head, because Read takes a position
    // modulo its size.
    TRepeatingSource(std::string head, std::string unit, std::uint64_t total)
        : head(std::move(head)), unit(std::move(unit)), total(total) {}
    // Fills up to size bytes from head, then from unit repeated, returning fewer only at total and
    // 0 after it. For example with head "S|A|10\n" (7 bytes), byte 7 is unit[0] and byte 17 is
    // unit[0] again.
    std::size_t Read(void* buffer, std::size_t size) override {
        auto* out = static_cast<char*>(buffer);
        std::size_t n = 0;
        for (; n < size && Delivered < total; ++n, ++Delivered)
            out[n] = Delivered < head.size() ? head[Delivered] : unit[(Delivered - head.size()) % unit.size()];
        return n;
    }
    // Public, so a test can check how far its consumer read.
    std::uint64_t Delivered = 0;

private:
    std::string head, unit;
    std::uint64_t total;
};

// Of 64 MiB of input, three records must be taken with less than 1 MiB read, so the reader pulls
// only as much as it needs.
TEST(TBrlShapeFileTest, AttributeStreamIsReadLineByLine) {
    TRepeatingSource source("S|A|10\n", "abcdefghi\n", std::uint64_t{64} << 20);
    TAttributeStreamReader reader(source, "big.dbz");
    std::vector<std::string> tokens;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.NextRecord(tokens));
        EXPECT_EQ(tokens, std::vector<std::string>{"abcdefghi"});
    }
    EXPECT_LT(source.Delivered, std::uint64_t{1} << 20);
}

TEST(TBrlShapeFileTest, LineLongerThanAnyRecordIsRefused) {
    // The expected messages below take this limit to be 1048576 bytes.
    constexpr std::size_t Longest = TAttributeStreamReader::MaxLineLength;
    TTempDir dir;
    // A line of exactly Longest bytes is accepted although the field is 10 wide, and the "z" after
    // it is still read as record 1.
    BuildDbf("S|A|10\n" + std::string(Longest, 'y') + "\nz\n", dir.Path() / "longest.dbf");
    EXPECT_EQ(Orvex::Test::ReadDbf(dir.Path() / "longest.dbf").Records.size(), 2u);

    const struct {
        const char* name;
        std::string head;
        std::string expected;
    } cases[] = {
        {"record line", "S|A|10\nok\n",
         "long.dbf: line 3 (record 1) of the attribute stream is longer than 1048576 bytes"},
        {"definition line", "S|A|10|", "long.dbf: line 1 (the field definition line) of the attribute stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A line without end: refused once it passes the longest line, not read whole.
        TRepeatingSource endless(c.head, "x", std::uint64_t{64} << 20);
        const std::string error = ErrorOf([&] { TBrlShapeFile().BuildDbf(endless, dir.Path() / "long.dbf"); });
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_LT(endless.Delivered, Longest + (std::uint64_t{1} << 20));
    }
    const std::string error =
        ErrorOf([&] { BuildDbf("S|A|10\n" + std::string(Longest + 1, 'y'), dir.Path() / "l.dbf"); });
    // One byte over the limit without a line end is also refused. Lines count from 1 with the
    // definition line first, so the second line is record 0.
    EXPECT_NE(error.find("line 2 (record 0)"), std::string::npos) << error;
}

// The stream is read in pieces of 64 KiB: a CR LF split between two pieces is one line end.
TEST(TBrlShapeFileTest, LineEndSplitBetweenReadPiecesIsOneLineEnd) {
    // 9 bytes of definition plus 65526 'f's put the CR at offset 65535, the last byte of the first
    // piece; the LF is the first byte of the second.
    const std::string definition = "S|A|250\r\n";
    const std::string first(65536 - 1 - definition.size(), 'f');  // its CR is the piece's last byte
    TTempDir dir;
    BuildDbf(definition + first + "\r\nb\r\n", dir.Path() / "split.dbf");
    const auto dbf = Orvex::Test::ReadDbf(dir.Path() / "split.dbf");
    // Treating the split CR LF as two line ends would add an empty record between the two, giving
    // three.
    ASSERT_EQ(dbf.Records.size(), 2u);
    // The 250-wide field keeps the first 250 of the 65526 'f's.
    EXPECT_EQ(dbf.Records[0][0], std::string(250, 'f'));
    EXPECT_EQ(dbf.Records[1][0], "b");
}

// A lone .dbf build must leave no .shp, .shx or other file next to it.
TEST(TBrlShapeFileTest, BuildDbfWritesExactlyTheNamedFile) {
    TTempDir dir;
    BuildDbf("S|A|5\nx\n", dir.Path() / "ALT_06_001.dbf");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ALT_06_001.dbf"});
}

// A shape stream that must fail, with message pieces each required somewhere in the error text.
struct TErrorCase {
    const char* name;
    std::vector<std::uint8_t> shapes;
    std::vector<std::string> expected;  // pieces the message must hold
};

class ShapeStreamErrorTest : public ::testing::TestWithParam<TErrorCase> {};

// The attribute text has no records, so each failure must come from the shape stream's content
// named in expected.
TEST_P(ShapeStreamErrorTest, NamesTheRecordAndTheFault) {
    const TErrorCase& c = GetParam();
    TTempDir dir;
    const std::string error = ErrorOf([&] { Build(c.shapes, "S|A|5\n", dir.Path() / "bad.shp"); });
    ASSERT_FALSE(error.empty()) << "no error";
    for (const std::string& piece : c.expected) EXPECT_NE(error.find(piece), std::string::npos) << error;
}

// Takes the bytes by value and cuts them to size, so the source stream stays intact.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Declares 2000000000 vertices, but only (1024 - 104 - 8) / 8 = 114 zero vertex pairs follow. The
// build must fail and name the declared count.
std::vector<std::uint8_t> HugeVertexCountIn1KB() {
    TRawShapeStream stream(5, 1);
    stream.Int(1).Int(2000000000);
    while (stream.bytes.size() < 1024) stream.Int(0);
    return stream.bytes;
}

// CutInsideVertices keeps the 104-byte header, 8 bytes of counts and 12 vertex bytes: one vertex
// and half of the next. HugePartCount has a single part pair after the counts. The type is refused
// even when there are no records. Equal part starts count as not ascending.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeStreamErrorTest,
    ::testing::Values(
        TErrorCase{"ShortHeader", Truncated(TRawShapeStream(5, 0).bytes, 50), {"bad.shp", "header"}},
        TErrorCase{"MissingRecord",
                   TRawShapeStream(5, 2).Record(1, 5, {}, Square(0, 0, 1)).bytes,
                   {"record 1 of 2", "part and vertex counts"}},
        TErrorCase{"CutInsideVertices",
                   Truncated(TRawShapeStream(3, 1).Record(1, 2, {}, {{0, 0}, {1, 1}}).bytes, 104 + 8 + 12),
                   {"record 0", "vertices", "1 of 2"}},
        TErrorCase{"HugeVertexCount", HugeVertexCountIn1KB(), {"record 0 of 1", "vertices", "2000000000"}},
        TErrorCase{"HugePartCount",
                   TRawShapeStream(5, 1).Int(2000000000).Int(4).Int(5).Int(0).bytes,
                   {"record 0", "part table", "2000000000"}},
        TErrorCase{"HugeRecordCount",
                   TRawShapeStream(1, 2000000000).Record(0, 1, {}, {{1, 1}}).bytes,
                   {"record 1 of 2000000000"}},
        TErrorCase{"NegativeRecordCount", TRawShapeStream(5, -1).bytes, {"negative record count"}},
        TErrorCase{"NegativeVertexCount",
                   TRawShapeStream(3, 1).Record(1, -5, {}, {}).bytes,
                   {"record 0", "negative vertex count -5"}},
        TErrorCase{"UnknownShapeType", TRawShapeStream(8, 1).Record(1, 1, {}, {{0, 0}}).bytes, {"shape type 8"}},
        TErrorCase{"UnknownShapeTypeWithoutRecords", TRawShapeStream(2, 0).bytes, {"shape type 2"}},
        TErrorCase{"PolygonWithoutParts",
                   TRawShapeStream(5, 1).Record(0, 4, {}, Square(0, 0, 1)).bytes,
                   {"record 0", "at least one part", "PartCount is 0"}},
        TErrorCase{"ArcWithNegativeParts",
                   TRawShapeStream(3, 1).Record(-2, 2, {}, {{0, 0}, {1, 1}}).bytes,
                   {"record 0", "at least one part"}},
        TErrorCase{"PointWithoutVertex",
                   TRawShapeStream(1, 2).Record(0, 1, {}, {{0, 0}}).Record(0, 0, {}, {}).bytes,
                   {"record 1", "no vertex"}},
        TErrorCase{"PartStartBeyondVertices",
                   TRawShapeStream(5, 1).Record(2, 5, {{5, 0}, {5, 5}}, Square(0, 0, 1)).bytes,
                   {"record 0", "part 1 starts at vertex 5", "outside 0..4"}},
        TErrorCase{"NegativePartStart",
                   TRawShapeStream(5, 1).Record(2, 5, {{5, -1}, {5, 2}}, Square(0, 0, 1)).bytes,
                   {"part 0 starts at vertex -1"}},
        TErrorCase{"PartStartsNotAscending",
                   TRawShapeStream(3, 1).Record(3, 5, {{5, 0}, {5, 3}, {5, 3}}, Square(0, 0, 1)).bytes,
                   {"record 0", "part 2 starts at vertex 3", "not after"}}),
    [](const ::testing::TestParamInfo<TErrorCase>& info) { return std::string(info.param.name); });

// Attribute text that must fail, with pieces each required in the error text.
struct TAttributeErrorCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

class AttributeStreamErrorTest : public ::testing::TestWithParam<TAttributeErrorCase> {};

TEST_P(AttributeStreamErrorTest, NamesTheOffendingText) {
    const TAttributeErrorCase& c = GetParam();
    TTempDir dir;
    // Only the .dbf is built, so each failure comes from the attribute text alone.
    const std::string error = ErrorOf([&] { BuildDbf(c.text, dir.Path() / "bad.dbf"); });
    ASSERT_FALSE(error.empty()) << "no error";
    for (const std::string& piece : c.expected) EXPECT_NE(error.find(piece), std::string::npos) << error;
}

// "token 3" counts tokens from 0 (S, A, 30, D). A present but empty numeric token is an error,
// unlike a missing one, which is left empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeStreamErrorTest,
    ::testing::Values(
        TAttributeErrorCase{"NoLines", "", {"bad.dbf", "no field definition line"}},
        TAttributeErrorCase{"OnlyANul", std::string("\0S|A|5", 6), {"no field definition line"}},
        TAttributeErrorCase{"EmptyDefinitionLine", "\nx", {"no field is defined"}},
        TAttributeErrorCase{"GroupCutShort", "S|A", {"cut short", "\"S\""}},
        TAttributeErrorCase{"LaterGroupCutShort", "S|A|30|D|C|12", {"token 3", "\"D\"", "cut short"}},
        TAttributeErrorCase{"WidthNotANumber", "S|A|3x", {"width \"3x\"", "field \"A\""}},
        TAttributeErrorCase{"DecimalsNotANumber", "D|C|12|y", {"decimals \"y\"", "field \"C\""}},
        TAttributeErrorCase{"NegativeWidth", "S|A|-3", {"width \"-3\""}},
        TAttributeErrorCase{"TooManyDecimals", "D|C|12|256", {"decimals 256", "more than 255"}},
        TAttributeErrorCase{"ZeroWidth", "S|A|0", {"cannot add field \"A\"", "width 0"}},
        TAttributeErrorCase{"IntegerWithLetters", "I|B|9\n1\n12a", {"record 1", "field \"B\"", "\"12a\""}},
        TAttributeErrorCase{"EmptyInteger", "S|A|5|I|B|9\nq||x", {"record 0", "field \"B\"", "\"\" is not"}},
        TAttributeErrorCase{"IntegerOutOfRange", "I|B|10\n9999999999", {"\"9999999999\""}},
        TAttributeErrorCase{"IntegerWithDecimals", "I|B|10\n3.5", {"\"3.5\""}},
        TAttributeErrorCase{"DecimalWithComma", "D|C|12|4\n3,5", {"field \"C\"", "\"3,5\"", "decimal number"}},
        TAttributeErrorCase{"EmptyDecimal", "D|C|12|4|S|A|1\n|a", {"\"\" is not a decimal number"}},
        TAttributeErrorCase{"DecimalNotFinite", "D|C|12|4\nnan", {"\"nan\""}},
        TAttributeErrorCase{"DecimalTrailingText", "D|C|12|4\n3.5kg", {"\"3.5kg\""}}),
    [](const ::testing::TestParamInfo<TAttributeErrorCase>& info) { return std::string(info.param.name); });

TEST(TBrlShapeFileTest, FilesThatCannotBeCreatedAreNamed) {
    TTempDir dir;
    const std::vector<std::uint8_t> shapes = TRawShapeStream(1, 1).Record(0, 1, {}, {{0, 0}}).bytes;
    // This directory is never created, so every file under it fails to open.
    const fs::path missing = dir.Path() / "missing";

    // The name given has .SHP, but the message names the lower-case .shp that the build tries to
    // create.
    EXPECT_EQ(ErrorOf([&] { Build(shapes, "S|A|5\n", missing / "x.SHP"); }),
              "Cannot create file " + (missing / "x.shp").string());
    EXPECT_EQ(ErrorOf([&] { BuildDbf("S|A|5\n", missing / "x.dbz"); }),
              "Cannot create file " + (missing / "x.dbf").string());

    // A directory where the .shx or the .dbf belongs blocks just that file.
    fs::create_directory(dir.Path() / "y.shx");
    // A directory named y.shx makes only the .shx fail; the message names that file.
    EXPECT_EQ(ErrorOf([&] { Build(shapes, "S|A|5\n", dir.Path() / "y.shp"); }),
              "Cannot create file " + (dir.Path() / "y.shx").string());
    fs::create_directory(dir.Path() / "z.dbf");
    EXPECT_EQ(ErrorOf([&] { Build(shapes, "S|A|5\n", dir.Path() / "z.shp"); }),
              "Cannot create file " + (dir.Path() / "z.dbf").string());
    // The shapes were written before the .dbf failed, and stay.
    EXPECT_EQ(Orvex::Test::ReadShapefile(dir.Path() / "z.shp").Shapes.size(), 1u);

    // A name without an extension is refused with a message about the three-letter extension.
    EXPECT_NE(ErrorOf([&] { Build(shapes, "S|A|5\n", dir.Path() / "noextension"); }).find("three-letter extension"),
              std::string::npos);
}

// A file that cannot be written out completely (here: larger than the
// process may write) fails the build with the file's name.
TEST(TBrlShapeFileTest, WriteFailuresAreReported) {
    std::vector<std::pair<int, int>> many;
    for (int v = 0; v < 20000; ++v) many.emplace_back(v, -v);  // about 320 KB in the .shp
    const std::vector<std::uint8_t> bigShapes = TRawShapeStream(3, 1).Record(1, 20000, {}, many).bytes;
    TRawShapeStream points(1, 2000);  // one per record of the .dbf, about 56 KB in the .shp
    for (int i = 0; i < 2000; ++i) points.Record(0, 1, {}, {{i, i}});
    const std::vector<std::uint8_t>& smallShapes = points.bytes;
    std::string bigAttributes = "S|A|250\n";
    for (int i = 0; i < 2000; ++i) bigAttributes += std::string(200, 'x') + "\n";  // about 500 KB in the .dbf

    // The file size limit is set to 128 KiB and SIGXFSZ is ignored. Writes past the limit then
    // fail with an error instead of the signal ending the process.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 128 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    TTempDir dir;
    // About 320 KB of .shp exceeds the limit, so the .shp write must fail.
    const std::string shpError = ErrorOf([&] { Build(bigShapes, "S|A|5\n", dir.Path() / "s.shp"); });
    // The .shp and .shx of 2000 points stay below the limit while the .dbf does not, so the error
    // must name d.dbf.
    const std::string dbfError = ErrorOf([&] { Build(smallShapes, bigAttributes, dir.Path() / "d.shp"); });
    // Limit and handler are restored before any expectation runs, so a failing check or the
    // directory cleanup is not affected.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(shpError.rfind("Cannot write file " + (dir.Path() / "s.shp").string() + ": ", 0), 0u) << shpError;
    EXPECT_EQ(dbfError.rfind("Cannot write file " + (dir.Path() / "d.dbf").string() + ": ", 0), 0u) << dbfError;
}

TEST(TBrlShapeFileTest, DecimalPointWhateverTheLocale) {
    // Copied into a string because the text setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) german = std::setlocale(LC_ALL, "de_DE.utf8");
    if (!german) GTEST_SKIP() << "no de_DE locale installed";
    char formatted[16];
    // Confirms that the switch took effect, i.e. that printf-style formatting now writes a decimal
    // comma.
    std::snprintf(formatted, sizeof formatted, "%.1f", 3.5);
    const bool comma = std::string(formatted) == "3,5";

    TTempDir dir;
    std::string error;
    // Caught here instead of through an ASSERT so the locale is restored before any assertion can
    // return.
    try {
        BuildDbf(ExampleAttributes, dir.Path() / "l.dbf");
    } catch (const TOrvexError& e) {
        error = e.what();
    }
    // Restored before the assertions, so neither a skip nor a failure leaves the German locale
    // active for later tests.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(comma) << "the de_DE locale does not use a decimal comma";
    ASSERT_EQ(error, "");
    const auto bytes = Orvex::Test::FileBytes(dir.Path() / "l.dbf");
    const std::string text(bytes.begin(), bytes.end());
    // 3.5 in a 12-wide field with 4 decimals is "3.5000" right-aligned behind six spaces.
    EXPECT_NE(text.find("      3.5000"), std::string::npos);
    EXPECT_EQ(text.find("3,5"), std::string::npos);
}

// GDAL's reader, independent of shapelib, reads the built set.
struct TOgrCase {
    // geometry is the text ogrinfo prints after "Geometry: " for this shape type.
    const char* name;
    std::vector<std::uint8_t> shapes;
    const char* geometry;
};

class OgrInfoTest : public ::testing::TestWithParam<TOgrCase> {};

TEST_P(OgrInfoTest, ReadsTheBuiltSet) {
    const TOgrCase& c = GetParam();
    // Uses the shell's command -v to skip when ogrinfo is not on the path.
    if (Orvex::Test::RunCommand("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo not installed";
    TTempDir dir;
    const fs::path shp = dir.Path() / "layer.shp";
    // Two records: the second has a quoted value containing the delimiter, a negative integer and
    // a decimal with four places.
    Build(c.shapes, "S|NAME|30|I|POP|9|D|AREA|12|4\r\nx y|120|3.5\r\n\"a|b\"|-7|0.0625\r\n", shp);

    std::string summary;
    // -ro opens read-only, -al lists all layers and -so limits the output to the layer summary.
    ASSERT_EQ(Orvex::Test::RunCommand("ogrinfo -ro -al -so '" + shp.string() + "' 2>&1", &summary), 0) << summary;
    EXPECT_NE(summary.find("Feature Count: 2"), std::string::npos) << summary;
    EXPECT_NE(summary.find(std::string("Geometry: ") + c.geometry), std::string::npos) << summary;
    EXPECT_NE(summary.find("NAME: String (30.0)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("AREA: Real (12.4)"), std::string::npos) << summary;

    std::string all;
    // Without -so, ogrinfo prints every feature, so each attribute value can be checked.
    ASSERT_EQ(Orvex::Test::RunCommand("ogrinfo -ro -al '" + shp.string() + "' 2>&1", &all), 0) << all;
    for (const char* piece : {"NAME (String) = x y", "POP (Integer) = 120", "AREA (Real) = 3.5", "NAME (String) = a|b",
                              "POP (Integer) = -7", "AREA (Real) = 0.0625"})
        EXPECT_NE(all.find(piece), std::string::npos) << piece << "\n" << all;
}

// One set per shape type: points at type 1, arcs at type 3 with one and two parts, and polygons at
// type 5 with one and two rings.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OgrInfoTest,
    ::testing::Values(
        TOgrCase{"Points",
                 TRawShapeStream(1, 2).Record(0, 1, {}, {{-1000000, 2000000}}).Record(0, 1, {}, {{3, 4}}).bytes,
                 "Point"},
        TOgrCase{"Arcs",
                 TRawShapeStream(3, 2)
                     .Record(1, 2, {}, {{0, 0}, {5, 5}})
                     .Record(2, 4, {{5, 0}, {5, 2}}, {{0, 0}, {1, 1}, {7, 7}, {8, 8}})
                     .bytes,
                 "Line String"},
        TOgrCase{"Polygons",
                 TRawShapeStream(5, 2)
                     .Record(1, 5, {}, Square(0, 0, 1000))
                     .Record(2, 10, {{5, 0}, {5, 5}},
                             [] {
                                 // Two squares of 5 vertices each make the 10 vertices whose parts
                                 // start at 0 and 5.
                                 auto v = Square(0, 0, 1000);
                                 for (const auto& p : Square(5000, 5000, 1000)) v.push_back(p);
                                 return v;
                             }())
                     .bytes,
                 "Polygon"}),
    [](const ::testing::TestParamInfo<TOgrCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Orvex
