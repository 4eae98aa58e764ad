#include <gtest/gtest.h>
#include <shapefil.h>

#include <fstream>
#include <iterator>

#include "TTestSupport.h"
#include "store/BlockStream.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class OrvexCliTest : public ::testing::Test {
protected:
    // Runs orvex-cli with its own settings directory; stdout and stderr go to output.
    int Cli(const std::string& arguments, std::string* output = nullptr) {
        return Orvex::Test::RunCommand("XDG_CONFIG_HOME='" + (dir.Path() / "config").string() + "' " ORVEX_CLI_PATH " " +
                                    arguments + " 2>&1",
                                output);
    }
    std::string In(const char* name) const { return "'" + (dir.Path() / name).string() + "'"; }

    Orvex::Test::TTempDir dir;
};

TEST_F(OrvexCliTest, DecodeExitsZeroOnACleanStream) {
    std::vector<std::uint8_t> plain(1'300'000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    WriteFile(dir.Path() / "in.z", CompressBlockStream(plain, StreamBlockSize));
    EXPECT_EQ(Cli("decode " + In("in.z") + " " + In("out")), 0);
    EXPECT_EQ(ReadFile(dir.Path() / "out"), plain);
}

TEST_F(OrvexCliTest, DecodeNamesTheFailedBlockAndKeepsTheBlocksBefore) {
    const std::vector<std::uint8_t> block(StreamBlockSize, 'a');
    std::vector<std::uint8_t> plain;
    for (int i = 0; i < 4; ++i) plain.insert(plain.end(), block.begin(), block.end());
    auto packed = CompressBlockStream(plain, StreamBlockSize);
    packed.resize(packed.size() - 2);  // the fourth block is cut short
    WriteFile(dir.Path() / "in.z", packed);
    std::string output;
    EXPECT_EQ(Cli("decode " + In("in.z") + " " + In("out"), &output), 1);
    EXPECT_NE(output.find("block 3"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(dir.Path() / "out").size(), 3u * StreamBlockSize);
}

TEST_F(OrvexCliTest, BuildAndBuildDbfWriteReadableFiles) {
    const std::vector<TCompactShape> lines = {{{}, {}, {-106.5, -106.4}, {32.3, 32.4}},
                                              {{}, {}, {-106.3, -106.2, -106.1}, {32.1, 32.2, 32.0}}};
    WriteFile(dir.Path() / "lines.shz", WriteCompactShapeStream(3, lines));
    const std::vector<TCompactField> fields = {{'S', "NAME", 30, 0}, {'D', "LEN", 12, 4}};
    const std::vector<std::vector<std::string>> records = {{"Main St", "1.5"}, {"Doña Ana Rd", "2.25"}};
    WriteFile(dir.Path() / "lines.dbz", WriteCompactAttributeStream(fields, records));

    ASSERT_EQ(Cli("build " + In("lines.shz") + " " + In("lines.dbz") + " " + In("out.shp")), 0);
    SHPHandle shp = SHPOpen((dir.Path() / "out.shp").c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    int count = 0, type = 0;
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    SHPClose(shp);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(type, SHPT_ARC);

    ASSERT_EQ(Cli("build-dbf " + In("lines.dbz") + " " + In("alone.dbf")), 0);
    DBFHandle dbf = DBFOpen((dir.Path() / "alone.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    EXPECT_EQ(DBFGetRecordCount(dbf), 2);
    EXPECT_DOUBLE_EQ(DBFReadDoubleAttribute(dbf, 1, 1), 2.25);
    DBFClose(dbf);
}

TEST_F(OrvexCliTest, NameFollowsTheStoredSettings) {
    std::string output;
    ASSERT_EQ(Cli("name California 6 Sonoma 97 BLK00", &output), 0) << output;
    EXPECT_EQ(output, "TIGER00FE_CA_Sonoma_Census Blocks 2000\n");

    // The first run stored the defaults; switch two options by hand.
    const fs::path settings = dir.Path() / "config/Software/Brellon/TIGERLines/UI.reg";
    std::ifstream in(settings);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    for (const char* name : {"\"SFUseCountyFIPS\"=dword:00000000", "\"SFUseLayerAbrev\"=dword:00000000"}) {
        const auto at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        text[at + std::string(name).size() - 1] = '1';
    }
    std::ofstream(settings, std::ios::trunc) << text;
    output.clear();
    ASSERT_EQ(Cli("name California 06 Sonoma 097 BLK00", &output), 0) << output;
    EXPECT_EQ(output, "TIGER00FE_CA_097_BLK00\n");
}

TEST_F(OrvexCliTest, ErrorsExitTwoWithTheirMessage) {
    struct TCase {
        std::string Arguments;
        const char* Message;
    };
    const TCase cases[] = {
        {"decode " + In("missing") + " " + In("out"), "Cannot open file"},
        {"build-dbf " + In("missing.dbz") + " " + In("out.dbf"), "Cannot open file"},
        {"name California six Sonoma 97 BLK00", "not a valid integer"},
        {"decode onlyone", "DST"},
        {"frobnicate", ""},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(Cli(c.Arguments, &output), 2) << c.Arguments;
        EXPECT_NE(output.find(c.Message), std::string::npos) << c.Arguments << ": " << output;
    }
    std::string help;
    EXPECT_EQ(Cli("decode --help", &help), 0);
    EXPECT_NE(help.find("SRC"), std::string::npos);
}

}  // namespace
}  // namespace Orvex
