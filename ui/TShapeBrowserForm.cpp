/*
 * Lists the field names and values of picked shapes in a two-column QTableWidget inside a tool
 * window that refits itself after every fill. The table has no row for the header, so grid row n
 * is table row n - 1: RowCount, Cell, IsHeading and SetRowCount count grid rows, while headingRows
 * holds table rows. ClearSG, FillSG and FillHits each rebuild the rows through SetRowCount, write
 * the texts, then call ResizeToSG.
 */
#include "ui/TShapeBrowserForm.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/LayerCatalogue.h"
#include "app/TOrvexError.h"
#include "app/ViewerSettings.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

const QColor FixedColor(119, 136, 153);

}  // namespace

TShapeBrowserForm::TShapeBrowserForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("ShapeBrowserForm");
    setWindowTitle("Shape Browser");
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    move(331, 323);
    resize(470, 500);

    SG = new QTableWidget(2 - 1, 2, this);
    SG->setObjectName("SG");
    SG->setFont(MakePixelFont("Tahoma", 11));
    SG->setHorizontalHeaderLabels({"Field Name", "Field Value"});
    SG->verticalHeader()->hide();
    SG->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SG->verticalHeader()->setMinimumSectionSize(RowHeight);
    SG->verticalHeader()->setDefaultSectionSize(RowHeight);
    SG->horizontalHeader()->setFixedHeight(RowHeight);
    SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SG->horizontalHeader()->setHighlightSections(false);
    SG->horizontalHeader()->setMinimumSectionSize(1);
    SG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SG->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SG->setSelectionBehavior(QAbstractItemView::SelectItems);
    SG->setFocusPolicy(Qt::ClickFocus);
    SG->setWordWrap(true);
    SG->setGridStyle(Qt::SolidLine);
    SG->setStyleSheet("QTableWidget { gridline-color: silver; }");
    SG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SG->setColumnWidth(0, 78);
    SG->setColumnWidth(1, 73);
    SetHeaderColor(FixedColor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SG);

    // The shortcut is scoped to the grid and its children, so Ctrl+C copies cells only while focus
    // is in the grid.
    auto* copy = new QShortcut(QKeySequence::Copy, SG, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { CopySelection(); });

    // The still-empty grid: the header and one blank row.
    SetRowCount(2);
    ResizeToSG();
}

void TShapeBrowserForm::SetHeaderColor(const QColor& color) {
    headerColor = color;
    SG->horizontalHeader()->setStyleSheet(
        QString("QHeaderView::section { background-color: %1; color: white; font-weight: bold;"
                " border: 0px; border-right: 1px solid silver; border-bottom: 1px solid silver; padding: 0px 3px; }")
            .arg(color.name()));
}

void TShapeBrowserForm::SetRowCount(int rows) {
    // The header is the grid's row 0; the table holds the rows after it.
    SG->clearSpans();
    SG->clearSelection();
    headingRows.clear();
    // Grid counts below 2 still give one table row, so 0, 1 and 2 all leave one blank row under
    // the header.
    SG->setRowCount(std::max(rows, 2) - 1);
    const QFont bold = MakePixelFont("Tahoma", 11, true);
    for (int r = 0; r < SG->rowCount(); ++r) {
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* item = SG->item(r, c);
            // Cells left from the last fill are reused and missing ones created; flags and column
            // 0's colours are reset either way, which undoes a heading's black background.
            if (!item) {
                item = new QTableWidgetItem;
                SG->setItem(r, c, item);
            }
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c == 0) {
                // The fixed column.
                item->setBackground(FixedColor);
                item->setForeground(Qt::white);
                item->setFont(bold);
            }
        }
    }
}

void TShapeBrowserForm::ClearSG() {
    SetRowCount(2);
    SetHeaderColor(Qt::black);
    SG->item(0, 0)->setText("N/A");
    SG->item(0, 1)->setText("N/A");
    ResizeToSG();
}

void TShapeBrowserForm::FillSG(const std::vector<TDBFTableData>& fields) {
    const int k = static_cast<int>(fields.size());
    // No fields still leaves one data row; k fields give k + 1 grid rows.
    SetRowCount(k == 0 ? 2 : k + 1);
    // Reused cells keep their old texts, so every data row is blanked before the fields are
    // written.
    for (int r = 0; r < SG->rowCount(); ++r) {
        SG->item(r, 0)->setText({});
        SG->item(r, 1)->setText({});
    }
    for (int i = 0; i < k; ++i) {
        SG->item(i, 0)->setText(FromUtf8(fields[static_cast<std::size_t>(i)].FieldName));
        SG->item(i, 1)->setText(FromUtf8(fields[static_cast<std::size_t>(i)].FieldValue));
    }
    ResizeToSG();
}

void TShapeBrowserForm::FillHits(const std::vector<TIdentifyHit>& hits) {
    if (hits.empty()) {
        ClearSG();
        return;
    }
    // Counts grid rows: 1 for the header, 1 per heading and 1 per field. A heading starts only
    // where LayerHandle differs from the previous hit's, so two hits of layer A with 3 fields
    // each, then one of B with 2, give 1 + 1 + 6 + 1 + 2 = 11.
    int rows = 1;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i == 0 || hits[i].LayerHandle != hits[i - 1].LayerHandle) ++rows;
        rows += static_cast<int>(hits[i].Fields.size());
    }
    SetRowCount(rows);
    int row = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const TIdentifyHit& hit = hits[i];
        if (i == 0 || hit.LayerHandle != hits[i - 1].LayerHandle) {
            headingRows.push_back(row);
            SG->item(row, 0)->setText(HitHeading(hit));
            SG->item(row, 0)->setBackground(Qt::black);
            SG->item(row, 1)->setText({});
            // The heading text stays in column 0 with column 1 empty, and the span draws it across
            // both.
            SG->setSpan(row, 0, 1, 2);
            ++row;
        }
        for (const TDBFTableData& field : hit.Fields) {
            SG->item(row, 0)->setText(FromUtf8(field.FieldName));
            SG->item(row, 1)->setText(FromUtf8(field.FieldValue));
            ++row;
        }
    }
    ResizeToSG();
}

bool TShapeBrowserForm::IsHeading(int row) const {
    // headingRows holds table rows, so the grid row is moved down by one before the search.
    return std::find(headingRows.begin(), headingRows.end(), row - 1) != headingRows.end();
}

QString TShapeBrowserForm::SelectedText() const {
    // Row, then column: the order the cells are read in.
    std::map<int, std::map<int, QString>> cells;
    // std::map orders by key, so cells come out by row, then by column, whatever order they were
    // selected in; two rows with both cells selected give two lines, each with one tab.
    for (const QTableWidgetItem* item : SG->selectedItems()) cells[item->row()][item->column()] = item->text();
    QStringList lines;
    for (const auto& [row, columns] : cells) {
        QStringList texts;
        for (const auto& [column, text] : columns)
            // A heading spans both columns: its text is the first cell's.
            if (!(IsHeading(row + 1) && column == 1)) texts << text;
        lines << texts.join('\t');
    }
    return lines.join('\n');
}

void TShapeBrowserForm::CopySelection() const {
    const QString text = SelectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

bool TShapeBrowserForm::ClosedByUser() { return ReadViewerInteger(ShapeBrowserClosedValue).value_or(0) != 0; }

void TShapeBrowserForm::closeEvent(QCloseEvent* event) {
    try {
        // Any value other than 0 makes ClosedByUser true from then on.
        WriteViewerInteger(ShapeBrowserClosedValue, 1);
    } catch (const TOrvexError&) {
        // A key that cannot be written only means the window may open again
        // at a later first pick; closing it must still work.
    }
    QWidget::closeEvent(event);
}

QString HitHeading(const TIdentifyHit& hit) {
    std::string name = LayerAbrevToLongName(hit.Abrev);
    if (name.empty()) name = hit.Abrev;
    QString heading = FromUtf8(name);
    // The county part appears when either code is set: state 12 and county 345 with no county name
    // give 12:345, and with a name N they give N (12:345). A dash joins it to the layer name, or
    // it stands alone when there is no name.
    if (!hit.StateFIPS.empty() || !hit.CountyFIPS.empty()) {
        QString county = FromUtf8(hit.StateFIPS + ":" + hit.CountyFIPS);
        county = hit.CountyName.empty() ? county : FromUtf8(hit.CountyName) + " (" + county + ")";
        heading = heading.isEmpty() ? county : heading + QString::fromUtf8(" \u2014 ") + county;
    }
    return heading;
}

int TShapeBrowserForm::RowCount() const { return SG->rowCount() + 1; }

QString TShapeBrowserForm::Cell(int column, int row) const {
    if (row == 0) return SG->horizontalHeaderItem(column)->text();
    const QTableWidgetItem* item = SG->item(row - 1, column);
    return item ? item->text() : QString();
}

int TShapeBrowserForm::ColumnWidth(int column) const {
    // The widest cell as the view and its header would draw it, margins included.
    const QAbstractItemView* view = SG;
    // The header's hint keeps a column with short cells from cutting off its title.
    return std::max(view->sizeHintForColumn(column), SG->horizontalHeader()->sectionSizeHint(column));
}

void TShapeBrowserForm::ResizeToSG() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen known, a screen 768 pixels high is assumed.
    ResizeToSG(screen ? screen->geometry().height() : 768);
}

void TShapeBrowserForm::ResizeToSG(int screenHeight) {
    const int w0 = ColumnWidth(0);
    const int w1 = ColumnWidth(1);
    SG->setColumnWidth(0, w0);
    SG->setColumnWidth(1, w1);

    const int h = RowCount() * RowHeight + 26;
    // On a 768-pixel screen the limit is 512: 3 grid rows give 3 x 21 + 26 = 89 and fit at width
    // w0 + w1 + 8, while 30 rows give 656 and are held to 512, with 26 pixels added to the width.
    const int limit = static_cast<int>(screenHeight / 1.5);
    if (h > limit)
        fittedSize = QSize(w0 + w1 + 26, limit);
    else
        fittedSize = QSize(w0 + w1 + 8, h);

    // The rule sizes the outer window; the frame the window system adds is
    // taken off to get the client area (none before the window is first shown).
    const QSize frame = frameGeometry().size() - geometry().size();
    // setFixedSize sets the client area, so the frame is taken off the outer size; before the
    // first show, frame and geometry agree, and the whole size is used.
    setFixedSize(fittedSize - frame);
}

}  // namespace Orvex
