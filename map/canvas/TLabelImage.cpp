#include "map/canvas/TLabelImage.h"

#include <QPainter>
#include <QPainterPath>

namespace Orvex {

namespace {

QFont LabelFont() {
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

constexpr QRgb TextColor = 0xFF202020;
constexpr QRgb HaloColor = 0xE0FFFFFF;
constexpr double HaloWidth = 3;

}  // namespace

TLabelImage::TLabelImage() : font(LabelFont()), metrics(font) {}

void TLabelImage::Draw(std::span<TLabelLayer* const> layers, const TViewTransform& view) {
    placed.clear();
    if (layers.empty()) {
        image = QImage();
        return;
    }
    const TLabelMetrics sizes{
        [this](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); },
        metrics.height()};
    placed = PlaceLabels(layers, view, sizes);
    ++placements;
    if (image.size() != QSize(view.Width, view.Height))
        image = QImage(view.Width, view.Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (placed.empty()) return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (const TPlacedLabel& label : placed) {
        const std::string& name = layers[static_cast<std::size_t>(label.Layer)]->Name(label.Shape);
        path.addText(QPointF(label.Left, label.Top + metrics.ascent()), font, QString::fromStdString(name));
    }
    painter.strokePath(path, QPen(QColor::fromRgba(HaloColor), HaloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, QColor::fromRgba(TextColor));
}

}  // namespace Orvex
