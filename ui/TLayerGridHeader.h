#pragma once

#include <QHeaderView>

namespace Orvex {

// The header row of the layer grid: sections 0 to 3 on #8FBC8F in white
// bold Arial 8 pt, 22 px high, with sections 3 and 4 merged into one cell
// captioned "Color".
class TLayerGridHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TLayerGridHeader(QWidget* parent = nullptr);

    static constexpr int MergedFirst = 3;
    static constexpr int MergedLast = 4;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

}  // namespace Orvex
