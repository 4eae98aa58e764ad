/*
 * Stores the selector tree as parent-owned nodes with back-pointers, walks it iteratively in
 * pre-order, and builds tick resets and the list of ticked counties on that walk. AddChild sets
 * each child's parent, which Row then uses to find the child's position by searching the parent's
 * children. BuildSelectedCounties depends on pre-order reaching a state node before that state's
 * counties.
 */
#include "app/TSelectorTree.h"

#include <algorithm>

#include "app/TextEncoding.h"

namespace Orvex {

namespace {

// Static empty text, so that Text can return a reference for a column the node lacks.
const std::string EmptyText;

// Pre-order walk with an explicit stack: children are pushed in reverse so
// the first child is visited next.
template <typename Node, typename Visit>
void WalkFrom(Node& start, const Visit& visit) {
    std::vector<Node*> pending{&start};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        visit(*node);
        // Counts down from ChildCount: with three children it pushes 2, 1, 0, so child 0 is popped
        // next; a leaf pushes nothing.
        for (std::size_t i = node->ChildCount(); i-- > 0;) pending.push_back(&node->Child(i));
    }
}

}  // namespace

const std::string& TSelectorNode::Text(std::size_t column) const {
    return column < texts.size() ? texts[column] : EmptyText;
}

void TSelectorNode::SetText(std::size_t column, std::string text) {
    // SetText(3, "x") on a node with one text grows it to four texts, leaving columns 1 and 2
    // empty.
    if (column >= texts.size()) texts.resize(column + 1);
    texts[column] = std::move(text);
}

std::size_t TSelectorNode::Row() const {
    if (!parent) return 0;
    const auto& siblings = parent->children;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    return static_cast<std::size_t>(it - siblings.begin());
}

TSelectorNode& TSelectorNode::AddChild() {
    auto& child = children.emplace_back(std::make_unique<TSelectorNode>());
    child->parent = this;
    return *child;
}

void TSelectorNode::RemoveChild(std::size_t index) {
    if (index >= children.size()) return;
    // Erasing the owning pointer destroys the whole subtree, so any pointers a view holds to those
    // nodes dangle afterwards.
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
}

void TSelectorNode::Walk(const std::function<void(TSelectorNode&)>& visit) { WalkFrom(*this, visit); }

void TSelectorNode::Walk(const std::function<void(const TSelectorNode&)>& visit) const { WalkFrom(*this, visit); }

void TSelectorTree::Walk(const std::function<void(TSelectorNode&)>& visit) {
    // Each top-level node is walked in turn; the invisible root itself is never visited.
    for (std::size_t i = 0; i < TopLevelCount(); ++i) TopLevel(i).Walk(visit);
}

void TSelectorTree::Walk(const std::function<void(const TSelectorNode&)>& visit) const {
    for (std::size_t i = 0; i < TopLevelCount(); ++i) TopLevel(i).Walk(visit);
}

void ResetNodeImages(TSelectorNode& node) {
    node.Walk([](TSelectorNode& n) {
        n.ImageIndex = 0;
        n.SelectedIndex = 1;
        n.StateIndex = StateUnticked;
    });
}

std::vector<TTigerLayerData> BuildSelectedCounties(const TSelectorTree& tree) {
    std::vector<TTigerLayerData> counties;
    std::string stateName;
    tree.Walk([&](const TSelectorNode& node) {
        // A ticked node met before any "40" node gets an empty state name.
        if (node.Text(SumLevTLC) == "40") stateName = Cp1252ToUtf8(node.Text(LabelTLC));
        if (node.StateIndex != StateTicked) return;
        counties.push_back({Cp1252ToUtf8(node.Text(StateNumTLC)), stateName, Cp1252ToUtf8(node.Text(CountyNumTLC)),
                            Cp1252ToUtf8(node.Text(LabelTLC))});
    });
    return counties;
}

}  // namespace Orvex
