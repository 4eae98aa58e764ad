/*
 * Paints and handles clicks for the layer grid's special cells, asking TLayerGridModel whether
 * each row is a category row. paint draws the glyph, check box and "C" button itself and hands
 * every other cell to the base delegate with selection and focus cleared. editorEvent reacts to
 * left-button releases: it emits GlyphClick or ButtonClick, or toggles the box through the model's
 * setData. The static rect helpers serve both painting and hit testing, so a click counts only
 * where the control is drawn.
 */
#include "ui/TLayerGridDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/TLayerGridModel.h"

namespace Orvex {

namespace {

// False for any model that is not a TLayerGridModel, so all its cells are treated as layer cells;
// Row uses at() and throws on a row outside the model.
bool IsCategory(const QModelIndex& index) {
    const auto* model = qobject_cast<const TLayerGridModel*>(index.model());
    return model && model->Row(index.row()).Category;
}

// The button depends only on the row's HasColor flag; layer rows without it get the base painting
// and ignore clicks.
bool HasButton(const QModelIndex& index) {
    const auto* model = qobject_cast<const TLayerGridModel*>(index.model());
    return model && !model->Row(index.row()).Category && model->Row(index.row()).HasColor;
}

}  // namespace

TLayerGridDelegate::TLayerGridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Centres a fixed 13 x 13 square: in a 20 x 18 cell at (0,0) the centre is (9,8), so the box spans
// (3,2) to (15,14).
QRect TLayerGridDelegate::CheckBoxRect(const QRect& cell) {
    const QSize size(13, 13);
    return QRect(cell.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

// Same centring with half of 14, so the button starts 7 px left of and above the cell centre.
QRect TLayerGridDelegate::ButtonRect(const QRect& cell) {
    const QSize size(14, 14);
    return QRect(cell.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

QRect TLayerGridDelegate::GlyphRect(const QRect& cell) {
    const QSize size(9, 9);
    return QRect(cell.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

void TLayerGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Clearing these flags keeps any cell from being drawn highlighted or with a focus frame; the
    // hand-drawn cells below build their own state anyway.
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const int column = index.column();
    const bool category = IsCategory(index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();

    if (column == TLayerGridModel::GlyphColumn) {
        // The glyph cell is filled completely and the base paint is skipped, so layer rows show a
        // blank white cell there.
        painter->fillRect(option.rect, category ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
        if (category) {
            // A flat glyph: a square with - when expanded, + when collapsed.
            const QRect glyph = GlyphRect(option.rect);
            painter->save();
            painter->setPen(QColor(0x60, 0x60, 0x60));
            painter->drawRect(glyph);
            const int midY = glyph.center().y(), midX = glyph.center().x();
            painter->drawLine(glyph.left() + 2, midY, glyph.right() - 2, midY);
            // An unset IsExpanded skips the vertical stroke, so every glyph then reads as expanded
            // (-).
            if (IsExpanded && !IsExpanded(index.row()))
                painter->drawLine(midX, glyph.top() + 2, midX, glyph.bottom() - 2);
            painter->restore();
        }
        return;
    }
    // Category rows fall through to the base paint here and get the model's grey background.
    if (column == TLayerGridModel::ShowColumn && !category) {
        painter->fillRect(option.rect, Qt::white);
        QStyleOptionButton box;
        box.rect = CheckBoxRect(option.rect);
        box.state = QStyle::State_Enabled |
                    (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
        return;
    }
    if (column == TLayerGridModel::ButtonColumn && !category) {
        // A layer row without colour is painted like an ordinary cell.
        if (!HasButton(index)) {
            QStyledItemDelegate::paint(painter, plain, index);
            return;
        }
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.text = QStringLiteral("C");
        button.fontMetrics = painter->fontMetrics();
        painter->save();
        QFont font = painter->font();
        font.setPixelSize(9);
        painter->setFont(font);
        // Only the bevel comes from the style; the caption is drawn separately in the 9 px font so
        // it fits the 14 px button.
        style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, option.widget);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(button.rect, Qt::AlignCenter, button.text);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, plain, index);
}

bool TLayerGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    // Returning false for presses and other events leaves them to the view; returning true
    // consumes the release.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint point = mouse->position().toPoint();
    const bool category = IsCategory(index);
    switch (index.column()) {
        case TLayerGridModel::GlyphColumn:
            if (category) {
                // Any release inside a category row's glyph cell counts, not just the 9 x 9
                // square.
                emit GlyphClick(index.row());
                return true;
            }
            return false;
        case TLayerGridModel::ShowColumn:
            // The hit area is the box grown by 2 px on each side (17 x 17), so a slightly missed
            // click still toggles.
            if (category || !CheckBoxRect(option.rect).adjusted(-2, -2, 2, 2).contains(point)) return false;
            // Toggling goes through the model so its row state changes and it raises
            // CheckBoxClick; the current state is read back from the model.
            model->setData(index, index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                           Qt::CheckStateRole);
            return true;
        case TLayerGridModel::ButtonColumn:
            if (!HasButton(index) || !ButtonRect(option.rect).contains(point)) return false;
            emit ButtonClick(index.column(), index.row());
            return true;
        default:
            return false;
    }
}

}  // namespace Orvex
