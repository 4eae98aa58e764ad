#pragma once

#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "map/TBrlMapWinGIS.h"

namespace Orvex {

// The shape browser: a small always-on-top tool window listing the
// attributes of the shape last picked on the map, one row per field, and
// sizing itself to its content after every change. Closing it hides it.
//
// Rows are counted as the grid shows them: row 0 is the header ("Field
// Name", "Field Value"), rows 1 and after hold one field each.
class TShapeBrowserForm : public QWidget {
    Q_OBJECT

public:
    explicit TShapeBrowserForm(QWidget* parent = nullptr);

    // Back to the empty state: one row "N/A" / "N/A", header cells black; then refits.
    void ClearSG();
    // Fills the grid with the pairs of an identify (one row per pair, at
    // least one data row, the data rows cleared first) and refits. The
    // window's visibility does not change.
    void FillSG(const std::vector<TDBFTableData>& fields);

    // Sizes each column to its widest cell (header included) and the window
    // to the grid: outer height = rows x 21 + 26 and outer width = the two
    // columns + 8, or, when that height is above screen height / 1.5, that
    // limit as height and the two columns + 26 as width (room for the scroll bar).
    void ResizeToSG();
    // The same for a screen of the given height in pixels.
    void ResizeToSG(int screenHeight);

    // Grid rows, the header row included.
    [[nodiscard]] int RowCount() const;
    // Text of a cell; row 0 is the header.
    [[nodiscard]] QString Cell(int column, int row) const;
    // Background of the header cells.
    [[nodiscard]] QColor HeaderColor() const { return headerColor; }
    // The window's outer size (frame included) that the last fit asked for.
    [[nodiscard]] QSize FittedSize() const { return fittedSize; }

    QTableWidget* SG = nullptr;

    static constexpr int RowHeight = 21;

private:
    void SetRowCount(int rows);
    void SetHeaderColor(const QColor& color);
    [[nodiscard]] int ColumnWidth(int column) const;

    QColor headerColor;
    QSize fittedSize;
};

}  // namespace Orvex
