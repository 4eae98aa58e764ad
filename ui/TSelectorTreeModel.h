#pragma once

#include <QAbstractItemModel>

#include "app/TSelectorTree.h"

namespace Orvex {

// The state and county selector as an item model over a TSelectorTree: one
// row per node, five columns (label, summary level, state FIPS, county FIPS,
// flag; the view shows only the label). Texts are decoded from the tree's
// Windows-1252. The label is shown as the selector paints it: state names
// in capitals, the root bold at 9 pt, states bold at 7 pt, counties regular
// at 8 pt; the stored names are not changed.
class TSelectorTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum TRole {
        StateIndexRole = Qt::UserRole + 1,  // the tick state (0 to 3)
        ImageIndexRole,                     // node image
        SelectedIndexRole,                  // node image of the current node
    };

    explicit TSelectorTreeModel(QObject* parent = nullptr);

    // The tree shown; replacing it resets the model.
    [[nodiscard]] TSelectorTree& Tree() { return tree; }
    [[nodiscard]] const TSelectorTree& Tree() const { return tree; }
    void SetTree(TSelectorTree next);

    // The node of an index (null for an invalid index) and the index of a node.
    [[nodiscard]] TSelectorNode* Node(const QModelIndex& index) const;
    [[nodiscard]] QModelIndex IndexOf(const TSelectorNode& node, int column = 0) const;
    // The first top-level node (the root of the selector); null when the tree is empty.
    [[nodiscard]] TSelectorNode* Root();

    // Tells the views that a node's tick or images changed.
    void NodeChanged(const TSelectorNode& node);
    // Tells the views that every node may have changed.
    void AllNodesChanged();

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    [[nodiscard]] TSelectorNode* NodeOrInvisibleRoot(const QModelIndex& index) const;

    TSelectorTree tree;
};

}  // namespace Orvex
