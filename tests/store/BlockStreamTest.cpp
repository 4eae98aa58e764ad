/*
 * Tests the decoder of block streams, where each block is a four-byte length word, low byte first,
 * followed by that many compressed bytes. Streams are built here with CompressBlock and
 * CompressBlockStream and fed to DecompressBlockStream through memory, counting, failing or file
 * sources and sinks. Each test then checks the clean flag, the bytes that reached the sink and the
 * TBlockStreamFailure that was filled in. A damaged or oversized stream must leave exactly the
 * output of the blocks before the damage. Three sample blocks are compressed once and shared by
 * every test through Blocks().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "store/BlockStream.h"
#include "store/TByteStream.h"
#include "tools/encode/BlockStreamEncoder.h"

namespace Orvex {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Buffer for one decoded block at the stream block size. The limit test expects 590081 in its
// reason for BufferSize + 1, so this is 590080.
const std::uint32_t BufferSize = BlockBufferSize(StreamBlockSize);

// Deterministic data that compresses somewhat: words of text, runs and random bytes.
TBytes SampleData(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"PRIMARY", "ROAD", "COUNTY", "TRACT", "BLOCK", "RIVER", "MAIN ST", "06037"};
    std::mt19937 random(seed);
    TBytes data;
    data.reserve(size);
    while (data.size() < size) {
        // Each pass appends one of three pieces: a word, a run of 0 to 39 copies of one byte, or 0
        // to 15 random bytes. The last piece may overshoot the size, so the resize below cuts it
        // back.
        switch (random() % 3) {
            case 0: {
                const char* word = words[random() % std::size(words)];
                while (*word) data.push_back(static_cast<std::uint8_t>(*word++));
                break;
            }
            case 1:
                data.insert(data.end(), random() % 40, static_cast<std::uint8_t>(random()));
                break;
            default:
                for (int i = random() % 16; i > 0; --i) data.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    data.resize(size);
    return data;
}

TBytes RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    TBytes data(size);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    return data;
}

// Lays out the length with the low byte first, the order the frames built here are decoded in. For
// example, 1000 gives E8 03 00 00.
TBytes LengthWord(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

TBytes Concat(std::initializer_list<TBytes> parts) {
    TBytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One block as it appears in a stream: its length word and its compressed bytes.
TBytes Frame(const TBytes& packed) { return Concat({LengthWord(static_cast<std::uint32_t>(packed.size())), packed}); }

// Takes the first count bytes; count must not exceed the size of bytes.
TBytes Head(const TBytes& bytes, std::size_t count) { return TBytes(bytes.begin(), bytes.begin() + count); }

// Clean stays false unless the decoder returns true; the tests read Failure only when Clean is
// false.
struct TDecoded {
    bool Clean = false;
    TBytes Output;
    TBlockStreamFailure Failure;
};

// Decodes a whole stream from memory into a sink that takes at most sinkCapacity bytes, unbounded
// by default, with no progress callback. Whatever reached the sink is kept even when decoding
// fails.
TDecoded Decode(const TBytes& stream, std::size_t sinkCapacity = SIZE_MAX) {
    TMemorySource source(stream);
    TMemorySink sink(sinkCapacity);
    TDecoded result;
    result.Clean = DecompressBlockStream(source, sink, StreamBlockSize, {}, &result.Failure);
    result.Output = sink.Bytes();
    return result;
}

// Three plain blocks of different sizes and their compressed forms, shared by the tests.
struct TBlocks {
    // Different seeds give each block its own content, and each block is well under one stream
    // block.
    TBytes Plain[3] = {SampleData(1000, 1), SampleData(70000, 2), SampleData(5000, 3)};
    TBytes Packed[3] = {CompressBlock(Plain[0]), CompressBlock(Plain[1]), CompressBlock(Plain[2])};
};

// Built on first use and then shared, so the compression runs only once for the whole test
// program.
const TBlocks& Blocks() {
    static const TBlocks blocks;
    return blocks;
}

// Counts the bytes a source hands out.
class TCountingSource final : public TByteSource {
public:
    explicit TCountingSource(const TBytes& bytes) : inner(bytes) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        // Delivered grows by what the inner source actually returned, not by the size asked for.
        const std::size_t n = inner.Read(buffer, size);
        Delivered += n;
        return n;
    }
    std::size_t Delivered = 0;

private:
    TMemorySource inner;
};

// Fails like a broken medium once a given number of bytes has been handed out.
class TFailingSource final : public TByteSource {
public:
    TFailingSource(const TBytes& bytes, std::size_t failAt) : inner(bytes), failAt(failAt) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        // Throws before reading whenever the requested span would end past failAt. A read ending
        // exactly at failAt still succeeds, while a read straddling it fails whole.
        if (delivered + size > failAt) throw TOrvexError("Cannot read blob");
        const std::size_t n = inner.Read(buffer, size);
        delivered += n;
        return n;
    }

private:
    TMemorySource inner;
    std::size_t failAt;
    std::size_t delivered = 0;
};

// Counts the bytes written without keeping them.
class TCountingSink final : public TByteSink {
public:
    // Reports every byte as taken, so the decoder never sees a short write; the 64-bit total holds
    // the output of many blocks.
    std::size_t Write(const void*, std::size_t size) override {
        Written += size;
        return size;
    }
    std::uint64_t Written = 0;
};

class TFailingSink final : public TByteSink {
public:
    // Throws on the first write, whatever its size.
    std::size_t Write(const void*, std::size_t) override { throw TOrvexError("Cannot write file"); }
};

// Expected sizes are blockSize + blockSize / 8, rounded down, + 256. For example, 100 gives 100 +
// 12 + 256 = 368, and 7 gives 7 + 0 + 256 = 263.
TEST(BlockStreamTest, BlockBufferSizeAddsAnEighthAnd256) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {524288, 590080}, {0, 256}, {7, 263}, {8, 265}, {100, 368}};
    for (const auto& [blockSize, expected] : cases) EXPECT_EQ(BlockBufferSize(blockSize), expected) << blockSize;
}

TEST(BlockStreamTest, EmptySourceIsACleanEmptyStream) {
    // A source with no bytes at all counts as a complete stream, unlike a stream that stops inside
    // a length word.
    const auto result = Decode({});
    EXPECT_TRUE(result.Clean);
    EXPECT_TRUE(result.Output.empty());
}

TEST(BlockStreamTest, StreamOfBlocksIsTheConcatenationOfEachBlockDecodedAlone) {
    const auto& blocks = Blocks();
    TBytes expected;
    TBytes stream;
    for (int i = 0; i < 3; ++i) {
        const auto alone = Decode(Frame(blocks.Packed[i]));
        ASSERT_TRUE(alone.Clean) << i;
        EXPECT_EQ(alone.Output, blocks.Plain[i]) << i;
        expected.insert(expected.end(), alone.Output.begin(), alone.Output.end());
        // Frames are appended in order, so block i of the stream is block i of the expected
        // output.
        stream = Concat({stream, Frame(blocks.Packed[i])});
    }
    const auto whole = Decode(stream);
    EXPECT_TRUE(whole.Clean);
    EXPECT_EQ(whole.Output, expected);
}

TEST(BlockStreamTest, RoundTripsFullBlocksOfTheEncoder) {
    // Several full blocks and a partial one, as the database streams are made.
    const TBytes plain = SampleData(3 * StreamBlockSize + 12345, 7);
    const auto result = Decode(CompressBlockStream(plain, StreamBlockSize));
    EXPECT_TRUE(result.Clean);
    // Comparing with == under EXPECT_TRUE keeps gtest from printing megabytes of bytes on a
    // mismatch.
    EXPECT_TRUE(result.Output == plain);
}

struct TDamagedCase {
    const char* Name;
    TBytes Stream;
    std::size_t GoodBlocks;  // blocks before the damage, whose output must stay
    int UclCode;
};

// GoodBlocks is both the number of plain blocks expected in the output and the BlockIndex the
// failure must report, so each failure is charged to the first bad block.
TEST(BlockStreamTest, DamagedStreamsKeepOnlyTheBlocksBeforeTheDamage) {
    const auto& b = Blocks();
    const TBytes f0 = Frame(b.Packed[0]), f1 = Frame(b.Packed[1]), f2 = Frame(b.Packed[2]);
    // The stream ends five bytes before the end of block 1's data, with its length word intact.
    const TBytes cutBlock = Head(f1, f1.size() - 5);
    // The length word matches the shortened data, so the frame is complete but the compressed data
    // lacks its last two bytes.
    const TBytes truncatedData = Frame(Head(b.Packed[1], b.Packed[1].size() - 2));
    // The frame's length counts one extra zero after the block's own compressed bytes.
    const TBytes trailingByte = Frame(Concat({b.Packed[1], {0x00}}));
    // No literal flag, then a match with offset 1 at output position 0.
    const TBytes matchBeforeStart = Frame({0x60, 0x00});
    // Zeros compress far below the buffer, so this frame passes the length check and only its
    // decoded size exceeds the buffer, by one byte.
    const TBytes tooMuchOutput = Frame(CompressBlock(TBytes(BufferSize + 1, 0)));

    // Cases that stop inside a length word or inside a block's data expect UclCode 0; the cases
    // whose bytes reach the block decoder expect the code it reports.
    const TDamagedCase cases[] = {
        {"two bytes only", {0x10, 0x00}, 0, 0},
        {"length word of 0", LengthWord(0), 0, -201},
        {"length word of 0 after a block", Concat({f0, LengthWord(0), f1}), 1, -201},
        {"two blocks and 3 stray bytes", Concat({f0, f1, {1, 2, 3}}), 2, 0},
        {"three blocks and a cut block", Concat({f0, f1, f2, cutBlock}), 3, 0},
        {"block data ends before its end code", Concat({f0, truncatedData, f2}), 1, -201},
        {"end code one byte before the end", Concat({f0, trailingByte, f2}), 1, -205},
        {"match before the start of the block", Concat({f0, matchBeforeStart}), 1, -203},
        {"block larger than the buffer", Concat({f0, tooMuchOutput}), 1, -202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes expected;
        // Concatenates the plain blocks before the damage; for example, GoodBlocks 2 expects
        // Plain[0] followed by Plain[1].
        for (std::size_t i = 0; i < c.GoodBlocks; ++i) expected = Concat({expected, b.Plain[i]});
        const auto result = Decode(c.Stream);
        EXPECT_FALSE(result.Clean);
        EXPECT_EQ(result.Output, expected);
        EXPECT_EQ(result.Failure.BlockIndex, c.GoodBlocks);
        EXPECT_EQ(result.Failure.UclCode, c.UclCode);
        // Every failure must carry some reason text.
        EXPECT_FALSE(result.Failure.Reason.empty());
    }
}

TEST(BlockStreamTest, LengthOverTheLimitIsRefusedWithoutReadingFurther) {
    const auto& b = Blocks();
    // A length word of BufferSize + 1, followed by that many bytes, is refused on its value alone.
    const TBytes stream = Concat({Frame(b.Packed[0]), LengthWord(BufferSize + 1), TBytes(BufferSize + 1, 0)});
    TCountingSource source(stream);
    TMemorySink sink;
    TBlockStreamFailure failure;
    EXPECT_FALSE(DecompressBlockStream(source, sink, StreamBlockSize, {}, &failure));
    // The count is 4 + Packed[0] + 4: the first frame and the second length word, but none of the
    // data after it, so the oversized block is never read.
    EXPECT_EQ(source.Delivered, 4 + b.Packed[0].size() + 4);
    EXPECT_EQ(sink.Bytes(), b.Plain[0]);
    EXPECT_EQ(failure.BlockIndex, 1u);
    // The reason names the refused length, BufferSize + 1.
    EXPECT_NE(failure.Reason.find("590081"), std::string::npos) << failure.Reason;
}

TEST(BlockStreamTest, LengthAtTheLimitIsAcceptedWhenTheBlockDecodes) {
    // Random bytes barely compress, so some input size yields exactly
    // BufferSize compressed bytes; find it by stepping towards the target.
    TBytes plain, packed;
    // Starts below the target and moves towards it.
    std::size_t size = BufferSize * 8 / 9;
    for (int step = 0; step < 40 && packed.size() != BufferSize; ++step) {
        plain = RandomBytes(size, 11 + step / 10);  // a new seed if one keeps jumping over the target
        packed = CompressBlock(plain);
        const auto diff = static_cast<std::ptrdiff_t>(BufferSize) - static_cast<std::ptrdiff_t>(packed.size());
        // When more than two bytes off, steps by 8/9 of the gap: 100 short gives +88 and 100 over
        // gives -88. Otherwise it steps by one byte, since the compressed size need not move one
        // for one with the input.
        size += diff > 2 || diff < -2 ? diff * 8 / 9 : (diff > 0 ? 1 : -1);
    }
    // If 40 steps over four seeds never hit BufferSize exactly, the test stops here rather than
    // test a different length.
    ASSERT_EQ(packed.size(), BufferSize);
    const auto result = Decode(Frame(packed));
    EXPECT_TRUE(result.Clean);
    EXPECT_TRUE(result.Output == plain);
}

TEST(BlockStreamTest, BlockThatFillsTheWholeBufferDecodesExactly) {
    // A block may decompress to as much as the buffer holds. With a highly
    // compressible head its output overtakes the place its own compressed
    // bytes would take at the tail of a shared buffer, so this shows the
    // output and the input do not overlap.
    for (const std::size_t zeros : {100000u, 300000u}) {
        SCOPED_TRACE(zeros);
        // BufferSize bytes, more than StreamBlockSize, so the block decodes to as much as the
        // buffer holds.
        TBytes plain = RandomBytes(BufferSize, 5);
        // Zeros at the head compress to almost nothing, so the decoded output runs ahead of the
        // packed bytes still to be read; 300000 zeros push this further than 100000.
        std::fill(plain.begin(), plain.begin() + zeros, 0);
        const auto result = Decode(Frame(CompressBlock(plain)));
        EXPECT_TRUE(result.Clean);
        EXPECT_TRUE(result.Output == plain);
    }
}

TEST(BlockStreamTest, ProgressReportsRunningTotalsOfBlocksDecoded) {
    const auto& b = Blocks();
    // The third block is damaged: no report for it.
    const TBytes stream = Concat({Frame(b.Packed[0]), Frame(b.Packed[1]), Frame(Concat({b.Packed[2], {0}}))});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    TMemorySource source(stream);
    TMemorySink sink;
    // The callback receives running totals after each decoded block: packed bytes without their
    // length words, and plain bytes written.
    EXPECT_FALSE(DecompressBlockStream(source, sink, StreamBlockSize, [&](std::uint64_t read, std::uint64_t written) {
        reports.emplace_back(read, written);
    }));
    const decltype(reports) expected = {
        {b.Packed[0].size(), b.Plain[0].size()},
        {b.Packed[0].size() + b.Packed[1].size(), b.Plain[0].size() + b.Plain[1].size()},
    };
    EXPECT_EQ(reports, expected);
}

TEST(BlockStreamTest, DestinationThatAcceptsFewerBytesFails) {
    const auto& b = Blocks();
    const auto result =
        Decode(Concat({Frame(b.Packed[0]), Frame(b.Packed[1]), Frame(b.Packed[2])}), b.Plain[0].size() + 10);
    EXPECT_FALSE(result.Clean);
    // The 10 bytes of block 1 that the sink took stay in the output. The failure is charged to
    // block 1 with UclCode 0, since no block failed to decode.
    EXPECT_EQ(result.Output, Concat({b.Plain[0], Head(b.Plain[1], 10)}));
    EXPECT_EQ(result.Failure.BlockIndex, 1u);
    EXPECT_EQ(result.Failure.UclCode, 0);
}

TEST(BlockStreamTest, DecodedSizeLimitIs256TimesTheSizePlus64MiBAndAtMost2GiB) {
    constexpr std::uint64_t MiB = 1 << 20;
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 64 * MiB},
        {910, 910 * 256 + 64 * MiB},
        {16 * MiB, 2048 * MiB},
        {(2048 - 64) * MiB / 256 - 1, 2048 * MiB - 256},
        {(2048 - 64) * MiB / 256, 2048 * MiB},
        {UINT64_MAX / 256 + 1, 2048 * MiB},  // would overflow if multiplied
        {UINT64_MAX, 2048 * MiB},
    };
    for (const auto& [size, limit] : cases) EXPECT_EQ(DecodedSizeLimit(size), limit) << size;
}

TEST(BlockStreamTest, BlockThatWouldPassTheOutputLimitIsNotWritten) {
    const auto& b = Blocks();
    const TBytes stream = Concat({Frame(b.Packed[0]), Frame(b.Packed[1]), Frame(b.Packed[2])});
    const std::uint64_t afterTwo = b.Plain[0].size() + b.Plain[1].size();
    const struct {
        std::uint64_t Limit;
        std::size_t GoodBlocks;
    } cases[] = {{0, 0}, {b.Plain[0].size(), 1}, {afterTwo - 1, 1}, {afterTwo, 2}, {afterTwo + 4999, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Limit);
        TMemorySource source(stream);
        TMemorySink sink;
        TBlockStreamFailure failure;
        // The limit is the last argument; a limit of 0 rejects even the first block.
        EXPECT_FALSE(DecompressBlockStream(source, sink, StreamBlockSize, {}, &failure, c.Limit));
        TBytes expected;
        for (std::size_t i = 0; i < c.GoodBlocks; ++i) expected = Concat({expected, b.Plain[i]});
        EXPECT_EQ(sink.Bytes(), expected);
        EXPECT_EQ(failure.BlockIndex, c.GoodBlocks);
        EXPECT_TRUE(failure.OverLimit);
        EXPECT_NE(failure.Reason.find("limit of " + std::to_string(c.Limit) + " bytes"), std::string::npos)
            << failure.Reason;
    }
    TMemorySource source(stream);
    TMemorySink sink;
    // The failure pointer may be null.
    EXPECT_TRUE(DecompressBlockStream(source, sink, StreamBlockSize, {}, nullptr, afterTwo + 5000));
}

// Zeros compress some 600 times: a blob of some 200 KB makes a stream larger
// than 256 times its size plus 64 MiB. It is stopped at the limit instead of
// being written whole.
TEST(BlockStreamTest, ZerosPastTheLimitOfTheirSizeAreStoppedThere) {
    const TBytes block = Frame(CompressBlock(TBytes(StreamBlockSize, 0)));
    // Each block adds StreamBlockSize to the output but only 256 times its frame to the limit.
    ASSERT_LT(block.size() * 256, StreamBlockSize) << "zeros compress less than expected";
    // Each block lets the output overtake the limit by StreamBlockSize minus 256 times its frame
    // size. So 64 MiB divided by that gap is how many blocks it takes to use up the 64 MiB
    // allowance, and 8 more make sure the limit is passed.
    const std::size_t blocks = (std::size_t{64} << 20) / (StreamBlockSize - block.size() * 256) + 8;
    TBytes stream;
    for (std::size_t i = 0; i < blocks; ++i) stream.insert(stream.end(), block.begin(), block.end());
    const std::uint64_t limit = DecodedSizeLimit(stream.size());
    ASSERT_GT(std::uint64_t{blocks} * StreamBlockSize, limit);

    TMemorySource unlimitedSource(stream);
    TCountingSink unlimited;
    // Without a limit argument the whole stream is written, so in the second run it is the limit
    // that stops the decoder.
    EXPECT_TRUE(DecompressBlockStream(unlimitedSource, unlimited, StreamBlockSize));
    EXPECT_EQ(unlimited.Written, std::uint64_t{blocks} * StreamBlockSize);

    TMemorySource source(stream);
    TCountingSink sink;
    TBlockStreamFailure failure;
    EXPECT_FALSE(DecompressBlockStream(source, sink, StreamBlockSize, {}, &failure, limit));
    EXPECT_TRUE(failure.OverLimit);
    EXPECT_LE(sink.Written, limit);
    // The decoder stops within one block of the limit: what it wrote fits, and one more block
    // would not.
    EXPECT_GT(sink.Written + StreamBlockSize, limit);
    // Every block decodes to StreamBlockSize bytes, so the number of blocks written equals the
    // index of the refused block.
    EXPECT_EQ(failure.BlockIndex, sink.Written / StreamBlockSize);
}

TEST(BlockStreamTest, ErrorsOfSourceAndDestinationPropagate) {
    const auto& b = Blocks();
    const TBytes stream = Concat({Frame(b.Packed[0]), Frame(b.Packed[1])});
    // Offset of the second frame's length word.
    const std::size_t secondBlock = 4 + b.Packed[0].size();
    // Inside the first length word, inside the first block's data, at the second length word.
    for (const std::size_t failAt : {std::size_t{2}, std::size_t{20}, secondBlock}) {
        SCOPED_TRACE(failAt);
        TFailingSource source(stream, failAt);
        TMemorySink sink;
        // An error of the source is thrown through DecompressBlockStream rather than turned into a
        // false return.
        EXPECT_THROW((void)DecompressBlockStream(source, sink, StreamBlockSize), TOrvexError);
    }
    TMemorySource source(stream);
    TFailingSink sink;
    // The same holds for an error of the sink.
    EXPECT_THROW((void)DecompressBlockStream(source, sink, StreamBlockSize), TOrvexError);
}

TEST(BlockStreamTest, DecodesFileToFile) {
    const auto& b = Blocks();
    const TBytes blocks = Concat({Frame(b.Packed[0]), Frame(b.Packed[1]), Frame(b.Packed[2])});
    const struct {
        const char* Name;
        TBytes Stream;
        bool Clean;
    } cases[] = {
        {"clean", blocks, true},
        {"three blocks and a cut block", Concat({blocks, Head(Frame(b.Packed[1]), 100)}), false},
    };
    // The packed and plain files share one temporary directory, and each case overwrites both.
    Orvex::Test::TTempDir dir;
    const auto packedPath = dir.Path() / "layer.bin";
    const auto plainPath = dir.Path() / "layer.shz";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(packedPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.Stream.data()), static_cast<std::streamsize>(c.Stream.size()));
        {
            // The source and sink live only in this scope, with the sink closed before the output
            // file is reopened for reading.
            TFileSource source(packedPath);
            TFileSink sink(plainPath);
            EXPECT_EQ(DecompressBlockStream(source, sink, StreamBlockSize), c.Clean);
            sink.Close();
        }
        TFileSource written(plainPath);
        // Both cases expect all three plain blocks, since the cut fourth block adds nothing to the
        // file.
        EXPECT_EQ(ReadAll(written), Concat({b.Plain[0], b.Plain[1], b.Plain[2]}));
    }
}

}  // namespace
}  // namespace Orvex
