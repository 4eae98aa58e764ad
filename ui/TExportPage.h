#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "app/TSelectorTree.h"

namespace Orvex {

// The "Export Shapefiles" page (ExportShapeTS): a 22 px strip (AdvPanel1)
// with the buttons that open and close every row group, the export folder
// (its path, the button that chooses another and the one that opens it),
// and the export progress grid SGE. The grid lists
// each ticked county as a row heading a collapsible group of one row per
// shown layer; a layer row carries a progress bar, a hidden key (state name
// @ county name @ layer long name) by which the status messages of a run find
// it, and the file name the layer is exported under.
//
// Rows are numbered as the grid's rows: row 0 is the header row, so grid row
// r is row r - 1 of the table widget.
class TExportPage : public QWidget {
    Q_OBJECT

public:
    enum TColumn {
        NumberColumn = 0,  // the fixed column: row number and group mark of a county row
        StateNameColumn = 1,
        StateFIPSColumn = 2,
        CountyNameColumn = 3,
        CountyFIPSColumn = 4,
        LayerColumn = 5,
        ProgressColumn = 6,
        KeyColumn = 7,  // hidden
        FileNameColumn = 8,
        ColumnCount = 9
    };

    explicit TExportPage(QWidget* parent = nullptr);

    // Rebuilds the grid from the ticked counties of the tree and the shown
    // layers of the catalogue: every bar back to 0, every file name empty,
    // every group open.
    void DrawExportGrid(const TSelectorTree& tree);
    // The colours of a cell as it is painted: a county row (column 1 not
    // empty), except its fixed cell and the header row, is slate grey with
    // bold white text; anything else is left as it comes.
    void SGEGetCellColor(int row, int column, QBrush& brush, QFont& font, QColor& textColor) const;
    // The progress of an export run. A run starts from a fresh grid
    // (ResetProgress); each status message says that the layer announced
    // before it has been written (FinishLayer) and which layer is exported
    // next (StartLayer, which takes the name it will be written under). A
    // row shows 100 and its file name only once its layer is written; the
    // run's end finishes, fails or forgets the layer announced last. A layer
    // without a row changes nothing. Each call costs the same whatever the
    // number of rows.
    void ResetProgress();
    void StartLayer(const std::string& stateName, const std::string& stateFIPS, const std::string& countyName,
                    const std::string& countyFIPS, const std::string& abrev);
    void FinishLayer();
    void FailLayer();
    void ForgetLayer();
    // Shows the folder exports go to, elided in the middle when the strip is
    // too narrow for it; the full path is the label's tooltip.
    void ShowExportFolder(const QString& folder);
    [[nodiscard]] QString ShownExportFolder() const { return ExportFolderLabel->toolTip(); }
    // Sizes the "File Name" column to its widest cell.
    void FitFileNameColumn();
    void ExpandAll();
    void CollapseAll();
    // Opens or closes the group a county row heads; other rows are ignored.
    void ToggleGroup(int row);

    // What the progress cell of a layer whose export failed reads.
    static constexpr const char* FailedText = "Failed";

    // The grid in its own numbering (header row included).
    [[nodiscard]] int RowCount() const { return SGE->rowCount() + 1; }
    [[nodiscard]] QString Cells(int column, int row) const;
    [[nodiscard]] bool IsCountyRow(int row) const { return row > 0 && !Cells(StateNameColumn, row).isEmpty(); }
    [[nodiscard]] bool IsProgressCell(int column, int row) const;
    [[nodiscard]] bool RowShown(int row) const { return row == 0 || !SGE->isRowHidden(row - 1); }
    [[nodiscard]] bool GroupOpen(int row) const;

    QWidget* AdvPanel1 = nullptr;
    QToolButton* SGEExpandBtn = nullptr;
    QToolButton* SGECollapseBtn = nullptr;
    QLabel* ExportFolderLabel = nullptr;
    QToolButton* ExportToBtn = nullptr;
    QToolButton* OpenFolderBtn = nullptr;
    QTableWidget* SGE = nullptr;

private:
    struct TRowGroup {
        int Head = 0;  // grid row of the county
        int Span = 0;  // rows of the group, the county row included
        bool Open = true;
    };

    // The layer announced last in a run, not yet written.
    struct TStartedLayer {
        int Row = 0;  // 0: none
        QString FileName;
    };

    void SetCell(int column, int row, const QString& text);
    void SetFileName(int row, const QString& name);
    void ShowGroup(TRowGroup& group, bool open);
    [[nodiscard]] int WidestCell(int column) const;

    std::vector<TRowGroup> groups;
    // Layer row of each key (the first row, should two share one).
    QHash<QString, int> rowOfKey;
    // Width the "File Name" column needs for the names shown so far.
    int fileNameWidth = 0;
    TStartedLayer started;
};

}  // namespace Orvex
