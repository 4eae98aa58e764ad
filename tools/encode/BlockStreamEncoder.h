#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "store/TByteStream.h"

namespace Orvex {

// Compresses one block with UCL's NRV2E compressor (level 10, the best).
[[nodiscard]] std::vector<std::uint8_t> CompressBlock(std::span<const std::uint8_t> input, int level = 10);

// Writes data as a compressed block stream: blocks of at most blockSize input
// bytes, each as a 32-bit little-endian compressed length and the NRV2E data.
void CompressBlockStream(TByteSource& source, TByteSink& destination, std::uint32_t blockSize, int level = 10);

// Same, from and to memory.
[[nodiscard]] std::vector<std::uint8_t> CompressBlockStream(std::span<const std::uint8_t> input,
                                                            std::uint32_t blockSize, int level = 10);

// A stream of whole blocks of zeros (of StreamBlockSize) that decodes past
// DecodedSizeLimit of its own size: zeros compress some 600 times, so each
// block adds 512 KiB to the output but only 256 times its frame to the limit.
// For tests of that bound; some 200 KB that decode to over 100 MB.
[[nodiscard]] std::vector<std::uint8_t> ZeroBlocksPastTheirLimit();

}  // namespace Orvex
