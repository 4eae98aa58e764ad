#pragma once

#include <QIcon>
#include <QStyledItemDelegate>
#include <array>

namespace Orvex {

// Paints a selector node: its tick image (the state image: empty box, blue
// tick, red tick, flag), its node image (a triangle, or a red arrow on the
// current node) and its label in the font the model gives, with the
// highlighted row in #778899 and white text whether or not the tree has focus.
class TSelectorTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TSelectorTreeDelegate(QObject* parent = nullptr);

    // Where the tick image lies in a cell.
    [[nodiscard]] static QRect StateImageRect(const QRect& cell);
    [[nodiscard]] static QRect NodeImageRect(const QRect& cell);

    static constexpr int ImageSize = 16;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::array<QIcon, 4> checkBoxImages;     // CheckBoxImages
    std::array<QIcon, 2> brlTreeStateImage;  // BrlTreeStateImage
};

}  // namespace Orvex
