#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/LayerCatalogue.h"

namespace Orvex {

// Columns of a selector tree node; the column index is the index of the node's text.
enum TSelectorColumn : std::size_t {
    LabelTLC = 0,      // state or county name as displayed (the only visible column)
    SumLevTLC = 1,     // summary level: "40" state, "50" county
    StateNumTLC = 2,   // state FIPS code as decimal text
    CountyNumTLC = 3,  // county FIPS code as text
    TorFFlagTLC = 4,   // integer flag carried by the tree file, unused
    SelectorColumnCount = 5
};

// Tick states carried in a node's StateIndex.
inline constexpr int StateUnticked = 0;
inline constexpr int StateTicked = 1;
inline constexpr int StateRoot = 3;

// One node of the state and county selector: column texts (raw single-byte
// Windows-1252, as stored in the tree file), four integers and ordered children.
// Children are owned by their parent and never move in memory, so a view may
// keep pointers to nodes for as long as they are in the tree.
class TSelectorNode {
public:
    TSelectorNode() = default;
    TSelectorNode(const TSelectorNode&) = delete;
    TSelectorNode& operator=(const TSelectorNode&) = delete;

    int ImageIndex = 0;
    int SelectedIndex = 0;
    int StateIndex = 0;
    std::int32_t Data = 0;  // kept with the node; not used by the program

    // Text of a column; a column the node has no text for reads as empty.
    [[nodiscard]] const std::string& Text(std::size_t column) const;
    // Sets a column's text, adding empty texts before it when the node has fewer columns.
    void SetText(std::size_t column, std::string text);
    // All texts the node carries, in column order (may be fewer or more than five).
    [[nodiscard]] const std::vector<std::string>& Texts() const { return texts; }
    void SetTexts(std::vector<std::string> values) { texts = std::move(values); }

    // The parent node; for a top-level node this is the tree's invisible root,
    // and only the invisible root itself has none.
    [[nodiscard]] TSelectorNode* Parent() const { return parent; }
    // Position of this node among its parent's children (0 for the invisible root).
    [[nodiscard]] std::size_t Row() const;

    [[nodiscard]] std::size_t ChildCount() const { return children.size(); }
    [[nodiscard]] TSelectorNode& Child(std::size_t index) { return *children.at(index); }
    [[nodiscard]] const TSelectorNode& Child(std::size_t index) const { return *children.at(index); }
    // Appends a new, empty child and returns it.
    TSelectorNode& AddChild();
    // Removes child index together with its whole subtree.
    void RemoveChild(std::size_t index);
    void ClearChildren() { children.clear(); }

    // Visits this node and then its descendants in pre-order (a node before
    // its children, children in their order). Iterative, so deep trees are safe.
    void Walk(const std::function<void(TSelectorNode&)>& visit);
    void Walk(const std::function<void(const TSelectorNode&)>& visit) const;

private:
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<TSelectorNode>> children;
    TSelectorNode* parent = nullptr;
};

// The selector tree: an ordered list of top-level nodes held under an
// invisible root. The first top-level node is the root of the selector
// (its children are the state nodes; their children the county nodes).
class TSelectorTree {
public:
    TSelectorTree() : root(std::make_unique<TSelectorNode>()) {}
    // A moved-from tree is left empty and usable.
    TSelectorTree(TSelectorTree&& other) : root(std::exchange(other.root, std::make_unique<TSelectorNode>())) {}
    TSelectorTree& operator=(TSelectorTree&& other) {
        std::swap(root, other.root);
        other.Clear();
        return *this;
    }

    [[nodiscard]] std::size_t TopLevelCount() const { return root->ChildCount(); }
    [[nodiscard]] TSelectorNode& TopLevel(std::size_t index) { return root->Child(index); }
    [[nodiscard]] const TSelectorNode& TopLevel(std::size_t index) const { return root->Child(index); }
    TSelectorNode& AddTopLevel() { return root->AddChild(); }
    void RemoveTopLevel(std::size_t index) { root->RemoveChild(index); }
    void Clear() { root->ClearChildren(); }
    [[nodiscard]] bool Empty() const { return root->ChildCount() == 0; }

    // The invisible parent of the top-level nodes (carries no texts of its own).
    [[nodiscard]] TSelectorNode& InvisibleRoot() { return *root; }
    [[nodiscard]] const TSelectorNode& InvisibleRoot() const { return *root; }

    // Visits every node of the tree in pre-order, starting with the first top-level node.
    void Walk(const std::function<void(TSelectorNode&)>& visit);
    void Walk(const std::function<void(const TSelectorNode&)>& visit) const;

private:
    // Held through a pointer so that moving the tree keeps the top-level nodes' parent valid.
    std::unique_ptr<TSelectorNode> root;
};

// Sets image index 0, selected-image index 1 and state image index 0 (unticked)
// on the node and every node below it.
void ResetNodeImages(TSelectorNode& node);

// The ticked nodes in tree order: walks every node in pre-order from the first
// top-level node, remembers the label of the last node whose summary level is
// exactly "40", and makes one record for each node whose state image index is 1
// (StateFIPS = column 2, StateName = the remembered label, CountyFIPS = column 3,
// CountyName = column 0). A ticked node that is not a county is taken all the
// same. The texts are converted to UTF-8, as they go to file names and the screen.
[[nodiscard]] std::vector<TTigerLayerData> BuildSelectedCounties(const TSelectorTree& tree);

}  // namespace Orvex
