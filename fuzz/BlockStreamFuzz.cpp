// Feeds arbitrary bytes to the compressed block stream decoder as if they
// were a blob, then decodes them again into a destination that fills up part
// way and checks that the two runs agree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "store/BlockStream.h"
#include "store/TByteStream.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvex;
    const std::span<const std::uint8_t> bytes(data, size);

    TMemorySource source(bytes);
    TMemorySink sink;
    std::uint64_t compressedRead = 0;
    std::uint64_t written = 0;
    std::size_t blocks = 0;
    TBlockStreamFailure failure;
    const bool clean = DecompressBlockStream(
        source, sink, StreamBlockSize,
        [&](std::uint64_t read, std::uint64_t total) {
            Check(read >= compressedRead && total >= written);
            compressedRead = read;
            written = total;
            ++blocks;
        },
        &failure);
    const auto& full = sink.Bytes();

    // Every decoded block came with its length word, and nothing beyond the
    // reported blocks reached the destination.
    Check(compressedRead + 4 * blocks <= size);
    Check(written == full.size());
    Check(full.size() <= blocks * BlockBufferSize(StreamBlockSize));
    if (clean) Check(compressedRead + 4 * blocks == size);
    if (!clean) Check(failure.BlockIndex == blocks && !failure.Reason.empty());

    // A destination that takes only part of the output (a small one half the
    // time) must receive exactly the start of the same output.
    if (full.empty()) return 0;
    const std::size_t capacity = (size & 1) ? (full.size() - 1) % 97 : full.size() / 2;
    TMemorySource again(bytes);
    TMemorySink limited(capacity);
    const bool cleanAgain = DecompressBlockStream(again, limited, StreamBlockSize);
    Check(limited.Bytes().size() == capacity);
    Check(capacity == 0 || std::memcmp(limited.Bytes().data(), full.data(), capacity) == 0);
    Check(!cleanAgain);
    return 0;
}
