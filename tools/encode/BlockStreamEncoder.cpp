/*
 * Compresses data with UCL's NRV2E into a stream of length-prefixed blocks, from a byte source to
 * a sink or from memory to memory. It also builds a zero-filled stream for tests of the decoder's
 * size bound. Each block is compressed on its own, so the block size sets how much input one frame
 * holds.
 */
#include "tools/encode/BlockStreamEncoder.h"

#include <ucl/ucl.h>

#include "app/TOrvexError.h"
#include "store/BlockStream.h"

namespace Orvex {

namespace {

void InitUcl() {
    // The static runs ucl_init once, even across threads; a failure is remembered, so every later
    // call throws.
    static const bool initialised = ucl_init() == UCL_E_OK;
    if (!initialised) throw TOrvexError("UCL library failed to initialise");
}

void WriteAllOrThrow(TByteSink& sink, const void* data, std::size_t size) {
    if (sink.Write(data, size) != size) throw TOrvexError("Cannot write the compressed block stream");
}

}  // namespace

std::vector<std::uint8_t> CompressBlock(std::span<const std::uint8_t> input, int level) {
    InitUcl();
    // UCL's documented worst case for incompressible input.
    std::vector<std::uint8_t> out(input.size() + input.size() / 8 + 256);
    ucl_uint outLength = static_cast<ucl_uint>(out.size());
    const int rc = ucl_nrv2e_99_compress(input.data(), static_cast<ucl_uint>(input.size()), out.data(), &outLength,
                                         nullptr, level, nullptr, nullptr);
    if (rc != UCL_E_OK) throw TOrvexError("NRV2E compression failed with code " + std::to_string(rc));
    out.resize(outLength);
    return out;
}

void CompressBlockStream(TByteSource& source, TByteSink& destination, std::uint32_t blockSize, int level) {
    std::vector<std::uint8_t> block(blockSize);
    for (;;) {
        const std::size_t n = source.Read(block.data(), block.size());
        // A read shorter than the block ends the stream, so the source must fill each read until
        // its end. With blockSize 4, 10 bytes of input give frames of 4, 4 and 2 input bytes.
        // Empty input writes nothing.
        if (n == 0) break;
        const auto packed = CompressBlock(std::span(block.data(), n), level);
        const std::uint32_t length = static_cast<std::uint32_t>(packed.size());
        // Little-endian: a length of 300 is written as 2C 01 00 00.
        const std::uint8_t word[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        WriteAllOrThrow(destination, word, 4);
        WriteAllOrThrow(destination, packed.data(), packed.size());
        if (n < block.size()) break;
    }
}

std::vector<std::uint8_t> CompressBlockStream(std::span<const std::uint8_t> input, std::uint32_t blockSize, int level) {
    TMemorySource source(input);
    TMemorySink sink;
    CompressBlockStream(source, sink, blockSize, level);
    return sink.Bytes();
}

std::vector<std::uint8_t> ZeroBlocksPastTheirLimit() {
    const std::vector<std::uint8_t> block =
        CompressBlockStream(std::vector<std::uint8_t>(StreamBlockSize, 0), StreamBlockSize);
    if (256 * block.size() >= StreamBlockSize) throw TOrvexError("Zeros compress less than expected");
    // gain is how far one block's input exceeds 256 times its frame. The loop repeats the frame
    // until these gains add up past 64 << 20 bytes, with eight frames to spare.
    const std::size_t gain = StreamBlockSize - 256 * block.size();
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < (std::size_t{64} << 20) / gain + 8; ++i)
        stream.insert(stream.end(), block.begin(), block.end());
    return stream;
}

}  // namespace Orvex
