/*
 * Holds the layer grid's rows in a flat vector built from the catalogue (Layers and
 * LayerCategories) and answers the view's data queries role by role. Category rows carry only a
 * caption on grey; layer rows carry a name, check box, colour cell and hidden index. The Set
 * methods change only the grid's copy of a row and repaint that row. setData routes a box toggle
 * through SetChecked before raising CheckBoxClick.
 */
#include "ui/TLayerGridModel.h"

#include <QBrush>
#include <QFont>

#include "ui/UiSupport.h"

namespace Orvex {

TLayerGridModel::TLayerGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void TLayerGridModel::InitializeRows() {
    // A full reset makes views drop old indices, as the row list is rebuilt.
    beginResetModel();
    rows.clear();
    // Any other edition leaves zero rows, so the view shows only its header.
    if (EditionCode == "06FE") {
        const TLayerCategory* categories = LayerCategories();
        for (int c = 0; c < CategoryCount; ++c) {
            // Every category but the last, "Non-Visible Data", holds drawable layers with colours.
            const bool hasColor = c != CategoryCount - 1;
            // Field order follows TRow: a category row with CategoryIndex c, LayerIndex -1 and
            // everything else off.
            rows.push_back({true, c, -1, false, false, false, 0});
            // First..Last is inclusive: First 10, Last 12 adds three layer rows right after the
            // category row.
            for (int i = categories[c].First; i <= categories[c].Last; ++i) {
                const TLayerData& layer = Layers[static_cast<std::size_t>(i)];
                // Checked and Bold both start from layer.Show, so a shown layer starts ticked with
                // its name in bold blue.
                rows.push_back({false, c, i, hasColor, layer.Show, layer.Show, layer.Color});
            }
        }
    }
    endResetModel();
}

// Linear scan returning the first match; its cost grows with the row count.
int TLayerGridModel::RowOfLayer(int layerIndex) const {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].LayerIndex == layerIndex) return static_cast<int>(r);
    return -1;
}

// Reads the displayed text rather than rows; a category row or an out-of-range row gives no
// number, so toInt fails and -1 is returned.
int TLayerGridModel::IndexInRow(int row) const {
    const QString text = data(index(row, IndexColumn)).toString();
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : -1;
}

// The whole row is announced because one flag touches several roles, e.g. Bold changes font and
// colour of the name.
void TLayerGridModel::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); }

void TLayerGridModel::SetChecked(int row, bool checked) {
    // at() throws std::out_of_range for a bad row.
    rows.at(static_cast<std::size_t>(row)).Checked = checked;
    RowChanged(row);
}

void TLayerGridModel::SetNameBold(int row, bool bold) {
    rows.at(static_cast<std::size_t>(row)).Bold = bold;
    RowChanged(row);
}

void TLayerGridModel::SetCellColor(int row, TColor color) {
    rows.at(static_cast<std::size_t>(row)).Color = color;
    RowChanged(row);
}

int TLayerGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int TLayerGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TLayerGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount()) return {};
    const TRow& row = Row(index.row());
    const int column = index.column();
    if (row.Category) {
        const TLayerCategory& category = LayerCategories()[row.CategoryIndex];
        if (role == Qt::DisplayRole && column == NameColumn) return QString::fromUtf8(category.Name);
        // Columns 1 to 4 get grey; column 0 is painted by the delegate.
        if (role == Qt::BackgroundRole && column >= NameColumn && column <= ButtonColumn)
            return QBrush(QColor(0xC0, 0xC0, 0xC0));
        if (role == Qt::FontRole) return MakeFont("Small Fonts", 7, true);
        return {};
    }
    // LayerIndex is never -1 here, since only category rows carry -1.
    const TLayerData& layer = Layers[static_cast<std::size_t>(row.LayerIndex)];
    switch (role) {
        case Qt::DisplayRole:
            if (column == NameColumn) return QString::fromStdString(layer.LongName);
            if (column == ButtonColumn && row.HasColor) return QStringLiteral("C");
            if (column == IndexColumn) return QString::number(row.LayerIndex);
            return {};
        case Qt::ToolTipRole:
            if (column == ButtonColumn && row.HasColor)
                return QString::fromUtf8("Choose the colour of %1\u2026").arg(QString::fromStdString(layer.LongName));
            return {};
        case Qt::CheckStateRole:
            if (column == ShowColumn) return row.Checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::BackgroundRole:
            // Rows without colour get no background in column 3 and are left to the view's
            // default.
            if (column == ColorColumn && row.HasColor) return QBrush(ToQColor(row.Color));
            if (column <= NameColumn) return QBrush(Qt::white);
            return {};
        case Qt::FontRole:
            // Every column gets the same font; only the name column turns bold.
            return MakeFont("Small Fonts", 7, column == NameColumn && row.Bold);
        case Qt::ForegroundRole:
            if (column == NameColumn) return QBrush(row.Bold ? QColor(0, 0, 0xFF) : QColor(Qt::black));
            return {};
        case Qt::TextAlignmentRole:
            // Columns 2 and beyond are centred, the others left-aligned.
            return column >= ShowColumn ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant TLayerGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        // Column 3's caption covers the merged colour and button header cell; 4 and 5 stay blank.
        static const char* const captions[ColumnCount] = {"", "Layer", "Show", "Color", "", ""};
        return section >= 0 && section < ColumnCount ? QString(captions[section]) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags TLayerGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // No cell is selectable or editable; only the Show box of a layer row can be checked.
    if (!Row(index.row()).Category && index.column() == ShowColumn) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool TLayerGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ShowColumn) return false;
    if (Row(index.row()).Category) return false;
    // Any value other than Qt::Checked, including Qt::PartiallyChecked, unchecks.
    const bool checked = value.toInt() == Qt::Checked;
    SetChecked(index.row(), checked);
    // Only setData emits this; SetChecked called directly changes the box silently.
    emit CheckBoxClick(index.column(), index.row(), checked);
    return true;
}

}  // namespace Orvex
