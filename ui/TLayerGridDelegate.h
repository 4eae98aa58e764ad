#pragma once

#include <QStyledItemDelegate>

namespace Orvex {

// Draws and handles the special cells of the layer grid: the flat
// expand/collapse glyph of a category row (column 0), the centred Show check
// box (column 2) and the 14 x 14 "C" button (column 4). No cell is drawn as
// selected and no focus rectangle is drawn.
class TLayerGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TLayerGridDelegate(QObject* parent = nullptr);

    // Where the check box and the button lie in their cells.
    [[nodiscard]] static QRect CheckBoxRect(const QRect& cell);
    [[nodiscard]] static QRect ButtonRect(const QRect& cell);
    [[nodiscard]] static QRect GlyphRect(const QRect& cell);

    // Tells the painter whether a category row is expanded.
    std::function<bool(int row)> IsExpanded;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // The "C" button of a row was clicked.
    void ButtonClick(int column, int row);
    // The glyph of a category row was clicked.
    void GlyphClick(int row);
};

}  // namespace Orvex
