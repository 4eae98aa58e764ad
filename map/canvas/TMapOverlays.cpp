/*
 * Paints the scale bar and the legend over the map in widget pixels. Paint saves the painter, uses
 * a font of at least 9 points, turns antialiasing off, draws each overlay that is shown and has
 * something to show, then restores the painter. The scale bar sits bottom-left with a metric row
 * above an imperial row; the legend sits top-right with one swatch and caption per row. Both are
 * sized from the font's metrics inside a framed, translucent white box.
 */
#include "map/canvas/TMapOverlays.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "map/canvas/TScaleBar.h"

namespace Orvex {

namespace {

// Distance of an overlay from the widget's edges, and of its content from its box.
constexpr int Margin = 8;
constexpr int Padding = 6;
constexpr int SwatchWidth = 22;
constexpr int SwatchHeight = 12;
constexpr int Gap = 6;
// Captions longer than this are cut with an ellipsis.
constexpr int MaxCaptionWidth = 260;
constexpr int TickHeight = 6;
const QColor Backdrop(255, 255, 255, 210);
const QColor Frame(128, 128, 128);

// Red is the low byte, green the next and blue the third, and the colour is opaque; e.g. 0x0000FF
// gives pure red.
QColor ToQColor(TMapColor color) { return QColor(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF); }

QFont OverlayFont(const QPainter& painter) {
    QFont font = painter.font();
    // Only this copy changes: a font under 9 points is raised to 9, a larger one keeps its size.
    font.setPointSize(std::max(font.pointSize(), 9));
    return font;
}

void PaintBackdrop(QPainter& painter, const QRect& box) {
    painter.setPen(Frame);
    painter.setBrush(Backdrop);
    // Shrinking by one pixel right and bottom keeps the drawn outline inside box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
}

void PaintSwatch(QPainter& painter, const TLegendRow& row, const QRect& swatch) {
    switch (row.Kind) {
        case TShapeKind::Polygon:
            painter.setPen(ToQColor(row.Line));
            painter.setBrush(ToQColor(row.Fill));
            painter.drawRect(swatch.adjusted(0, 0, -1, -1));
            break;
        case TShapeKind::Line:
            painter.setPen(QPen(ToQColor(row.Line), 2));
            painter.drawLine(swatch.left(), swatch.center().y(), swatch.right(), swatch.center().y());
            break;
        case TShapeKind::Point:
            painter.setPen(Qt::NoPen);
            painter.setBrush(ToQColor(row.Point));
            painter.drawEllipse(swatch.center(), 4, 4);
            break;
    }
}

}  // namespace

void TMapOverlays::Paint(QPainter& painter, const TViewTransform& view) const {
    painter.save();
    painter.setFont(OverlayFont(painter));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (scaleBarShown && mapDrawn) PaintScaleBar(painter, view);
    // An empty legend paints nothing, not even its box.
    if (legendShown && !legendRows.empty()) PaintLegend(painter, view);
    painter.restore();
}

void TMapOverlays::PaintScaleBar(QPainter& painter, const TViewTransform& view) const {
    const auto metric = ScaleBarFor(view, TScaleUnits::Metric);
    const auto imperial = ScaleBarFor(view, TScaleUnits::Imperial);
    // If either unit gives no bar for this view, neither is drawn, so both rows always appear
    // together.
    if (!metric || !imperial) return;
    const QFontMetrics metrics(painter.font());
    const int rowHeight = std::max(metrics.height(), TickHeight + 4);
    const TScaleBarLength* bars[] = {&*metric, &*imperial};
    int widest = 0, longestLabel = 0;
    for (const TScaleBarLength* bar : bars) {
        // The widest bar fixes where both labels start, so they line up in one column.
        widest = std::max(widest, static_cast<int>(std::lround(bar->Pixels)));
        longestLabel = std::max(longestLabel, metrics.horizontalAdvance(QString::fromStdString(bar->Label)));
    }
    // Anchored Margin from the left and bottom: with rowHeight 16 and height 600, the top is 600 -
    // 8 - 12 - 32 = 548 and the box is 44 tall.
    const QRect box(Margin, view.Height - Margin - 2 * Padding - 2 * rowHeight,
                    2 * Padding + widest + Gap + longestLabel, 2 * Padding + 2 * rowHeight);
    PaintBackdrop(painter, box);
    int top = box.top() + Padding;
    for (const TScaleBarLength* bar : bars) {
        const int left = box.left() + Padding;
        const int right = left + static_cast<int>(std::lround(bar->Pixels));
        // The baseline is half a tick below the row's middle, so the ticks rising from it centre
        // on the row.
        const int base = top + rowHeight / 2 + TickHeight / 2;
        // Flat caps keep the 2-pixel bar from reaching past its end ticks.
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(left, base, right, base);
        painter.drawLine(left, base - TickHeight, left, base);
        painter.drawLine(right, base - TickHeight, right, base);
        painter.setPen(Qt::black);
        painter.drawText(QRect(left + widest + Gap, top, longestLabel, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(bar->Label));
        top += rowHeight;
    }
}

void TMapOverlays::PaintLegend(QPainter& painter, const TViewTransform& view) const {
    const QFontMetrics metrics(painter.font());
    // Each row is at least as tall as the swatch, plus 4 pixels of spacing.
    const int rowHeight = std::max(metrics.height(), SwatchHeight) + 4;
    std::vector<QString> captions;
    int textWidth = 0;
    for (const TLegendRow& row : legendRows) {
        // Captions are cut first, so the box is only as wide as the widest cut caption.
        captions.push_back(metrics.elidedText(QString::fromStdString(row.Caption), Qt::ElideRight, MaxCaptionWidth));
        textWidth = std::max(textWidth, metrics.horizontalAdvance(captions.back()));
    }
    const int width = 2 * Padding + SwatchWidth + Gap + textWidth;
    const int height = 2 * Padding + rowHeight * static_cast<int>(legendRows.size());
    // Anchored Margin from the top and right: with width 600 and a box 150 wide, the left edge is
    // at 442.
    const QRect box(view.Width - Margin - width, Margin, width, height);
    PaintBackdrop(painter, box);
    int top = box.top() + Padding;
    for (std::size_t i = 0; i < legendRows.size(); ++i) {
        // The swatch is centred vertically in its row.
        const QRect swatch(box.left() + Padding, top + (rowHeight - SwatchHeight) / 2, SwatchWidth, SwatchHeight);
        PaintSwatch(painter, legendRows[i], swatch);
        painter.setPen(Qt::black);
        // QRect::right() is the swatch's last pixel, so the text starts Gap pixels after it.
        painter.drawText(QRect(swatch.right() + 1 + Gap, top, textWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         captions[i]);
        top += rowHeight;
    }
}

}  // namespace Orvex
