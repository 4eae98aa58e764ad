#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "store/BlockStream.h"
#include "store/FirebirdClient.h"
#include "store/TByteStream.h"
#include "store/TStateDatabase.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

using TBytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const TDatabaseLogin Login{"ORVEXTEST", "pw-l1m1t-42"};

// Full blocks of zeros, each a frame of well under 2 KiB (zeros compress
// some 600 times), enough of them that the stream decodes past the limit
// for its own size: each block adds its 512 KiB to the output but only 256
// times its frame to the limit.
TBytes ZerosPastTheirLimit() {
    const TBytes block = CompressBlockStream(TBytes(StreamBlockSize, 0), StreamBlockSize);
    const std::size_t gain = StreamBlockSize - 256 * block.size();
    TBytes stream;
    for (std::size_t i = 0; i < (std::size_t{64} << 20) / gain + 8; ++i)
        stream.insert(stream.end(), block.begin(), block.end());
    return stream;
}

TEST(ExtractBlobLimitTest, ABlobDecodesToNoMoreThanItsLimit) {
    InitFirebirdEnvironment();
    Orvex::Test::TTempDir dir;
    const TBytes zeros = ZerosPastTheirLimit();
    const std::uint64_t limit = DecodedSizeLimit(zeros.size());
    ASSERT_LT(zeros.size(), 256u * 1024u);
    const std::string text = "the attribute stream beside it";
    const TBytes attributes = CompressBlockStream(TBytes(text.begin(), text.end()), StreamBlockSize);

    const fs::path path = dir.Path() / "CA_06FE.FDB";
    {
        TStateDatabaseWriter writer(path, Login);
        TMemorySource shp(zeros), dbf(attributes);
        writer.AddMap(6, 1, "EDGES", &shp, &dbf);
        writer.Close();
    }
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("EDGES"));

    const fs::path shz = dir.Path() / "EDGES.shz";
    TBlockStreamFailure failure;
    EXPECT_FALSE(db.ExtractBlobToFile("SHPDATA", shz, &failure));
    EXPECT_TRUE(failure.OverLimit);
    EXPECT_NE(failure.Reason.find(std::to_string(limit)), std::string::npos) << failure.Reason;
    EXPECT_LE(fs::file_size(shz), limit);

    // The limit is the blob's own: the row's other blob decodes as usual.
    const fs::path dbz = dir.Path() / "EDGES.dbz";
    EXPECT_TRUE(db.ExtractBlobToFile("DBFDATA", dbz));
    std::ifstream in(dbz, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    db.Close();
}

}  // namespace
}  // namespace Orvex
