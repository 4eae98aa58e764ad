#include "ui/TShapeBrowserForm.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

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
    SG->setSelectionMode(QAbstractItemView::NoSelection);
    SG->setFocusPolicy(Qt::NoFocus);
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
    SG->setRowCount(std::max(rows, 2) - 1);
    const QFont bold = MakePixelFont("Tahoma", 11, true);
    for (int r = 0; r < SG->rowCount(); ++r) {
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* item = SG->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                SG->setItem(r, c, item);
            }
            item->setFlags(Qt::ItemIsEnabled);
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
    SetRowCount(k == 0 ? 2 : k + 1);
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

int TShapeBrowserForm::RowCount() const { return SG->rowCount() + 1; }

QString TShapeBrowserForm::Cell(int column, int row) const {
    if (row == 0) return SG->horizontalHeaderItem(column)->text();
    const QTableWidgetItem* item = SG->item(row - 1, column);
    return item ? item->text() : QString();
}

int TShapeBrowserForm::ColumnWidth(int column) const {
    // The widest cell as the view and its header would draw it, margins included.
    const QAbstractItemView* view = SG;
    return std::max(view->sizeHintForColumn(column), SG->horizontalHeader()->sectionSizeHint(column));
}

void TShapeBrowserForm::ResizeToSG() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    ResizeToSG(screen ? screen->geometry().height() : 768);
}

void TShapeBrowserForm::ResizeToSG(int screenHeight) {
    const int w0 = ColumnWidth(0);
    const int w1 = ColumnWidth(1);
    SG->setColumnWidth(0, w0);
    SG->setColumnWidth(1, w1);

    const int h = RowCount() * RowHeight + 26;
    const int limit = static_cast<int>(screenHeight / 1.5);
    if (h > limit)
        fittedSize = QSize(w0 + w1 + 26, limit);
    else
        fittedSize = QSize(w0 + w1 + 8, h);

    // The rule sizes the outer window; the frame the window system adds is
    // taken off to get the client area (none before the window is first shown).
    const QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(fittedSize - frame);
}

}  // namespace Orvex
