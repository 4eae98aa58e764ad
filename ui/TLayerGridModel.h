#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "app/C_Global.h"

namespace Orvex {

// The layer grid's cells (SG): one category row per category of the layer
// catalogue followed by one row per layer of it. The grid's header row is
// the view's header, so model row r is the grid's row r + 1 and the 83
// model rows with the header make the grid's 84 rows.
//
// Columns: 0 the expand/collapse glyph of a category, 1 the layer's long
// name or the category caption, 2 the Show check box, 3 the colour cell,
// 4 the "C" button, 5 the catalogue index (hidden). The grid keeps its own
// cell state (box, name style, cell colour), as a grid does; the main
// window copies changes into the catalogue.
class TLayerGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { GlyphColumn = 0, NameColumn, ShowColumn, ColorColumn, ButtonColumn, IndexColumn, ColumnCount };

    struct TRow {
        bool Category = false;
        int CategoryIndex = -1;  // the category the row belongs to
        int LayerIndex = -1;     // catalogue index; -1 on a category row
        bool HasColor = false;   // the colour cell and the "C" button are there
        bool Checked = false;
        bool Bold = false;  // the name is drawn bold blue
        TColor Color = 0;
    };

    explicit TLayerGridModel(QObject* parent = nullptr);

    // Fills the rows from the catalogue: only for edition "06FE", whose
    // category layout this is; otherwise the grid stays without rows.
    void InitializeRows();

    [[nodiscard]] int RowCount() const { return static_cast<int>(rows.size()); }
    [[nodiscard]] const TRow& Row(int row) const { return rows.at(static_cast<std::size_t>(row)); }
    // The model row of a catalogue index; -1 when the grid has no such row.
    [[nodiscard]] int RowOfLayer(int layerIndex) const;
    // The catalogue index written in a row's hidden column 5; -1 on a category row.
    [[nodiscard]] int IndexInRow(int row) const;

    void SetChecked(int row, bool checked);
    void SetNameBold(int row, bool bold);
    void SetCellColor(int row, TColor color);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Toggling the box of column 2 (CheckStateRole) raises CheckBoxClick.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The user toggled a box; the box already shows its new state.
    void CheckBoxClick(int column, int row, bool state);

private:
    void RowChanged(int row);

    std::vector<TRow> rows;
};

}  // namespace Orvex
