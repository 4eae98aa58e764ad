#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/TSelectorTree.h"

// The selector tree stream: the byte format of the tree file (Orvex.sct) and
// of the tree data in the state databases. All integers are 32-bit little-endian:
//   format word   < 0: a top-level node count follows and text lengths take 4 bytes
//                >= 0: the word is itself the top-level node count; text lengths take 1 byte
//   node record   header size H (>= 24), then image index, selected-image index,
//                 state image index, data word, child count, text count, H - 24 bytes
//                 skipped, the texts (length, then that many bytes), then the
//                 children's records; nodes appear in pre-order.
namespace Orvex {

enum class TSelectorTreeFormat {
    WideLengths,  // format word -1, node count, 4-byte text lengths
    ByteLengths   // node count as format word, 1-byte text lengths
};

// Deepest nesting the reader accepts; real trees are three levels deep
// (root, states, counties). Deeper input is treated as damaged so that a
// crafted file cannot exhaust the stack.
inline constexpr int MaxSelectorTreeDepth = 64;

// Reads a selector tree stream. Node texts are kept as the stored bytes
// (Windows-1252). Bytes after the last node are ignored.
// Throws TOrvexError when the stream is damaged: it ends early, a header size
// is below 24, a count or length is negative or larger than the bytes left,
// or the nesting is deeper than MaxSelectorTreeDepth.
[[nodiscard]] TSelectorTree ReadSelectorTree(std::span<const std::uint8_t> bytes);

// Writes a tree as a selector tree stream with 24-byte node headers.
// Throws TOrvexError when a text is longer than the format can hold
// (255 bytes with ByteLengths).
[[nodiscard]] std::vector<std::uint8_t> WriteSelectorTree(
    const TSelectorTree& tree, TSelectorTreeFormat format = TSelectorTreeFormat::WideLengths);

// Result of loading the tree file.
struct TSelectorTreeLoad {
    enum class TStatus {
        Loaded,      // Tree holds the file's tree
        CannotRead,  // the file is missing or unreadable; start-up stops at this step
        Damaged      // the file was read but its content is damaged; go on with an empty tree
    };
    TStatus Status = TStatus::Loaded;
    TSelectorTree Tree;  // empty unless Status is Loaded
    std::string Error;   // text for the user when Status is not Loaded
};

// Loads a tree file. Never throws for a missing, unreadable or damaged file:
// the failure comes back in the result.
[[nodiscard]] TSelectorTreeLoad LoadSelectorTree(const std::filesystem::path& path);

}  // namespace Orvex
