/*
 * Shows a TSelectorTree to Qt views as a tree model whose indexes carry a pointer to their
 * TSelectorNode. The tree's invisible root stands for the invalid index, so top-level nodes are
 * its children, and IndexOf turns a node back into an index from its Row and Parent. SetTree swaps
 * the whole tree inside a model reset. NodeChanged and AllNodesChanged only ask views to repaint.
 * data serves display text, a font chosen by summary level, and the three image indexes the
 * delegate reads.
 */
#include "ui/TSelectorTreeModel.h"

#include <QFont>

#include "ui/UiSupport.h"

namespace Orvex {

TSelectorTreeModel::TSelectorTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TSelectorTreeModel::SetTree(TSelectorTree next) {
    // The reset makes views drop every index before the old nodes they point into are replaced.
    beginResetModel();
    tree = std::move(next);
    endResetModel();
}

TSelectorNode* TSelectorTreeModel::Node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TSelectorNode*>(index.internalPointer()) : nullptr;
}

TSelectorNode* TSelectorTreeModel::NodeOrInvisibleRoot(const QModelIndex& index) const {
    if (index.isValid()) return Node(index);
    return const_cast<TSelectorNode*>(&tree.InvisibleRoot());
}

QModelIndex TSelectorTreeModel::IndexOf(const TSelectorNode& node, int column) const {
    // The invisible root and a node without a parent both map to the invalid index.
    if (&node == &tree.InvisibleRoot() || !node.Parent()) return {};
    return createIndex(static_cast<int>(node.Row()), column, const_cast<TSelectorNode*>(&node));
}

// Null when the tree is empty, otherwise the first top-level node.
TSelectorNode* TSelectorTreeModel::Root() { return tree.Empty() ? nullptr : &tree.TopLevel(0); }

void TSelectorTreeModel::NodeChanged(const TSelectorNode& node) {
    const QModelIndex first = IndexOf(node, 0);
    // One row, from column 0 to the last column.
    emit dataChanged(first, IndexOf(node, SelectorColumnCount - 1));
}

void TSelectorTreeModel::AllNodesChanged() {
    // Every node is repainted, one range of siblings at a time; the structure is unchanged.
    const auto siblings = [this](const TSelectorNode& owner) {
        if (owner.ChildCount() == 0) return;
        // One signal per parent, from its first child in column 0 to its last child in the last
        // column; a childless owner sends none.
        emit dataChanged(IndexOf(owner.Child(0), 0),
                         IndexOf(owner.Child(owner.ChildCount() - 1), SelectorColumnCount - 1));
    };
    // The invisible root's children, the top-level nodes, are covered here before the walk.
    siblings(tree.InvisibleRoot());
    tree.Walk(siblings);
}

QModelIndex TSelectorTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // A negative row or column, or a column past the last, gives the invalid index.
    if (row < 0 || column < 0 || column >= static_cast<int>(SelectorColumnCount)) return {};
    // Only column 0 has children, which matches rowCount.
    if (parent.isValid() && parent.column() != 0) return {};
    TSelectorNode* owner = NodeOrInvisibleRoot(parent);
    if (static_cast<std::size_t>(row) >= owner->ChildCount()) return {};
    return createIndex(row, column, &owner->Child(static_cast<std::size_t>(row)));
}

QModelIndex TSelectorTreeModel::parent(const QModelIndex& child) const {
    const TSelectorNode* node = Node(child);
    if (!node) return {};
    const TSelectorNode* owner = node->Parent();
    // A top-level node's parent is the invisible root, so its parent index is invalid.
    if (!owner || owner == &tree.InvisibleRoot()) return {};
    return IndexOf(*owner, 0);
}

int TSelectorTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(NodeOrInvisibleRoot(parent)->ChildCount());
}

int TSelectorTreeModel::columnCount(const QModelIndex&) const { return SelectorColumnCount; }

QVariant TSelectorTreeModel::data(const QModelIndex& index, int role) const {
    const TSelectorNode* node = Node(index);
    if (!node) return {};
    const std::string& level = node->Text(SumLevTLC);
    switch (role) {
        case Qt::DisplayRole: {
            QString text = DecodeDataText(node->Text(static_cast<std::size_t>(index.column())));
            // Labels of summary level "40" are shown in upper case; the other columns and levels
            // are shown as decoded.
            if (index.column() == LabelTLC && level == "40") text = text.toUpper();
            return text;
        }
        case Qt::FontRole: {
            // The first node of the whole tree: bold 9 pt; a state: bold 7 pt; a county: regular 8 pt.
            QFont font = MakeFont("Verdana", 8, true);
            // The settings are applied in order, so a first node of level "40" ends at 7 pt, not
            // 9.
            if (!tree.Empty() && node == &tree.TopLevel(0)) font.setPointSize(9);
            if (level == "40") font.setPointSize(7);
            if (level == "50") {
                font.setBold(false);
                font.setPointSize(8);
            }
            return font;
        }
        case StateIndexRole:
            return node->StateIndex;
        case ImageIndexRole:
            return node->ImageIndex;
        case SelectedIndexRole:
            return node->SelectedIndex;
        default:
            return {};
    }
}

Qt::ItemFlags TSelectorTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Items can be selected but not edited or checked.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace Orvex
