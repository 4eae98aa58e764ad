#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "store/TByteStream.h"

namespace Orvex {

// Block size of every compressed block stream in the state databases.
inline constexpr std::uint32_t StreamBlockSize = 524288;

// n + n div 8 + 256: the reader's buffer size and its limit on a block's
// compressed and decompressed length (590,080 for the stream block size).
[[nodiscard]] std::uint32_t BlockBufferSize(std::uint32_t blockSize);

// The most bytes a stream of compressedSize bytes may decode to: 256 times its
// size plus 64 MiB, and never more than 2 GiB, the most a shapefile can hold.
// Real layers compress 3 to 20 times; a stream that decodes past this is
// damaged or hostile, and would otherwise fill the disk or the memory of
// whatever reads it next.
[[nodiscard]] std::uint64_t DecodedSizeLimit(std::uint64_t compressedSize);

// Called after each block with the compressed bytes read so far (length
// words not counted) and the bytes written so far.
using TBlockProgress = std::function<void(std::uint64_t compressedRead, std::uint64_t written)>;

// Why a stream did not end cleanly: which block (0-based), what went wrong,
// the UCL decoder's return code when the decoder refused the block (0 otherwise),
// and whether the stream would have decoded past its size limit.
struct TBlockStreamFailure {
    std::size_t BlockIndex = 0;
    std::string Reason;
    int UclCode = 0;
    bool OverLimit = false;
};

// Decodes a compressed block stream (length-prefixed NRV2E blocks) from
// source into destination. Returns true only when the source ended cleanly at
// a block boundary. Only blocks that decoded whole are written; on false the
// destination holds the blocks before the failure (plus part of the failing
// block when the destination itself accepted fewer bytes than offered) and,
// when failure is given, it says which block failed and why. A block whose
// output would take the decoded stream past outputLimit bytes fails the
// stream before any of it is written. Errors thrown by source or destination
// propagate; the call's buffers are released either way.
[[nodiscard]] bool DecompressBlockStream(TByteSource& source, TByteSink& destination, std::uint32_t blockSize,
                                         const TBlockProgress& progress = {}, TBlockStreamFailure* failure = nullptr,
                                         std::uint64_t outputLimit = UINT64_MAX);

}  // namespace Orvex
