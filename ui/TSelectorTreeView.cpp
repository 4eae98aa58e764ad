/*
 * Presents a TSelectorTreeModel as a one-column tree with grey dotted branch lines, and turns
 * mouse input into signals. setModel keeps a typed pointer to the model, which StateImageNodeAt
 * and StateImageRectOf use with the delegate's StateImageRect; both give nothing until a
 * TSelectorTreeModel is set.
 */
#include "ui/TSelectorTreeView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include "ui/TSelectorTreeDelegate.h"
#include "ui/UiSupport.h"

namespace Orvex {

TSelectorTreeView::TSelectorTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName("SumLevTL");
    setHeaderHidden(true);
    setItemDelegate(new TSelectorTreeDelegate(this));
    setFont(MakeFont("Verdana", 8));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(false);
    setIndentation(16);
    setAllColumnsShowFocus(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(0xF5, 0xF5, 0xF5));
    // Active and inactive groups get the same highlight, so the selected row keeps its look when
    // the view loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, QColor(0x77, 0x88, 0x99));
        colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(colours);
}

void TSelectorTreeView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    // Null for any other model type; every member that needs a node then returns null or an empty
    // rectangle.
    selectorModel = qobject_cast<TSelectorTreeModel*>(model);
    // Only the label column is shown; the others carry the node's codes.
    for (int column = 1; column < static_cast<int>(SelectorColumnCount); ++column) setColumnHidden(column, true);
    header()->setMinimumSectionSize(200);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

TSelectorNode* TSelectorTreeView::StateImageNodeAt(const QPoint& point) const {
    if (!selectorModel) return nullptr;
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return nullptr;
    // The hit test uses the label cell's rectangle whatever column indexAt found, because the tick
    // image rectangle is worked out from that cell.
    const QModelIndex label = index.siblingAtColumn(LabelTLC);
    if (!TSelectorTreeDelegate::StateImageRect(visualRect(label)).contains(point)) return nullptr;
    return selectorModel->Node(label);
}

QRect TSelectorTreeView::StateImageRectOf(const TSelectorNode& node) const {
    if (!selectorModel) return {};
    const QRect cell = visualRect(selectorModel->IndexOf(node, LabelTLC));
    return cell.isValid() ? TSelectorTreeDelegate::StateImageRect(cell) : QRect();
}

void TSelectorTreeView::mousePressEvent(QMouseEvent* event) {
    // Emitted before the base call, so a handler sees the current node and the selection as they
    // were before this press.
    emit MouseDown(event->position().toPoint(), event->button(), event->modifiers());
    QTreeView::mousePressEvent(event);
}

void TSelectorTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click on a tick image ticks again; it does not expand the node.
    if (StateImageNodeAt(event->position().toPoint())) {
        emit MouseDown(event->position().toPoint(), event->button(), event->modifiers());
        // Returning here keeps the base class from expanding or collapsing the node and from
        // emitting its own double-click signal.
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
    // The index is taken after the base call, and only a left double click on a row that has a
    // node is reported.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && selectorModel && index.isValid())
        if (TSelectorNode* node = selectorModel->Node(index)) emit NodeDoubleClicked(node);
}

void TSelectorTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    // Flat look: dotted grey lines joining each node to its parent, and a
    // small square with + or - on nodes that have children.
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Base));
    QPen line(QColor(0xA0, 0xA0, 0xA0), 1, Qt::DotLine);
    painter->setPen(line);
    const int step = indentation();
    const int midY = rect.center().y();

    // The column of this node: a line to its own centre, down to the next sibling.
    const int right = rect.right() + 1;
    // The node's own line sits half an indent left of the area's right edge: with an indent of 16
    // and rect.right() at 47, right is 48 and x is 39.
    const int x = right - step / 2 - 1;
    const bool hasNext = index.sibling(index.row() + 1, 0).isValid();
    painter->drawLine(x, rect.top(), x, hasNext ? rect.bottom() : midY);
    painter->drawLine(x, midY, right - 1, midY);

    // Lines passing through for the ancestors that have later siblings.
    int ax = x - step;
    // Each level up moves one indent further left (23, then 7, in that example), and the walk
    // stops once that falls left of the area.
    for (QModelIndex up = index.parent(); up.isValid() && ax >= rect.left(); up = up.parent(), ax -= step)
        if (up.sibling(up.row() + 1, 0).isValid()) painter->drawLine(ax, rect.top(), ax, rect.bottom());

    if (model()->hasChildren(index)) {
        // An 8 by 8 box centred on the node's line; the minus is always drawn, and the vertical
        // stroke that turns it into a plus only while the node is collapsed.
        const QRect box(x - 4, midY - 4, 8, 8);
        painter->setPen(QColor(0x80, 0x80, 0x80));
        painter->setBrush(Qt::white);
        painter->drawRect(box);
        painter->setPen(Qt::black);
        painter->drawLine(box.left() + 2, midY, box.right() - 2, midY);
        if (!isExpanded(index)) painter->drawLine(x, box.top() + 2, x, box.bottom() - 2);
    }
    painter->restore();
}

}  // namespace Orvex
