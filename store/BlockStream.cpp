#include "store/BlockStream.h"

#include <ucl/ucl.h>

#include <memory>
#include <string>
#include <utility>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

void InitUcl() {
    // ucl_init checks the library's build against this program's types; once per process is enough.
    static const bool initialised = ucl_init() == UCL_E_OK;
    if (!initialised) throw TOrvexError("The UCL decompression library failed to initialise");
}

// Reads until size bytes have arrived or the source has ended; returns the count read.
// A source returns fewer bytes than asked only at its end, but asking again costs
// one call at the end and keeps a source that delivers in pieces correct.
std::size_t ReadFull(TByteSource& source, std::uint8_t* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = source.Read(buffer + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

const char* UclCodeMeaning(int code) {
    switch (code) {
        case UCL_E_INPUT_OVERRUN:
            return "the compressed data ends before its end code (input overrun)";
        case UCL_E_OUTPUT_OVERRUN:
            return "the block decompresses to more than the buffer holds (output overrun)";
        case UCL_E_LOOKBEHIND_OVERRUN:
            return "a match refers back before the start of the block (lookbehind overrun)";
        case UCL_E_INPUT_NOT_CONSUMED:
            return "the end code comes before the last compressed byte (input not consumed)";
        default:
            return "the decoder refused the block";
    }
}

// Records the failure for the caller, when asked, and returns false.
bool Fail(TBlockStreamFailure* failure, std::size_t blockIndex, std::string reason, int uclCode = 0,
          bool overLimit = false) {
    if (failure) *failure = TBlockStreamFailure{blockIndex, std::move(reason), uclCode, overLimit};
    return false;
}

}  // namespace

std::uint32_t BlockBufferSize(std::uint32_t blockSize) { return blockSize + blockSize / 8 + 256; }

std::uint64_t DecodedSizeLimit(std::uint64_t compressedSize) {
    constexpr std::uint64_t Slack = std::uint64_t{64} << 20;
    constexpr std::uint64_t Ceiling = std::uint64_t{2} << 30;
    // Compared before multiplying, so that no size can overflow the product.
    if (compressedSize >= (Ceiling - Slack) / 256) return Ceiling;
    return compressedSize * 256 + Slack;
}

bool DecompressBlockStream(TByteSource& source, TByteSink& destination, std::uint32_t blockSize,
                           const TBlockProgress& progress, TBlockStreamFailure* failure, std::uint64_t outputLimit) {
    InitUcl();
    const std::uint32_t bufferSize = BlockBufferSize(blockSize);
    // The compressed bytes and the output live in separate buffers. Decoding in
    // place (input at the tail, output from the head) is only safe for blocks
    // of at most blockSize output bytes; a block that is accepted because it
    // stays within bufferSize but starts with highly compressible data would
    // have its unread input overwritten by its own output, and a sound block
    // would then be refused or decode to wrong bytes.
    const auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    const auto output = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    std::uint64_t compressedTotal = 0;
    std::uint64_t writtenTotal = 0;

    for (std::size_t blockIndex = 0;; ++blockIndex) {
        std::uint8_t word[4];
        const std::size_t wordBytes = ReadFull(source, word, sizeof word);
        if (wordBytes == 0) return true;
        if (wordBytes < sizeof word)
            return Fail(
                failure, blockIndex,
                "the stream ends with " + std::to_string(wordBytes) + " stray byte(s) where a length word belongs");

        const std::uint32_t length = static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8 |
                                     static_cast<std::uint32_t>(word[2]) << 16 |
                                     static_cast<std::uint32_t>(word[3]) << 24;
        if (length > bufferSize)
            return Fail(failure, blockIndex,
                        "compressed length " + std::to_string(length) + " exceeds the limit of " +
                            std::to_string(bufferSize) + " bytes");

        const std::size_t got = ReadFull(source, compressed.get(), length);
        if (got < length)
            return Fail(failure, blockIndex,
                        "the stream ends after " + std::to_string(got) + " of the block's " + std::to_string(length) +
                            " compressed bytes");

        ucl_uint produced = bufferSize;
        const int code = ucl_nrv2e_decompress_safe_8(compressed.get(), length, output.get(), &produced, nullptr);
        if (code != UCL_E_OK) return Fail(failure, blockIndex, UclCodeMeaning(code), code);

        // Checked per block, before writing: a stream cannot write past its
        // limit, and a few highly compressed blocks are refused as soon as
        // they reach it, whatever follows them.
        if (produced > outputLimit - writtenTotal)
            return Fail(failure, blockIndex,
                        "the decoded data would grow past the limit of " + std::to_string(outputLimit) + " bytes", 0,
                        true);

        const std::size_t written = produced > 0 ? destination.Write(output.get(), produced) : 0;
        if (written < produced)
            return Fail(
                failure, blockIndex,
                "the destination accepted " + std::to_string(written) + " of " + std::to_string(produced) + " bytes");

        compressedTotal += length;
        writtenTotal += produced;
        if (progress) progress(compressedTotal, writtenTotal);
    }
}

}  // namespace Orvex
