#include "map/canvas/TLabelImage.h"

#include <QPainter>

namespace Orvex {

namespace {

QFont LabelFont() {
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

constexpr QRgb TextColor = 0xFF202020;
constexpr QRgb HaloColor = 0xFFFFFFFF;

}  // namespace

TLabelImage::TLabelImage() : font(LabelFont()), metrics(font) {}

void TLabelImage::Draw(std::span<TLabelLayer* const> layers, const TViewTransform& view, double pixelRatio) {
    placed.clear();
    if (!layers.empty()) {
        const TLabelMetrics sizes{
            [this](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); },
            metrics.height()};
        placed = PlaceLabels(layers, view, sizes);
        ++placements;
    }
    // A view without labels keeps no image to paint.
    if (placed.empty()) {
        image = QImage();
        return;
    }
    const QSize size(static_cast<int>(std::lround(view.Width * pixelRatio)),
                     static_cast<int>(std::lround(view.Height * pixelRatio)));
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    // The halo is the text drawn in the halo colour one pixel off in every
    // direction: glyphs come from the font cache, where stroking outlines
    // of every text would cost far more than the map's own drawing.
    painter.setPen(QColor::fromRgba(HaloColor));
    for (const TPlacedLabel& label : placed) {
        const QString text = QString::fromStdString(layers[static_cast<std::size_t>(label.Layer)]->Name(label.Shape));
        const QPointF baseline(label.Left, label.Top + metrics.ascent());
        for (const int dx : {-1, 0, 1})
            for (const int dy : {-1, 0, 1})
                if (dx != 0 || dy != 0) painter.drawText(baseline + QPointF(dx, dy), text);
    }
    painter.setPen(QColor::fromRgba(TextColor));
    for (const TPlacedLabel& label : placed)
        painter.drawText(QPointF(label.Left, label.Top + metrics.ascent()),
                         QString::fromStdString(layers[static_cast<std::size_t>(label.Layer)]->Name(label.Shape)));
}

}  // namespace Orvex
