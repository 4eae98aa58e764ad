/*
 * Tests the selector tree model, its binary stream reader and writer, the file loader, the subtree
 * image reset, county selection and CP1252 text conversion. TStreamBuilder emits little-endian
 * 32-bit integers and node records by hand, so the expected streams do not depend on
 * WriteSelectorTree. Dump flattens a tree into one pre-order string of every field, so two trees
 * compare as two strings. SampleTree supplies a tree with two top-level nodes that the round-trip,
 * truncation, loading and reset tests share. Damaged or truncated streams must throw TOrvexError,
 * while LoadSelectorTree reports failures as a status and a message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/SelectorTreeStream.h"
#include "app/TOrvexError.h"
#include "app/TSelectorTree.h"
#include "app/TextEncoding.h"

namespace Orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds streams by hand, independently of the writer under test.
class TStreamBuilder {
public:
    // wideLengths picks 4-byte text length prefixes (true) or single-byte ones (false); it only
    // affects Node.
    explicit TStreamBuilder(bool wideLengths) : wide(wideLengths) {}
    TStreamBuilder& Int(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        // Writes the low byte first: Int(1) appends 01 00 00 00 and Int(-1) appends FF FF FF FF,
        // because the cast to unsigned keeps the two's-complement bits.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(u >> shift));
        return *this;
    }
    TStreamBuilder& Raw(const std::string& s) {
        // Appends the bytes of s with no length prefix; it writes text bodies and also builds
        // malformed tails for the damaged cases.
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A node record: header size, the six header fields, extra header bytes, texts.
    TStreamBuilder& Node(std::vector<int> images, std::int32_t childCount, const std::vector<std::string>& texts,
                         std::int32_t headerSize = 24) {
        // Seven integers in this order: header size, the four image values, child count, text
        // count. images needs at least four entries. Node({0,1,3,9}, 1, {"Root","10"}) starts with
        // 24,0,1,3,9,1,2.
        Int(headerSize).Int(images[0]).Int(images[1]).Int(images[2]).Int(images[3]);
        Int(childCount).Int(static_cast<std::int32_t>(texts.size()));
        // The header size counts the six fields after it, so only a size above 24 adds filler: 28
        // adds four bytes. A size of 23 still writes all six fields, which lets a damaged case
        // declare a header shorter than its fields.
        if (headerSize > 24) bytes.insert(bytes.end(), static_cast<std::size_t>(headerSize - 24), 0xEE);
        for (const std::string& t : texts) {
            // In the narrow form the length is one byte cast from the size, so callers keep texts
            // under 256 bytes here.
            if (wide)
                Int(static_cast<std::int32_t>(t.size()));
            else
                bytes.push_back(static_cast<std::uint8_t>(t.size()));
            Raw(t);
        }
        return *this;
    }
    // Public, so tests can hand the built stream straight to the reader or put it in a damaged
    // case.
    Bytes bytes;

private:
    bool wide;
};

// A textual dump of every field of every node, in pre-order, to compare trees.
void DumpNode(const TSelectorNode& node, std::string& out) {
    // Each node prints as "(image,selected,state,data:", then its texts in brackets, then its
    // children, then ")". A leaf with values 4, 5, 1, -1 and no texts prints "(4,5,1,-1:)".
    // Because children sit inside their parent's parentheses, a difference in structure also
    // changes the string.
    out += "(" + std::to_string(node.ImageIndex) + "," + std::to_string(node.SelectedIndex) + "," +
           std::to_string(node.StateIndex) + "," + std::to_string(node.Data) + ":";
    for (const std::string& t : node.Texts()) out += "[" + t + "]";
    for (std::size_t i = 0; i < node.ChildCount(); ++i) DumpNode(node.Child(i), out);
    out += ")";
}

std::string Dump(const TSelectorTree& tree) {
    std::string out;
    // Top-level nodes are joined with no separator; their parentheses still mark where each one
    // ends.
    for (std::size_t i = 0; i < tree.TopLevelCount(); ++i) DumpNode(tree.TopLevel(i), out);
    return out;
}

// Adds a child with the given texts and state index. The image fields keep whatever AddChild gives
// them, and the returned reference lets callers add grandchildren.
TSelectorNode& AddNode(TSelectorNode& parent, std::vector<std::string> texts, int stateIndex = 0) {
    TSelectorNode& node = parent.AddChild();
    node.SetTexts(std::move(texts));
    node.StateIndex = stateIndex;
    return node;
}

// Two top-level nodes: a root with two states (counties below) and a bare second node.
TSelectorTree SampleTree() {
    // The root gets nonzero image, selected, state and data values, so the writer test checks
    // every header field. Nodes with three, four and five texts and one child with state 1
    // exercise varying text counts and states.
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    root.SetTexts({"United States", "10", "", "", "0"});
    root.ImageIndex = 2;
    root.SelectedIndex = 3;
    root.StateIndex = 3;
    root.Data = -7;
    TSelectorNode& al = AddNode(root, {"Alabama", "40", "01", "", "1"});
    AddNode(al, {"Autauga", "50", "01", "001", "0"});
    TSelectorNode& nm = AddNode(root, {"New Mexico", "40", "35"});
    // The county name holds a byte outside ASCII, which the round trips must carry unchanged.
    AddNode(nm, {"Do\361a Ana", "50", "35", "013"}, 1);
    tree.AddTopLevel().SetTexts({"Extra"});
    return tree;
}

TEST(SelectorNodeTest, TextsParentsRemovalAndPreOrderWalk) {
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    // Setting column 2 grows the text list to three entries and fills the earlier ones with empty
    // strings, as the next check shows.
    root.SetText(2, "06");
    EXPECT_EQ(root.Texts(), (std::vector<std::string>{"", "", "06"}));
    EXPECT_EQ(root.Text(4), "");  // missing column reads as empty
    // A top-level node's parent is the tree's invisible root, not null.
    EXPECT_EQ(root.Parent(), &tree.InvisibleRoot());

    TSelectorNode& a = AddNode(root, {"A"});
    AddNode(a, {"A1"});
    AddNode(a, {"A2"});
    TSelectorNode& b = AddNode(root, {"B"});
    AddNode(b, {"B1"});
    tree.AddTopLevel().SetTexts({"Second"});
    // A child's Parent pointer must lead back to the very same node object.
    EXPECT_EQ(&b.Child(0).Parent()->Child(0), &b.Child(0));
    // Row is the index among siblings. B is root's second child, and the second top-level node is
    // row 1 under the invisible root.
    EXPECT_EQ(b.Row(), 1u);
    EXPECT_EQ(tree.TopLevel(1).Row(), 1u);

    std::vector<std::string> order;
    // Walk visits in pre-order from the first top-level node and skips the invisible root. The
    // leading "" is root's empty column 0.
    tree.Walk([&](const TSelectorNode& n) { order.push_back(n.Text(0)); });
    EXPECT_EQ(order, (std::vector<std::string>{"", "A", "A1", "A2", "B", "B1", "Second"}));

    root.RemoveChild(0);  // takes A1 and A2 along
    order.clear();
    tree.Walk([&](const TSelectorNode& n) { order.push_back(n.Text(0)); });
    EXPECT_EQ(order, (std::vector<std::string>{"", "B", "B1", "Second"}));
    // After A is removed, B moves to row 0, so Row follows the node's current position.
    EXPECT_EQ(b.Row(), 0u);
}

// In the narrow form the first word is itself the top-level count. A first word of -1 marks the
// wide form, and the count follows it. Each record's children follow it directly, so the reader
// takes the structure from the child counts.
TEST(SelectorTreeStreamTest, HandBuiltStreamsOfBothFormsLoadTheSameNodes) {
    // Format word 2 = two top-level nodes, single-byte text lengths, 24-byte headers.
    TStreamBuilder narrow(false);
    narrow.Int(2)
        .Node({0, 1, 3, 9}, 1, {"Root", "10"})
        .Node({0, 1, 0, 0}, 0, {"California", "40", "06"})
        .Node({4, 5, 1, -1}, 0, {});
    // The same tree with format word -1, a count and 4-byte lengths; the state
    // node has a 28-byte header whose last 4 bytes are skipped.
    TStreamBuilder wide(true);
    wide.Int(-1)
        .Int(2)
        .Node({0, 1, 3, 9}, 1, {"Root", "10"})
        .Node({0, 1, 0, 0}, 0, {"California", "40", "06"}, 28)
        .Node({4, 5, 1, -1}, 0, {});

    // Root declares one child, so California is its child and the third record becomes the second
    // top-level node.
    const std::string expected = "(0,1,3,9:[Root][10](0,1,0,0:[California][40][06]))(4,5,1,-1:)";
    // Reading the wide stream must skip the 4 filler bytes of the 28-byte header; otherwise it
    // would take the text lengths from the filler.
    EXPECT_EQ(Dump(ReadSelectorTree(narrow.bytes)), expected);
    EXPECT_EQ(Dump(ReadSelectorTree(wide.bytes)), expected);
}

TEST(SelectorTreeStreamTest, WriterLayoutMatchesTheFormatAndRoundTrips) {
    const TSelectorTree tree = SampleTree();

    // The writer's wide form byte for byte: -1, count, 24-byte headers, 4-byte lengths.
    TStreamBuilder expected(true);
    // Records in pre-order: United States, Alabama, Autauga, New Mexico, its county, then Extra.
    // The writer's default output is this wide form with 24-byte headers.
    expected.Int(-1)
        .Int(2)
        .Node({2, 3, 3, -7}, 2, {"United States", "10", "", "", "0"})
        .Node({0, 0, 0, 0}, 1, {"Alabama", "40", "01", "", "1"})
        .Node({0, 0, 0, 0}, 0, {"Autauga", "50", "01", "001", "0"})
        .Node({0, 0, 0, 0}, 1, {"New Mexico", "40", "35"})
        .Node({0, 0, 1, 0}, 0, {"Do\361a Ana", "50", "35", "013"})
        .Node({0, 0, 0, 0}, 0, {"Extra"});
    EXPECT_EQ(WriteSelectorTree(tree), expected.bytes);

    // Each form must read back to an identical dump, which covers every field and every text,
    // including the empty ones.
    for (const auto format : {TSelectorTreeFormat::WideLengths, TSelectorTreeFormat::ByteLengths}) {
        const Bytes bytes = WriteSelectorTree(tree, format);
        EXPECT_EQ(Dump(ReadSelectorTree(bytes)), Dump(tree));
    }
    // The single-byte form's format word is the top-level count.
    EXPECT_EQ(WriteSelectorTree(tree, TSelectorTreeFormat::ByteLengths)[0], 2);
}

TEST(SelectorTreeStreamTest, SingleByteFormRefusesTextsLongerThan255Bytes) {
    TSelectorTree tree;
    // One 256-byte text does not fit a one-byte length, so the narrow writer throws, while the
    // default wide form still round-trips it.
    tree.AddTopLevel().SetTexts({std::string(256, 'x')});
    EXPECT_THROW((void)WriteSelectorTree(tree, TSelectorTreeFormat::ByteLengths), TOrvexError);
    EXPECT_EQ(Dump(ReadSelectorTree(WriteSelectorTree(tree))), Dump(tree));
}

struct TDamagedCase {
    const char* Name;
    Bytes Stream;
};

TStreamBuilder Wide() { return TStreamBuilder(true); }
TStreamBuilder Narrow() { return TStreamBuilder(false); }

TEST(SelectorTreeStreamTest, DamagedStreamsAreErrors) {
    // Each stream is malformed in one place. "header size 23" is below the 24 bytes the six fields
    // take. "extra header bytes cut short" declares 40, so 16 filler bytes should follow but none
    // do. The huge and negative counts and lengths promise far more data than follows, or a count
    // below zero. Each must produce a TOrvexError whose message contains the damaged-data text.
    const std::vector<TDamagedCase> cases = {
        {"empty", {}},
        {"format word cut short", {0xFF, 0xFF}},
        {"count missing after -1", Wide().Int(-1).bytes},
        {"node promised but absent", Wide().Int(-1).Int(1).bytes},
        {"header size 23", Wide().Int(-1).Int(1).Node({0, 1, 0, 0}, 0, {}, 23).bytes},
        {"negative header size", Wide().Int(-1).Int(1).Int(-5).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).bytes},
        {"extra header bytes cut short", Wide().Int(-1).Int(1).Int(40).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).bytes},
        {"huge top-level count", Wide().Int(-1).Int(0x7FFFFFFF).Node({0, 1, 0, 0}, 0, {}).bytes},
        {"huge count as format word", Narrow().Int(0x7FFFFFFF).Node({0, 1, 0, 0}, 0, {}).bytes},
        {"negative top-level count", Wide().Int(-1).Int(-3).bytes},
        {"huge child count", Wide().Int(-1).Int(1).Node({0, 1, 0, 0}, 0x40000000, {}).bytes},
        {"negative child count", Wide().Int(-1).Int(1).Node({0, 1, 0, 0}, -1, {}).bytes},
        {"huge text count",
         Wide().Int(-1).Int(1).Int(24).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0x7FFFFFFF).Int(1).bytes},
        {"negative text count", Wide().Int(-1).Int(1).Int(24).Int(0).Int(0).Int(0).Int(0).Int(0).Int(-1).bytes},
        {"4-byte text length past the end",
         Wide().Int(-1).Int(1).Int(24).Int(0).Int(0).Int(0).Int(0).Int(0).Int(1).Int(1000).Raw("abc").bytes},
        {"negative 4-byte text length",
         Wide().Int(-1).Int(1).Int(24).Int(0).Int(0).Int(0).Int(0).Int(0).Int(1).Int(-2).Raw("abc").bytes},
        {"1-byte text length past the end",
         Narrow().Int(1).Int(24).Int(0).Int(0).Int(0).Int(0).Int(0).Int(1).Raw("\tabc").bytes},
    };
    for (const TDamagedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A stream that reads without error is recorded as a failure. An exception of any other
        // type leaves the loop and fails the test.
        try {
            (void)ReadSelectorTree(c.Stream);
            ADD_FAILURE() << "no error";
        } catch (const TOrvexError& e) {
            EXPECT_NE(std::string(e.what()).find("Damaged selector tree data"), std::string::npos) << e.what();
        }
    }
}

TEST(SelectorTreeStreamTest, EveryTruncationOfAValidStreamIsAnError) {
    for (const auto format : {TSelectorTreeFormat::WideLengths, TSelectorTreeFormat::ByteLengths}) {
        // Every proper prefix, from zero bytes to one byte short, must be rejected in both forms.
        // So a stream may not end inside a header, a length or a text, or before all promised
        // children and top-level nodes.
        const Bytes full = WriteSelectorTree(SampleTree(), format);
        for (std::size_t size = 0; size < full.size(); ++size) {
            SCOPED_TRACE(size);
            // first(size) views the first size bytes of full, so the reader sees exactly that
            // prefix.
            EXPECT_THROW((void)ReadSelectorTree(std::span(full).first(size)), TOrvexError);
        }
    }
}

// A chain of nodes, each the only child of the one before.
Bytes Chain(int depth) {
    // The top-level node counts as level 1, and every node but the last declares one child.
    // Chain(3) gives three records with child counts 1, 1, 0.
    TStreamBuilder b(true);
    b.Int(-1).Int(1);
    for (int level = 1; level <= depth; ++level) b.Node({0, 1, 0, 0}, level < depth ? 1 : 0, {"n"});
    return b.bytes;
}

TEST(SelectorTreeStreamTest, NestingIsLimited) {
    // A chain exactly MaxSelectorTreeDepth deep must load in full. One level deeper must throw,
    // and so must a chain of 100000 levels.
    const TSelectorTree deepest = ReadSelectorTree(Chain(MaxSelectorTreeDepth));
    int depth = 0;
    // Follows first children down from the top-level node and counts nodes until it reaches a
    // leaf.
    for (const TSelectorNode* n = &deepest.TopLevel(0); n; n = n->ChildCount() ? &n->Child(0) : nullptr) ++depth;
    EXPECT_EQ(depth, MaxSelectorTreeDepth);
    EXPECT_THROW((void)ReadSelectorTree(Chain(MaxSelectorTreeDepth + 1)), TOrvexError);
    EXPECT_THROW((void)ReadSelectorTree(Chain(100000)), TOrvexError);
}

TEST(SelectorTreeStreamTest, LoadSelectorTreeReportsMissingAndDamagedFiles) {
    Orvex::Test::TTempDir dir;
    const auto good = dir.Path() / "Orvex.sct";
    const auto damaged = dir.Path() / "damaged.sct";
    const auto missing = dir.Path() / "missing.sct";
    const Bytes bytes = WriteSelectorTree(SampleTree());
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The damaged file is the valid stream minus its last byte, which the truncation test shows
    // cannot be read.
    std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);

    const TSelectorTreeLoad loaded = LoadSelectorTree(good);
    // A good file gives the Loaded status, an empty error and the same tree as written.
    EXPECT_EQ(loaded.Status, TSelectorTreeLoad::TStatus::Loaded);
    EXPECT_EQ(loaded.Error, "");
    EXPECT_EQ(Dump(loaded.Tree), Dump(SampleTree()));

    const TSelectorTreeLoad broken = LoadSelectorTree(damaged);
    // A damaged file gives the Damaged status, an empty tree and a message that names the file.
    EXPECT_EQ(broken.Status, TSelectorTreeLoad::TStatus::Damaged);
    EXPECT_TRUE(broken.Tree.Empty());
    EXPECT_NE(broken.Error.find("damaged.sct"), std::string::npos) << broken.Error;

    const TSelectorTreeLoad absent = LoadSelectorTree(missing);
    EXPECT_EQ(absent.Status, TSelectorTreeLoad::TStatus::CannotRead);
    EXPECT_TRUE(absent.Tree.Empty());
    EXPECT_NE(absent.Error.find("missing.sct"), std::string::npos) << absent.Error;
    // A missing file gives CannotRead, and the message carries both the file name and the system's
    // "No such file" text.
    EXPECT_NE(absent.Error.find("No such file"), std::string::npos) << absent.Error;

    // A directory path also gives CannotRead, not Damaged.
    EXPECT_EQ(LoadSelectorTree(dir.Path()).Status, TSelectorTreeLoad::TStatus::CannotRead);  // a directory
}

TEST(SelectorTreeTest, ResetNodeImagesCoversTheWholeSubtreeOnly) {
    TSelectorTree tree = SampleTree();
    // Every node, including the second top-level node, gets values unlike the reset ones, so the
    // checks can tell which nodes were reset.
    tree.Walk([](TSelectorNode& n) {
        n.ImageIndex = 7;
        n.SelectedIndex = 7;
        n.StateIndex = 2;
    });
    // ResetNodeImages must set image 0, selected 1 and state 0 on the given node and on all of its
    // descendants.
    ResetNodeImages(tree.TopLevel(0));
    tree.TopLevel(0).Walk([](const TSelectorNode& n) {
        EXPECT_EQ(n.ImageIndex, 0);
        EXPECT_EQ(n.SelectedIndex, 1);
        EXPECT_EQ(n.StateIndex, 0);
    });
    EXPECT_EQ(tree.TopLevel(1).StateIndex, 2);  // the second top-level node is not below the first
}

TEST(SelectorTreeTest, SelectedCountiesFollowTreeOrderWithTheirStateNames) {
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    root.SetTexts({"United States"});
    root.StateIndex = StateRoot;
    TSelectorNode& al = AddNode(root, {"Alabama", "40", "01"}, 2);  // whole-state mark, not a selection
    AddNode(al, {"Autauga", "50", "01", "001"}, StateTicked);
    AddNode(al, {"Baldwin", "50", "01", "003"}, StateUnticked);
    AddNode(al, {"Barbour", "50", "01", "005"}, StateTicked);
    TSelectorNode& nm = AddNode(root, {"New Mexico", "40", "35"});
    AddNode(nm, {"Do\361a Ana", "50", "35", "013"}, StateTicked);
    AddNode(nm, {"Odd node", "60", "x"}, StateTicked);  // not a county: taken all the same
    AddNode(root, {"Not a state", "40 "});              // trailing blank: not a state label
    AddNode(root.Child(2), {"Stray", "50", "99", "001"}, StateTicked);

    // Nodes with state StateTicked are taken in pre-order; Alabama, marked 2, is not. State FIPS
    // comes from text 2, county FIPS from text 3 (empty when absent) and the county name from text
    // 0. The state name is the last node seen whose text 1 is exactly "40", so Stray, below a node
    // labelled "40 ", still gets New Mexico.
    const std::vector<TTigerLayerData> selected = BuildSelectedCounties(tree);
    ASSERT_EQ(selected.size(), 5u);
    const auto record = [](const TTigerLayerData& r) {
        return r.StateFIPS + "/" + r.StateName + "/" + r.CountyFIPS + "/" + r.CountyName;
    };
    EXPECT_EQ(record(selected[0]), "01/Alabama/001/Autauga");
    EXPECT_EQ(record(selected[1]), "01/Alabama/005/Barbour");
    EXPECT_EQ(record(selected[2]), "35/New Mexico/013/Do\u00F1a Ana");  // converted to UTF-8
    EXPECT_EQ(record(selected[3]), "x/New Mexico//Odd node");
    EXPECT_EQ(record(selected[4]), "99/New Mexico/001/Stray");

    // Once no node is ticked, the selection is empty.
    tree.Walk([](TSelectorNode& n) {
        if (n.StateIndex == StateTicked) n.StateIndex = StateUnticked;
    });
    EXPECT_TRUE(BuildSelectedCounties(tree).empty());
}

TEST(TextEncodingTest, Cp1252ConvertsBothWays) {
    struct TCase {
        std::string Cp1252;
        std::string Utf8;
    };
    const std::vector<TCase> cases = {
        {"Autauga County", "Autauga County"},
        {"Do\361a Ana", "Do\u00F1a Ana"},
        {"Bayam\xF3n", "Bayam\u00F3n"},
        {"\x80 \x9F \xFF", "\u20AC \u0178 \u00FF"},
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},  // undefined bytes keep their value
    };
    // Each case must convert exactly in both directions.
    for (const TCase& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.Cp1252), c.Utf8);
        EXPECT_EQ(Utf8ToCp1252(c.Utf8), c.Cp1252);
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // All 256 single bytes must survive CP1252 to UTF-8 and back, including the undefined bytes,
    // which map to code points of the same value.
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);

    // Characters the code page lacks and malformed UTF-8 become '?'.
    EXPECT_EQ(Utf8ToCp1252("a\u65E5b"), "a?b");
    // A two-byte sequence cut off at the end of the text gives one '?'.
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");
    // Each rejected byte of a malformed sequence becomes its own '?' (two, then three), while a
    // well-formed four-byte character that the code page lacks becomes a single '?'.
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF|\xED\xA0\x80|\xF0\x9F\x98\x80"), "??|???|?");
}

}  // namespace
}  // namespace Orvex
