/*
 * Converts selector trees to and from the little-endian byte stream described in the header, and
 * loads one from a file. TSelectorTreeParser walks a byte span with a single cursor. It reads the
 * format word, then each node record in pre-order, recursing into the children so the tree is
 * rebuilt as it is read. Every read checks the bytes left, and any damage throws TOrvexError.
 * WriteSelectorTree produces the same layout with fixed 24-byte headers. LoadSelectorTree reads
 * the whole file into memory, parses it, and turns open, read and parse failures into a status
 * instead of an exception.
 */
#include "app/SelectorTreeStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// Header fields after the header size: six 32-bit integers.
constexpr std::int32_t MinHeaderSize = 24;
// The smallest node record: the header size word and a 24-byte header.
constexpr std::size_t MinNodeRecordSize = 4 + MinHeaderSize;

// The position and wideLengths fields are never reset, so each instance parses its span once,
// starting wherever position stands.
class TSelectorTreeParser {
public:
    explicit TSelectorTreeParser(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    TSelectorTree Parse() {
        TSelectorTree tree;
        // A negative first word marks the wide format: -1 followed by 3 gives three top-level
        // nodes with 4-byte text lengths. A first word of 3 is itself the count, with 1-byte
        // lengths.
        const std::int32_t formatWord = ReadInt32();
        std::int32_t count = formatWord;
        if (formatWord < 0) {
            wideLengths = true;
            count = ReadInt32();
        }
        // Top-level nodes start at depth 1, so depth counts the levels below the invisible root.
        ReadChildren(tree.InvisibleRoot(), count, 1);
        return tree;
    }

private:
    [[noreturn]] void Fail(const std::string& reason) const {
        throw TOrvexError("Damaged selector tree data: " + reason + " at byte " + std::to_string(position));
    }

    // The position field never passes bytes.size(), because every advance is preceded by Need.
    [[nodiscard]] std::size_t Left() const { return bytes.size() - position; }

    void Need(std::size_t size) const {
        if (size > Left()) Fail("the data ends early");
    }

    std::int32_t ReadInt32() {
        Need(4);
        const std::uint8_t* p = bytes.data() + position;
        position += 4;
        // The value is built byte by byte, so it reads as little-endian whatever the host's byte
        // order, and the read needs no alignment.
        const std::uint32_t value =
            std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        return static_cast<std::int32_t>(value);
    }

    // Validates a count read from the stream against the bytes left, given the
    // fewest bytes each counted item takes, before anything is allocated for it.
    std::size_t CheckCount(std::int32_t count, std::size_t minItemSize, const char* what) const {
        if (count < 0) Fail(std::string("negative ") + what);
        // Dividing instead of multiplying count by the item size cannot overflow. With 100 bytes
        // left and 28-byte node records, at most 3 nodes pass, so a huge count fails before
        // anything is allocated.
        if (static_cast<std::size_t>(count) > Left() / minItemSize)
            Fail(std::string(what) + " " + std::to_string(count) + " exceeds the data left");
        return static_cast<std::size_t>(count);
    }

    void ReadChildren(TSelectorNode& parent, std::int32_t count, int depth) {
        const std::size_t n = CheckCount(count, MinNodeRecordSize, "node count");
        // Depth is checked only when there are children to read, so a leaf at the deepest allowed
        // level still passes.
        if (n > 0 && depth > MaxSelectorTreeDepth) Fail("nodes nested too deep");
        for (std::size_t i = 0; i < n; ++i) ReadNode(parent.AddChild(), depth);
    }

    void ReadNode(TSelectorNode& node, int depth) {
        const std::int32_t headerSize = ReadInt32();
        // A header larger than 24 bytes is accepted; its extra bytes are skipped below, after the
        // six known fields.
        if (headerSize < MinHeaderSize) Fail("node header size " + std::to_string(headerSize) + " below 24");
        node.ImageIndex = ReadInt32();
        node.SelectedIndex = ReadInt32();
        node.StateIndex = ReadInt32();
        node.Data = ReadInt32();
        const std::int32_t childCount = ReadInt32();
        const std::int32_t textCount = ReadInt32();
        // Since headerSize is at least 24 here, the subtraction cannot go negative.
        const auto extra = static_cast<std::size_t>(headerSize - MinHeaderSize);
        Need(extra);
        position += extra;

        const std::size_t lengthSize = wideLengths ? 4 : 1;
        // Each text takes at least its length prefix, so the prefix size bounds the text count
        // against the bytes left.
        const std::size_t texts = CheckCount(textCount, lengthSize, "text count");
        std::vector<std::string> values;
        values.reserve(texts);
        for (std::size_t i = 0; i < texts; ++i) {
            std::size_t length = 0;
            if (wideLengths) {
                const std::int32_t wide = ReadInt32();
                if (wide < 0) Fail("negative text length");
                length = static_cast<std::size_t>(wide);
            } else {
                Need(1);
                // With 1-byte lengths, a text holds at most 255 bytes.
                length = bytes[position++];
            }
            Need(length);
            // Texts are copied as raw bytes, with no decoding.
            values.emplace_back(reinterpret_cast<const char*>(bytes.data() + position), length);
            position += length;
        }
        node.SetTexts(std::move(values));
        // Children follow the node's own texts, which gives the pre-order layout. ReadChildren
        // checks the depth + 1 limit.
        ReadChildren(node, childCount, depth + 1);
    }

    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool wideLengths = false;
};

void AppendInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    out.insert(out.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                           static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)});
}

// Counts are stored as signed 32-bit words, so a larger size is rejected rather than wrapped to a
// negative value that a reader would take as damage or as the wide-format marker.
std::int32_t CountToInt32(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw TOrvexError("Cannot write selector tree: a count exceeds the format's range");
    return static_cast<std::int32_t>(count);
}

void WriteNode(std::vector<std::uint8_t>& out, const TSelectorNode& node, bool wideLengths) {
    // Always the minimal header size, so a tree read with larger headers is written back without
    // their extra bytes.
    AppendInt32(out, MinHeaderSize);
    AppendInt32(out, node.ImageIndex);
    AppendInt32(out, node.SelectedIndex);
    AppendInt32(out, node.StateIndex);
    AppendInt32(out, node.Data);
    AppendInt32(out, CountToInt32(node.ChildCount()));
    AppendInt32(out, CountToInt32(node.Texts().size()));
    for (const std::string& text : node.Texts()) {
        if (wideLengths) {
            AppendInt32(out, CountToInt32(text.size()));
        } else {
            if (text.size() > 255)
                throw TOrvexError("Cannot write selector tree: text longer than 255 bytes needs 4-byte lengths");
            out.push_back(static_cast<std::uint8_t>(text.size()));
        }
        out.insert(out.end(), text.begin(), text.end());
    }
    // Children come right after the parent's texts, matching the pre-order the parser expects.
    for (std::size_t i = 0; i < node.ChildCount(); ++i) WriteNode(out, node.Child(i), wideLengths);
}

struct TFileCloser {
    // Deleter for unique_ptr, so the file is closed on every return path and when an exception
    // leaves the function.
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

TSelectorTree ReadSelectorTree(std::span<const std::uint8_t> bytes) { return TSelectorTreeParser(bytes).Parse(); }

std::vector<std::uint8_t> WriteSelectorTree(const TSelectorTree& tree, TSelectorTreeFormat format) {
    const bool wideLengths = format == TSelectorTreeFormat::WideLengths;
    std::vector<std::uint8_t> out;
    // In ByteLengths the count itself is the first word, which a reader takes as the count because
    // it is not negative.
    if (wideLengths) AppendInt32(out, -1);
    AppendInt32(out, CountToInt32(tree.TopLevelCount()));
    for (std::size_t i = 0; i < tree.TopLevelCount(); ++i) WriteNode(out, tree.TopLevel(i), wideLengths);
    return out;
}

TSelectorTreeLoad LoadSelectorTree(const std::filesystem::path& path) {
    TSelectorTreeLoad result;
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.Status = TSelectorTreeLoad::TStatus::CannotRead;
        result.Error = "Cannot open file " + path.string() + ": " + std::strerror(errno);
        return result;
    }
    std::vector<std::uint8_t> bytes;
    // Reads in 64 KiB blocks until fread returns 0, which happens both at end of file and on
    // error; ferror below tells the two apart.
    std::uint8_t chunk[65536];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get()))
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(file.get())) {
        result.Status = TSelectorTreeLoad::TStatus::CannotRead;
        result.Error = "Cannot read file " + path.string() + ": " + std::strerror(errno);
        return result;
    }
    try {
        result.Tree = ReadSelectorTree(bytes);
    } catch (const TOrvexError& error) {
        result.Status = TSelectorTreeLoad::TStatus::Damaged;
        result.Error = path.string() + ": " + error.what();
    }
    return result;
}

}  // namespace Orvex
