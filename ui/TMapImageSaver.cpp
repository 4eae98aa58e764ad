/*
 * Turns the map canvas's picture into PNG, SVG or PDF bytes and writes them to a file. One table
 * ties each format to its extension and its save-dialog filter; the filter list, the format lookup
 * and the file naming all read that table, so its order sets the dialog's order, and PNG, which
 * comes first, is the fallback. Each encoder paints through PaintOn into an in-memory buffer.
 * SaveMapPicture picks the encoder by the file's extension, encodes the whole picture, and then
 * writes it through TOutputFileSet. Failures are thrown as TOrvexError.
 */
#include "ui/TMapImageSaver.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <string>
#include <string_view>

#include "app/TOrvexError.h"
#include "map/canvas/TMapCanvas.h"
#include "store/TOutputFileSet.h"

namespace Orvex {

namespace {

// Used as the SVG title and as both the title and the creator of the PDF.
const char* const PictureTitle = "Orvex map";

struct TFormatName {
    TMapImageFormat Format;
    const char* Extension;
    const char* Filter;
};

constexpr TFormatName FormatNames[] = {
    {TMapImageFormat::Png, "png", "PNG image (*.png)"},
    {TMapImageFormat::Svg, "svg", "SVG drawing (*.svg)"},
    {TMapImageFormat::Pdf, "pdf", "PDF document (*.pdf)"},
};

// Paints the canvas's picture on a device; false when the device cannot be painted on.
bool PaintOn(QPaintDevice& device, TMapCanvas& canvas) {
    // A device that refuses begin is never painted; the result of end is returned, so a failure
    // there also gives false.
    QPainter painter;
    if (!painter.begin(&device)) return false;
    canvas.PaintPicture(painter);
    return painter.end();
}

QByteArray EncodePng(TMapCanvas& canvas) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG goes through MapPicture, so it gets the white ground and the screen's pixel ratio; SVG
    // and PDF paint the canvas straight onto their device without that fill.
    if (!MapPicture(canvas).save(&buffer, "PNG")) throw TOrvexError("Cannot encode the map as PNG");
    return bytes;
}

QByteArray EncodeSvg(TMapCanvas& canvas) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    // One pixel of the canvas to one CSS pixel (96 to the inch).
    svg.setResolution(96);
    svg.setSize(canvas.size());
    // A view box the same size as the drawing keeps the canvas coordinates one to one.
    svg.setViewBox(QRect(QPoint(0, 0), canvas.size()));
    svg.setTitle(PictureTitle);
    if (!PaintOn(svg, canvas)) throw TOrvexError("Cannot encode the map as SVG");
    return bytes;
}

QByteArray EncodePdf(TMapCanvas& canvas) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // A page of the canvas's size, one pixel to a point, without margins.
        QPdfWriter pdf(&buffer);
        pdf.setTitle(PictureTitle);
        pdf.setCreator(PictureTitle);
        // At 72 to the inch, one pixel is one point, so an 800x600 canvas gives an 800x600 pt
        // page.
        pdf.setResolution(72);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // ExactMatch keeps the size from being snapped to a standard paper size.
        pdf.setPageSize(QPageSize(QSizeF(canvas.size()), QPageSize::Point, QString(), QPageSize::ExactMatch));
        if (!PaintOn(pdf, canvas)) throw TOrvexError("Cannot encode the map as PDF");
    }
    return bytes;
}

}  // namespace

QString MapImageFilters() {
    QStringList filters;
    for (const TFormatName& name : FormatNames) filters << name.Filter;
    // This gives "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)".
    return filters.join(";;");
}

std::optional<TMapImageFormat> MapImageFormatOf(const QString& fileName) {
    // The suffix is lowercased, so "Map.PNG" counts as PNG; only the part after the last dot is
    // compared.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const TFormatName& name : FormatNames)
        if (suffix == name.Extension) return name.Format;
    return std::nullopt;
}

QString MapImageFileName(const QString& fileName, const QString& filter) {
    // A name already ending in a known extension is kept. Otherwise the chosen filter's extension
    // is added, or png when the filter is unknown: "map" with the SVG filter gives "map.svg",
    // "map." gives "map.svg", and "map.jpg" with the PDF filter gives "map.jpg.pdf".
    if (MapImageFormatOf(fileName)) return fileName;
    QString extension = FormatNames[0].Extension;
    for (const TFormatName& name : FormatNames)
        if (filter == name.Filter) extension = name.Extension;
    QString named = fileName;
    if (!named.endsWith('.')) named += '.';
    return named + extension;
}

QImage MapPicture(TMapCanvas& canvas) {
    const qreal ratio = canvas.devicePixelRatioF();
    // The image is the canvas size times the ratio in device pixels (800x600 at ratio 2 gives
    // 1600x1200), and setDevicePixelRatio lets the canvas still paint in its own coordinates.
    QImage picture(canvas.size() * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    // This gives a white ground wherever the canvas paints nothing.
    picture.fill(Qt::white);
    if (!PaintOn(picture, canvas)) throw TOrvexError("Cannot paint the map");
    return picture;
}

QByteArray EncodeMapPicture(TMapCanvas& canvas, TMapImageFormat format) {
    switch (format) {
        case TMapImageFormat::Svg:
            return EncodeSvg(canvas);
        case TMapImageFormat::Pdf:
            return EncodePdf(canvas);
        case TMapImageFormat::Png:
            // Png, and any value outside the listed cases, falls through to EncodePng.
            break;
    }
    return EncodePng(canvas);
}

void SaveMapPicture(TMapCanvas& canvas, const std::filesystem::path& file) {
    // The format comes from the file name alone, so "map.tar.PNG" is saved as PNG.
    const auto format = MapImageFormatOf(QString::fromStdString(file.filename().string()));
    if (!format) throw TOrvexError("Cannot save the map as " + file.string() + ": use a .png, .svg or .pdf name");
    // Encoded whole before anything is written.
    const QByteArray bytes = EncodeMapPicture(canvas, *format);
    const std::string extension = file.extension().string();
    std::filesystem::path base = file;
    // For "out/map.svg" the base is "out/map" and the extension is ".svg".
    base.replace_extension();
    TOutputFileSet::RemoveLeftovers(file.parent_path());
    TOutputFileSet output(base, extension);
    output.WriteText(extension, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    (void)output.Commit(TOutputFileSet::TExisting::Replace);
}

}  // namespace Orvex
