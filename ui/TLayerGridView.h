#pragma once

#include <QTableView>
#include <QToolButton>
#include <functional>
#include <vector>

#include "ui/TLayerGridModel.h"

namespace Orvex {

class TLayerGridDelegate;

// The layer grid (SG): the categories of the catalogue as collapsible row
// groups with their layers, a merged "Color" header, category captions
// merged over columns 1 to 4, the hidden index column, rows 17 px high,
// black grid lines, no selection, and four speed buttons on its top-left
// corner. Column widths follow the grid's width: 20, width - 116, 37, 20, 20.
class TLayerGridView : public QTableView {
    Q_OBJECT

public:
    explicit TLayerGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    [[nodiscard]] TLayerGridModel* GridModel() const { return gridModel; }

    // Lays out the rows the model holds: category spans, all groups expanded,
    // the index column hidden.
    void ApplyRows();

    void ExpandAll();
    void CollapseAll();
    // Opens or closes the group of a category row (hides or shows its layer rows).
    void SetExpanded(int categoryRow, bool expanded);
    [[nodiscard]] bool IsExpanded(int categoryRow) const;

    // Where a cell lies in the viewport.
    [[nodiscard]] QRect CellRect(int row, int column) const;

    QToolButton* LayerSGExpandBtn = nullptr;
    QToolButton* LayerSGCollapseBtn = nullptr;
    QToolButton* CheckAllSGBtn = nullptr;
    QToolButton* LayerSGClearBtn = nullptr;

    static constexpr int RowHeight = 17;

    // Asked when a layer row's context menu opens: whether the catalogue
    // layer index can show labels (only then is there a menu), and whether it does.
    std::function<bool(int index)> CanLabel;
    std::function<bool(int index)> IsLabelled;

signals:
    // The "C" button of a row was clicked.
    void ButtonClick(int column, int row);
    // "Show Labels" of a layer row's context menu was chosen: the catalogue
    // layer index and whether its labels are now shown.
    void LabelsToggled(int index, bool shown);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // SGResize: the column widths that follow the grid's width.
    void SGResize();

    TLayerGridModel* gridModel = nullptr;
    TLayerGridDelegate* delegate = nullptr;
    std::vector<bool> expanded;  // per model row; meaningful on category rows
};

}  // namespace Orvex
