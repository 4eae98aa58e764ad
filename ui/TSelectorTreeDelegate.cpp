/*
 * Paints each selector tree row itself. Selection adds a highlight fill, the model's
 * StateIndexRole picks the tick icon, and ImageIndexRole or SelectedIndexRole picks the node icon.
 * The display text follows in the model's font. StateImageRect and NodeImageRect are static and
 * work from the cell rectangle alone; paint uses them for both icons, and sizeHint sets aside room
 * for two icons.
 */
#include "ui/TSelectorTreeDelegate.h"

#include <QPainter>

#include "ui/TSelectorTreeModel.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

const QColor HighlightColor(0x77, 0x88, 0x99);

}  // namespace

TSelectorTreeDelegate::TSelectorTreeDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    // The UI resources are registered before any icon is loaded from the ":/orvex" paths.
    InitUiResources();
    // As icons, which take the @2x pictures on a screen of twice the density.
    for (int i = 0; i < 4; ++i) checkBoxImages[i] = QIcon(QString(":/orvex/images/tick%1.png").arg(i));
    for (int i = 0; i < 2; ++i) brlTreeStateImage[i] = QIcon(QString(":/orvex/images/node%1.png").arg(i));
}

QRect TSelectorTreeDelegate::StateImageRect(const QRect& cell) {
    // The tick icon sits 1 px in from the left and is centred vertically: a cell with top 20 and
    // height 20 puts the icon's top at 22.
    return QRect(cell.left() + 1, cell.top() + (cell.height() - ImageSize) / 2, ImageSize, ImageSize);
}

QRect TSelectorTreeDelegate::NodeImageRect(const QRect& cell) {
    return StateImageRect(cell).translated(ImageSize + 1, 0);
}

void TSelectorTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // The fill depends only on selection, so a selected row keeps it whether or not the view has
    // focus.
    if (selected) painter->fillRect(option.rect, HighlightColor);

    const int tick = index.data(TSelectorTreeModel::StateIndexRole).toInt();
    // An index outside 0..3, such as -1, draws no tick.
    if (tick >= 0 && tick < static_cast<int>(checkBoxImages.size()))
        checkBoxImages[static_cast<std::size_t>(tick)].paint(painter, StateImageRect(option.rect));

    // The current node shows its selected-image index, the others their image index.
    const bool current = option.state & QStyle::State_HasFocus || selected;
    const int image =
        index.data(current ? TSelectorTreeModel::SelectedIndexRole : TSelectorTreeModel::ImageIndexRole).toInt();
    if (image >= 0 && image < static_cast<int>(brlTreeStateImage.size()))
        brlTreeStateImage[static_cast<std::size_t>(image)].paint(painter, NodeImageRect(option.rect));

    // The text starts 3 px right of the node icon: the left edge moves by the icon's right edge +
    // 3 - the cell's left edge.
    const QRect text = option.rect.adjusted(NodeImageRect(option.rect).right() + 3 - option.rect.left(), 0, 0, 0);
    painter->setFont(index.data(Qt::FontRole).value<QFont>());
    painter->setPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize TSelectorTreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QFontMetrics metrics(index.data(Qt::FontRole).value<QFont>());
    // Two icons, 6 px of gaps, the text advance and 4 px to spare. The height fits the taller of
    // an icon + 2 and a text line + 2.
    const int width = 2 * ImageSize + 6 + metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4;
    return QSize(width, std::max(ImageSize + 2, metrics.height() + 2));
}

}  // namespace Orvex
