#pragma once

#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "map/TBrlMapWinGIS.h"

namespace Orvex {

// The shape browser: a small always-on-top tool window listing the
// attributes of the shapes last picked on the map, one row per field, and
// sizing itself to its content after every change. Closing it hides it and
// remembers that the user closed it (ShapeBrowserClosedValue in the viewer
// key). Cells can be selected; Ctrl+C copies them as tab-separated text.
//
// Rows are counted as the grid shows them: row 0 is the header ("Field
// Name", "Field Value"), rows 1 and after hold one field or one layer
// heading each.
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
    // Fills the grid with every hit of an identify: for each layer with hits
    // a heading row across both columns (HitHeading), then the field rows of
    // each of its shapes; then refits. No hits: the empty state of ClearSG.
    void FillHits(const std::vector<TIdentifyHit>& hits);
    // Whether a grid row (as RowCount counts) is a layer heading.
    [[nodiscard]] bool IsHeading(int row) const;

    // The selected cells as text: a line per row with selected cells, their
    // texts in column order joined by tabs; and that text on the clipboard.
    [[nodiscard]] QString SelectedText() const;
    void CopySelection() const;

    // Whether the user ever closed the window.
    [[nodiscard]] static bool ClosedByUser();
    static constexpr const char* ShapeBrowserClosedValue = "ShapeBrowserClosed";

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetRowCount(int rows);
    void SetHeaderColor(const QColor& color);
    [[nodiscard]] int ColumnWidth(int column) const;

    // Grid rows (as the table counts them) that are layer headings.
    std::vector<int> headingRows;
    QColor headerColor;
    QSize fittedSize;
};

// A heading of the hits of one layer: the layer's long name and its county,
// "Counties 2006 \u2014 Do\u00F1a Ana (35:013)".
[[nodiscard]] QString HitHeading(const TIdentifyHit& hit);

}  // namespace Orvex
