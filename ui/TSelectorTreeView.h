#pragma once

#include <QTreeView>

#include "ui/TSelectorTreeModel.h"

namespace Orvex {

// The tree list of the selector (SumLevTL): one visible column, no header,
// light grey background, grey tree lines, whole-row highlight. A mouse press
// is reported with its position before the view acts on it; only a press on
// a node's tick image changes a tick (the main window decides). A double
// click on a tick image is a second press on it; one anywhere else on a
// node's row is reported as a double click on that node.
class TSelectorTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TSelectorTreeView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    [[nodiscard]] TSelectorTreeModel* SelectorModel() const { return selectorModel; }

    // The node whose tick image lies under a point of the viewport; null when
    // the point is on a label, a node image, an expand button, the indent or
    // outside every row.
    [[nodiscard]] TSelectorNode* StateImageNodeAt(const QPoint& point) const;
    // Where a node's tick image is drawn, in viewport coordinates (empty when not shown).
    [[nodiscard]] QRect StateImageRectOf(const TSelectorNode& node) const;

signals:
    // A mouse button went down at a point of the viewport.
    void MouseDown(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The left button was double-clicked on a node's row, off its tick image.
    void NodeDoubleClicked(TSelectorNode* node);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    TSelectorTreeModel* selectorModel = nullptr;
};

}  // namespace Orvex
