/*
 * Writes a state database whose county row holds a shape blob of compressed zeros and a small
 * attribute blob, then extracts both through TStateDatabase. The shape blob must stop at
 * DecodedSizeLimit of its own compressed size, reporting OverLimit and naming the limit, while the
 * attribute blob beside it decodes in full.
 */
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

TEST(ExtractBlobLimitTest, ABlobDecodesToNoMoreThanItsLimit) {
    InitFirebirdEnvironment();
    Orvex::Test::TTempDir dir;
    const TBytes zeros = ZeroBlocksPastTheirLimit();
    // The limit comes from the blob's packed size: 256 times it plus 64 MiB.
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
    // The file holds what was written before the stop, which never passes the limit.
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
