/*
 * Builds the export page: a strip with expand and collapse buttons, the export folder and folder
 * buttons, above a table, SGE, that lists each ticked county as a county row followed by one
 * progress row per shown layer. DrawExportGrid fills the table and records each county's row
 * group, plus a map from a "state@county@layer" key to its row. StartLayer looks a layer up by
 * that key, and FinishLayer or FailLayer then write to the row it found, so they only act after
 * StartLayer. The page's methods count rows from 1, with row 0 as the header, while the
 * QTableWidget counts from 0. TExportGridDelegate paints every cell from the page's state.
 */
#include "ui/TExportPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "app/C_Global.h"
#include "export/BuildShapeFileName.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

// Marks a layer row's cell of column 6 as a progress bar.
constexpr int ProgressRole = Qt::UserRole + 1;

const QColor CountyRowColor(119, 136, 153);
const QColor ProgressFillColor(192, 220, 192);
const QColor FailedFillColor(240, 180, 180);
const QColor HeaderColor(211, 211, 211);
const QColor FixedCellColor(236, 236, 236);
const QColor GridLineColor(192, 192, 192);

constexpr int RowHeight = 21;
constexpr int HeaderHeight = 33;
// The row count of the empty grid shown before anything is drawn.
constexpr int DesignedRows = 4;
constexpr int CellPadding = 6;
constexpr int MarkSize = 9;

// A 9-pixel square 4 pixels from the cell's right edge, centred vertically: for a cell with right
// edge 43 and centre y 10, it starts at (30, 6).
QRect MarkRect(const QRect& cell) {
    return {cell.right() - MarkSize - 4, cell.center().y() - MarkSize / 2, MarkSize, MarkSize};
}

// Paints the cells of SGE: the fixed column with its group marks, the
// progress bars, and every other cell in the colours SGEGetCellColor gives.
class TExportGridDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to SGE and keeps a reference to the page for its state queries
    // while painting.
    explicit TExportGridDelegate(const TExportPage& page) : QStyledItemDelegate(page.SGE), page(page) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The table's 0-based row becomes the page's 1-based row, which is what every page query
        // expects.
        const int row = index.row() + 1;
        const int column = index.column();
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        // The guard restores the painter on each of the early returns below.
        const auto restore = qScopeGuard([painter] { painter->restore(); });

        if (column == TExportPage::NumberColumn) {
            painter->fillRect(option.rect, FixedCellColor);
            painter->setPen(Qt::black);
            painter->setFont(option.font);
            // The text leaves room at the right for the group mark.
            painter->drawText(option.rect.adjusted(3, 0, -(MarkSize + 6), 0), Qt::AlignLeft | Qt::AlignVCenter, text);
            if (page.IsCountyRow(row)) {
                const QRect mark = MarkRect(option.rect);
                painter->setPen(QColor(0x60, 0x60, 0x60));
                painter->fillRect(mark, Qt::white);
                painter->drawRect(mark);
                // The horizontal stroke is always drawn; a collapsed group also gets the vertical
                // one, giving a plus, while an open group shows a minus.
                painter->drawLine(mark.left() + 2, mark.center().y(), mark.right() - 2, mark.center().y());
                if (!page.GroupOpen(row))
                    painter->drawLine(mark.center().x(), mark.top() + 2, mark.center().x(), mark.bottom() - 2);
            }
            return;
        }

        QBrush brush(Qt::white);
        QFont font = option.font;
        QColor textColor(Qt::black);
        // The defaults stay white and black unless the page recolours the cell; only county rows
        // are changed.
        page.SGEGetCellColor(row, column, brush, font, textColor);
        painter->fillRect(option.rect, brush);

        // The failed check must come first: toInt on FailedText gives 0, so the general branch
        // would draw the cell as 0%.
        if (page.IsProgressCell(column, row) && text == TExportPage::FailedText) {
            const QRect bar = option.rect.adjusted(2, 3, -3, -3);
            painter->fillRect(bar, FailedFillColor);
            painter->setPen(Qt::gray);
            painter->drawRect(bar);
            painter->setPen(Qt::black);
            painter->setFont(option.font);
            painter->drawText(bar, Qt::AlignCenter, text);
            return;
        }
        if (page.IsProgressCell(column, row)) {
            // Text that is not a number reads as 0, and the value is clamped to 0–100; a 100-pixel
            // bar at 37 fills 37 pixels.
            const int value = std::clamp(text.toInt(), 0, 100);
            const QRect bar = option.rect.adjusted(2, 3, -3, -3);
            painter->fillRect(bar, Qt::white);
            painter->fillRect(QRect(bar.left(), bar.top(), bar.width() * value / 100, bar.height()), ProgressFillColor);
            painter->setPen(Qt::gray);
            painter->drawRect(bar);
            painter->setPen(Qt::black);
            painter->setFont(option.font);
            painter->drawText(bar, Qt::AlignCenter, QString::number(value) + "%");
            return;
        }
        painter->setFont(font);
        painter->setPen(textColor);
        // Ordinary cells wrap, since word wrap is on for the table.
        painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
    }

private:
    const TExportPage& page;
};

// A path that keeps its two ends in view: elided in the middle to the
// label's width, whole in the tooltip.
class TElidedPathLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The full path is kept only in the tooltip; Elide reads it back from there.
    void SetPath(const QString& path) {
        setToolTip(path);
        Elide();
    }

protected:
    // The available width changes on resize, so the text is elided again from the full path.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    // A negative contents width is clamped to 0 before it is passed as the elision width.
    void Elide() { setText(fontMetrics().elidedText(toolTip(), Qt::ElideMiddle, std::max(contentsRect().width(), 0))); }
};

}  // namespace

TExportPage::TExportPage(QWidget* parent) : QWidget(parent) {
    InitUiResources();
    setObjectName("ExportShapeTS");
    AdvPanel1 = new QWidget(this);
    AdvPanel1->setObjectName("AdvPanel1");
    AdvPanel1->setFixedHeight(22);
    auto* strip = new QHBoxLayout(AdvPanel1);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    // Each icon button is added to the strip in call order, so the call order sets the buttons'
    // left-to-right order.
    const auto button = [this, strip](const char* name, const char* image, const char* hint) {
        auto* b = new QToolButton(AdvPanel1);
        b->setObjectName(name);
        b->setIcon(QIcon(QString(":/orvex/images/%1.png").arg(image)));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFixedSize(21, 22);
        strip->addWidget(b);
        return b;
    };
    SGEExpandBtn = button("SGEExpandBtn", "expand", "Expand All");
    SGECollapseBtn = button("SGECollapseBtn", "collapse", "Collapse All");
    strip->addSpacing(12);
    // Where the files go, and the buttons to choose another folder and to
    // open it: users look for their files next.
    auto* folderLabel = new TElidedPathLabel(AdvPanel1);
    folderLabel->setObjectName("ExportFolderLabel");
    folderLabel->setTextFormat(Qt::PlainText);
    folderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The Ignored horizontal policy stops a long path from widening the strip, and stretch 1 gives
    // the label all the spare width.
    folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ExportFolderLabel = folderLabel;
    strip->addWidget(ExportFolderLabel, 1);
    const auto textButton = [this, strip](const char* name, const QString& text, const char* hint) {
        auto* b = new QToolButton(AdvPanel1);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setFixedHeight(22);
        strip->addWidget(b);
        return b;
    };
    ExportToBtn = textButton("ExportToBtn", QString::fromUtf8("Export To\u2026"), "Choose the folder exports go to");
    OpenFolderBtn = textButton("OpenFolderBtn", "Open Export Folder", "Show the exported files in the file manager");

    // The designed empty grid: the header and four blank rows.
    SGE = new QTableWidget(DesignedRows, ColumnCount, this);
    SGE->setObjectName("SGE");
    SGE->setHorizontalHeaderLabels(
        {"#", "State Name", "State FIPS", "County Name", "County FIPS", "Layer", "Progress", "", "File Name"});
    SGE->verticalHeader()->hide();
    SGE->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SGE->verticalHeader()->setDefaultSectionSize(RowHeight);
    QHeaderView* header = SGE->horizontalHeader();
    header->setFixedHeight(HeaderHeight);
    header->setFont(MakePixelFont("Tahoma", 11, true));
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    header->setStyleSheet(QString("QHeaderView::section { background-color: %1; border: none;"
                                  " border-right: 1px solid %2; border-bottom: 1px solid %2; padding: 0px 2px; }")
                              .arg(HeaderColor.name(), GridLineColor.name()));
    SGE->setColumnWidth(NumberColumn, 44);
    // The key column is only read and written, never looked at.
    SGE->setColumnHidden(KeyColumn, true);
    // The grid is display only: no editing, selection or keyboard focus.
    SGE->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGE->setSelectionMode(QAbstractItemView::NoSelection);
    SGE->setFocusPolicy(Qt::NoFocus);
    SGE->setWordWrap(true);
    SGE->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SGE->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SGE->setStyleSheet(QString("QTableWidget { gridline-color: %1; }").arg(GridLineColor.name()));
    SGE->setItemDelegate(new TExportGridDelegate(*this));
    // Clicks in the number column toggle a group; ToggleGroup does nothing unless the row is a
    // county head.
    connect(SGE, &QTableWidget::cellClicked, this, [this](int tableRow, int column) {
        if (column == NumberColumn) ToggleGroup(tableRow + 1);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(AdvPanel1);
    layout->addWidget(SGE, 1);
}

// Row 0 reads the header label; any other row reads its item, with an empty string where no item
// exists.
QString TExportPage::Cells(int column, int row) const {
    if (row == 0) {
        const QTableWidgetItem* item = SGE->horizontalHeaderItem(column);
        return item ? item->text() : QString();
    }
    const QTableWidgetItem* item = SGE->item(row - 1, column);
    return item ? item->text() : QString();
}

// The header is never a progress cell; a body cell is one only if DrawExportGrid marked it with
// ProgressRole.
bool TExportPage::IsProgressCell(int column, int row) const {
    if (row <= 0) return false;
    const QTableWidgetItem* item = SGE->item(row - 1, column);
    return item && item->data(ProgressRole).toBool();
}

// A linear search over the groups; a row that heads no group counts as closed.
bool TExportPage::GroupOpen(int row) const {
    for (const TRowGroup& group : groups)
        if (group.Head == row) return group.Open;
    return false;
}

// Items are created on first write, so cells never written keep no item.
void TExportPage::SetCell(int column, int row, const QString& text) {
    QTableWidgetItem* item = SGE->item(row - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        SGE->setItem(row - 1, column, item);
    }
    item->setText(text);
}

// Only layers up to LastLayerIndex with Show set get rows, in index order.
void TExportPage::DrawExportGrid(const TSelectorTree& tree) {
    std::vector<const TLayerData*> shown;
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[static_cast<std::size_t>(i)].Show) shown.push_back(&Layers[static_cast<std::size_t>(i)]);
    groups.clear();
    rowOfKey.clear();
    // Clearing started keeps a layer begun before this rebuild from writing into the new rows.
    started = {};
    // With no layers shown, groups and keys stay empty, so later StartLayer calls find nothing to
    // update.
    if (shown.empty()) {
        // The header and one blank row.
        SGE->setRowCount(0);
        SGE->setRowCount(1);
        return;
    }

    // The wait cursor and the disabled updates are both undone by the guard on every exit from
    // here on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SGE->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] {
        SGE->setUpdatesEnabled(true);
        QApplication::restoreOverrideCursor();
    });

    // Ticked counties in tree order; a county's state is its parent node.
    std::vector<const TSelectorNode*> counties;
    tree.Walk([&counties](const TSelectorNode& node) {
        if (node.StateIndex == StateTicked) counties.push_back(&node);
    });
    // Each county takes one head row plus one row per layer: 2 counties and 3 layers give a span
    // of 4 and 2*4+1 = 9 rows, the last one blank.
    const int span = static_cast<int>(shown.size()) + 1;
    // Dropping every row also drops the cells, bars and hidden rows of the last build.
    SGE->setRowCount(0);
    SGE->setRowCount(static_cast<int>(counties.size()) * span + 1);

    int row = 1;
    for (const TSelectorNode* county : counties) {
        // A county without a parent node gets an empty state name, which also goes into its keys.
        const QString stateName = county->Parent() ? DecodeDataText(county->Parent()->Text(LabelTLC)) : QString();
        const QString countyName = DecodeDataText(county->Text(LabelTLC));
        SetCell(NumberColumn, row, QString::number(row));
        SetCell(StateNameColumn, row, stateName);
        SetCell(StateFIPSColumn, row, DecodeDataText(county->Text(StateNumTLC)));
        SetCell(CountyNameColumn, row, countyName);
        SetCell(CountyFIPSColumn, row, DecodeDataText(county->Text(CountyNumTLC)));
        // Each group starts open and covers its head row and the layer rows below it.
        groups.push_back({row, span, true});
        ++row;
        for (const TLayerData* layer : shown) {
            const QString longName = FromUtf8(layer->LongName);
            SetCell(LayerColumn, row, longName);
            SetCell(ProgressColumn, row, "0");
            // SetCell has just created this item, so the item exists when the progress marker is
            // set on it.
            SGE->item(row - 1, ProgressColumn)->setData(ProgressRole, true);
            const QString key = stateName + "@" + countyName + "@" + longName;
            SetCell(KeyColumn, row, key);
            // When two rows share a key, only the first is kept, so progress never reaches the
            // later one.
            if (!rowOfKey.contains(key)) rowOfKey.insert(key, row);
            ++row;
        }
    }
    SGE->setColumnHidden(KeyColumn, true);

    // The fixed column keeps its designed width unless the row numbers need more.
    const QFontMetrics metrics(SGE->font());
    // After the loop, row is one past the last used row, so its number is measured: with 8 rows,
    // "9". The width is at least 44.
    SGE->setColumnWidth(NumberColumn, std::max(44, metrics.horizontalAdvance(QString::number(row)) + MarkSize + 14));
    // Starting at StateNameColumn leaves the number column as set just above, and the hidden key
    // column is skipped.
    for (int column = StateNameColumn; column < ColumnCount; ++column)
        if (!SGE->isColumnHidden(column)) SGE->setColumnWidth(column, WidestCell(column) + 4);
    // The measured width is kept as the baseline that SetFileName compares new names against.
    fileNameWidth = WidestCell(FileNameColumn);
}

// Only body rows that head a county, outside the number column, get the grey fill, white text and
// bold font.
void TExportPage::SGEGetCellColor(int row, int column, QBrush& brush, QFont& font, QColor& textColor) const {
    if (row > 0 && column > 0 && IsCountyRow(row)) {
        brush = QBrush(CountyRowColor);
        textColor = Qt::white;
        font.setBold(true);
    }
}

int TExportPage::WidestCell(int column) const {
    const QFontMetrics headerMetrics(SGE->horizontalHeader()->font());
    // The header text, in the header's font, sets the minimum width.
    int widest = headerMetrics.horizontalAdvance(Cells(column, 0)) + CellPadding;
    for (int row = 1; row < RowCount(); ++row) {
        QString text = Cells(column, row);
        // The "%" is added because the delegate draws progress as "N%".
        if (IsProgressCell(column, row)) text += "%";
        if (text.isEmpty()) continue;
        QBrush brush;
        QFont font = SGE->font();
        QColor color;
        // The cell's own font is used for measuring, so bold county-row text gets its full width.
        SGEGetCellColor(row, column, brush, font, color);
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(text) + CellPadding);
    }
    return widest;
}

void TExportPage::ShowExportFolder(const QString& folder) {
    // The cast holds because the constructor creates ExportFolderLabel as a TElidedPathLabel.
    static_cast<TElidedPathLabel*>(ExportFolderLabel)->SetPath(folder);
}

// The extra 4 pixels match the margin DrawExportGrid adds to every other column.
void TExportPage::FitFileNameColumn() { SGE->setColumnWidth(FileNameColumn, fileNameWidth + 4); }

void TExportPage::SetFileName(int row, const QString& name) {
    SetCell(FileNameColumn, row, name);
    // Names only grow the column during a run: measure the new one alone.
    const int width = QFontMetrics(SGE->font()).horizontalAdvance(name) + CellPadding;
    // Shorter names never shrink the column, so it only grows until ResetProgress.
    if (width <= fileNameWidth) return;
    fileNameWidth = width;
    FitFileNameColumn();
}

void TExportPage::ResetProgress() {
    started = {};
    // Every keyed row goes back to 0% with no file name, and the file name column shrinks back to
    // its header's width.
    for (const int row : std::as_const(rowOfKey)) {
        SetCell(ProgressColumn, row, "0");
        SetCell(FileNameColumn, row, {});
    }
    const QFontMetrics headerMetrics(SGE->horizontalHeader()->font());
    fileNameWidth = headerMetrics.horizontalAdvance(Cells(FileNameColumn, 0)) + CellPadding;
    FitFileNameColumn();
}

void TExportPage::StartLayer(const std::string& stateName, const std::string& stateFIPS, const std::string& countyName,
                             const std::string& countyFIPS, const std::string& abrev) {
    // The key is built the same way as in DrawExportGrid; it only matches if the decoded tree
    // texts equal these names and the abbreviation maps to the same long name.
    const QString key = FromUtf8(stateName) + "@" + FromUtf8(countyName) + "@" + FromUtf8(LayerAbrevToLongName(abrev));
    // Collapsed rows count too: progress reaches them all the same.
    const auto found = rowOfKey.constFind(key);
    // For an unknown layer, started is cleared so that the following FinishLayer or FailLayer does
    // nothing.
    if (found == rowOfKey.cend()) {
        started = {};
        return;
    }
    started = {*found, FromUtf8(BuildShapeFileName(stateName, stateFIPS, countyName, countyFIPS, abrev))};
}

void TExportPage::FinishLayer() {
    // Row 0 means no layer is started, since body rows start at 1.
    if (started.Row == 0) return;
    SetCell(ProgressColumn, started.Row, "100");
    SetFileName(started.Row, started.FileName);
    started = {};
}

void TExportPage::FailLayer() {
    if (started.Row == 0) return;
    // The delegate paints FailedText as a red bar instead of a percentage.
    SetCell(ProgressColumn, started.Row, FailedText);
    SetCell(FileNameColumn, started.Row, {});
    started = {};
}

void TExportPage::ForgetLayer() { started = {}; }

// The rows after the head, up to Head+Span-1, are shown or hidden: head 1 with span 4 covers page
// rows 2–4, which are table rows 1–3.
void TExportPage::ShowGroup(TRowGroup& group, bool open) {
    group.Open = open;
    for (int row = group.Head + 1; row < group.Head + group.Span; ++row) SGE->setRowHidden(row - 1, !open);
    // The viewport is repainted so the head's plus or minus mark follows the new state.
    SGE->viewport()->update();
}

void TExportPage::ExpandAll() {
    for (TRowGroup& group : groups) ShowGroup(group, true);
}

void TExportPage::CollapseAll() {
    for (TRowGroup& group : groups) ShowGroup(group, false);
}

void TExportPage::ToggleGroup(int row) {
    // Only the group whose head is this row changes; for any other row, nothing happens.
    for (TRowGroup& group : groups)
        if (group.Head == row) ShowGroup(group, !group.Open);
}

}  // namespace Orvex
