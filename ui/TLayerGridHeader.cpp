/*
 * Paints the layer grid's fixed, unclickable header; sections MergedFirst and MergedLast are drawn
 * as one cell carrying section MergedFirst's caption.
 */
#include "ui/TLayerGridHeader.h"

#include <QPainter>

#include "ui/UiSupport.h"

namespace Orvex {

TLayerGridHeader::TLayerGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setObjectName("SGHeader");
    setFixedHeight(22);
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(1);
}

void TLayerGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QRect cell = rect;
    int captionSection = logicalIndex;
    // Relies on section 4 lying directly right of section 3, since the merged rect starts at
    // section 3 and spans both widths.
    if (logicalIndex == MergedFirst || logicalIndex == MergedLast) {
        // Both halves paint the whole merged cell, so that an update of either half is complete.
        cell = QRect(sectionViewportPosition(MergedFirst), rect.top(),
                     sectionSize(MergedFirst) + sectionSize(MergedLast), rect.height());
        captionSection = MergedFirst;
    }
    painter->save();
    // Clipping to the section being repainted keeps the whole-cell drawing from spilling into the
    // other half when only one half updates.
    painter->setClipRect(rect);
    painter->fillRect(cell, QColor(0x8F, 0xBC, 0x8F));
    painter->setPen(Qt::black);
    // Right and bottom borders only; a merged cell gets no line between its halves, as its right
    // edge is section 4's.
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->setPen(Qt::white);
    painter->setFont(MakeFont("Arial", 8, true));
    painter->drawText(cell, Qt::AlignCenter,
                      model() ? model()->headerData(captionSection, Qt::Horizontal).toString() : QString());
    painter->restore();
}

}  // namespace Orvex
