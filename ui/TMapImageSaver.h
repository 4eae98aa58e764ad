#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <filesystem>
#include <optional>

namespace Orvex {

class TMapCanvas;

// The picture of the map as the user sees it (the canvas's PaintPicture:
// the drawn layers with the scale bar and the legend over them), as an
// image for the clipboard or as a PNG, SVG or PDF file.
enum class TMapImageFormat { Png, Svg, Pdf };

// The file type filters of the save dialog, PNG first.
[[nodiscard]] QString MapImageFilters();
// The format named by a file name's extension, in any case; none for another one.
[[nodiscard]] std::optional<TMapImageFormat> MapImageFormatOf(const QString& fileName);
// The file to write: the name as given when its extension names a format,
// else the name with the extension of the filter chosen (".png" when the
// filter names none).
[[nodiscard]] QString MapImageFileName(const QString& fileName, const QString& filter);

// The picture at the canvas's size and device pixel ratio.
[[nodiscard]] QImage MapPicture(TMapCanvas& canvas);
// The picture as the bytes of a file of the format. SVG and PDF carry the
// layers as the image the canvas drew and the overlays as drawings, one
// pixel to a point.
[[nodiscard]] QByteArray EncodeMapPicture(TMapCanvas& canvas, TMapImageFormat format);
// Writes the picture to file in the format its extension names, through the
// file protocol: a temporary in the same folder, renamed over file only once
// it is whole, so a failed save leaves no part of a file under that name and
// keeps a file that was there. Throws TOrvexError naming file and the reason.
void SaveMapPicture(TMapCanvas& canvas, const std::filesystem::path& file);

}  // namespace Orvex
