/*
 * Lays out the rows of a TLayerGridModel as collapsible category groups. setModel keeps the model
 * and calls ApplyRows, which merges each category caption across the name-to-button columns, opens
 * every group, hides the index column and sets the column widths. A glyph click on the delegate
 * toggles a group through SetExpanded, and button clicks are passed on as ButtonClick. The context
 * menu asks the CanLabel and IsLabelled hooks, then emits LabelsToggled.
 */
#include "ui/TLayerGridView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QResizeEvent>

#include "ui/TLayerGridDelegate.h"
#include "ui/TLayerGridHeader.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

// Each button is 21 px wide, so the x values 0, 21, 42 and 63 place four of them side by side on
// the header's left corner.
QToolButton* SpeedButton(QWidget* parent, const char* name, const char* image, const char* hint, int x) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(QString(":/orvex/images/%1.png").arg(image)));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setGeometry(x, 0, 21, 21);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

TLayerGridView::TLayerGridView(QWidget* parent) : QTableView(parent) {
    InitUiResources();
    setObjectName("SG");
    setHorizontalHeader(new TLayerGridHeader(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(RowHeight);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    setFont(MakeFont("Small Fonts", 7));
    setStyleSheet("QTableView { gridline-color: black; background: white; }");

    delegate = new TLayerGridDelegate(this);
    // The delegate has no expanded state of its own; it reads the view's through this callback.
    delegate->IsExpanded = [this](int row) { return IsExpanded(row); };
    setItemDelegate(delegate);
    connect(delegate, &TLayerGridDelegate::ButtonClick, this, &TLayerGridView::ButtonClick);
    connect(delegate, &TLayerGridDelegate::GlyphClick, this, [this](int row) { SetExpanded(row, !IsExpanded(row)); });

    QWidget* corner = horizontalHeader();
    LayerSGExpandBtn = SpeedButton(corner, "LayerSGExpandBtn", "expand", "Extend Map Layers", 0);
    LayerSGCollapseBtn = SpeedButton(corner, "LayerSGCollapseBtn", "collapse", "Collapse Map Layers", 21);
    CheckAllSGBtn = SpeedButton(corner, "CheckAllSGBtn", "checkall", "Check All", 42);
    LayerSGClearBtn = SpeedButton(corner, "LayerSGClearBtn", "uncheckall", "Uncheck All", 63);
}

void TLayerGridView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    // Any model that is not a TLayerGridModel gives null here; ApplyRows then lays out zero rows,
    // and the other methods return early.
    gridModel = qobject_cast<TLayerGridModel*>(model);
    ApplyRows();
}

void TLayerGridView::ApplyRows() {
    clearSpans();
    const int rows = gridModel ? gridModel->RowCount() : 0;
    // Every group starts open again, so earlier collapses are lost; layer rows also get an entry,
    // which is never read.
    expanded.assign(static_cast<std::size_t>(rows), true);
    for (int r = 0; r < rows; ++r) {
        // Rows hidden by an earlier collapse must be shown again, because the row set may have
        // changed.
        setRowHidden(r, false);
        // Span width is ButtonColumn - NameColumn + 1, so the caption covers the name column
        // through the button column inclusive.
        if (gridModel->Row(r).Category)
            setSpan(r, TLayerGridModel::NameColumn, 1, TLayerGridModel::ButtonColumn - TLayerGridModel::NameColumn + 1);
    }
    setColumnHidden(TLayerGridModel::IndexColumn, true);
    SGResize();
}

void TLayerGridView::SetExpanded(int categoryRow, bool open) {
    // Out-of-range rows and layer rows are ignored, so a stray glyph click cannot index past the
    // vector.
    if (!gridModel || categoryRow < 0 || categoryRow >= gridModel->RowCount()) return;
    if (!gridModel->Row(categoryRow).Category) return;
    expanded[static_cast<std::size_t>(categoryRow)] = open;
    // Hides or shows rows up to the next category; e.g. categories at 0 and 4 make this touch rows
    // 1 to 3.
    for (int r = categoryRow + 1; r < gridModel->RowCount() && !gridModel->Row(r).Category; ++r) setRowHidden(r, !open);
    viewport()->update();
}

bool TLayerGridView::IsExpanded(int categoryRow) const {
    // Any row outside the vector, including -1, reports closed.
    return categoryRow >= 0 && static_cast<std::size_t>(categoryRow) < expanded.size() &&
           expanded[static_cast<std::size_t>(categoryRow)];
}

void TLayerGridView::ExpandAll() {
    if (!gridModel) return;
    for (int r = 0; r < gridModel->RowCount(); ++r)
        if (gridModel->Row(r).Category) SetExpanded(r, true);
}

void TLayerGridView::CollapseAll() {
    if (!gridModel) return;
    for (int r = 0; r < gridModel->RowCount(); ++r)
        if (gridModel->Row(r).Category) SetExpanded(r, false);
}

QRect TLayerGridView::CellRect(int row, int column) const {
    return gridModel ? visualRect(gridModel->index(row, column)) : QRect();
}

void TLayerGridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Runs after the base resize, so width() already holds the new size.
    SGResize();
}

void TLayerGridView::contextMenuEvent(QContextMenuEvent* event) {
    // rowAt gives -1 below the last row, which leaves index at -1 and ignores the event.
    const int row = rowAt(event->pos().y());
    const int index = gridModel && row >= 0 ? gridModel->IndexInRow(row) : -1;
    // With no hook, or a layer that cannot show labels, the event is ignored so it can pass to the
    // parent.
    if (index < 0 || !CanLabel || !CanLabel(index)) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.setObjectName("LayerLabelMenu");
    QAction* showLabels = menu.addAction("Show Labels");
    showLabels->setObjectName("ShowLabels1");
    showLabels->setCheckable(true);
    showLabels->setChecked(IsLabelled && IsLabelled(index));
    // A checkable action flips when chosen, so isChecked() gives the new state.
    if (menu.exec(event->globalPos()) == showLabels) emit LabelsToggled(index, showLabels->isChecked());
}

void TLayerGridView::SGResize() {
    // The fixed columns take 97 px and the name column gets width - 116 (at least 20); e.g. a
    // width of 300 gives it 184.
    const int widths[] = {20, std::max(width() - 116, 20), 37, 20, 20};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, widths[c]);
}

}  // namespace Orvex
