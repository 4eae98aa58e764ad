// Reads a hostile shapefile as a map layer: the input (see SplitInTwo) gives
// the .shp and the .shx, written to a scratch folder; the layer is read,
// searched and drawn through views of its extent and of a small part of it.
// The layer must refuse or read any file without fault, and drawing must
// stay inside the image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "app/TOrvexError.h"
#include "fuzz/TFuzzInput.h"
#include "map/canvas/TLayerRenderer.h"
#include "map/canvas/TShapeLayer.h"

namespace {

using namespace Orvex;
using Fuzz::Check;

void WriteFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out), "cannot write the scratch file");
}

// Draws the layer through view into an image framed by sentinel pixels and
// checks the frame.
void DrawFramed(const TShapeLayer& layer, const TViewTransform& view) {
    constexpr int Frame = 2;
    constexpr std::uint32_t Sentinel = 0x5EA7100D;
    const int stride = view.Width + 2 * Frame;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride) * (view.Height + 2 * Frame), Sentinel);
    TRasterTarget target{pixels.data() + Frame * stride + Frame, view.Width, view.Height, stride};
    TLayerStyle style;
    style.ShapeFill.assign(static_cast<std::size_t>(layer.ShapeCount()), NoShapeColor);
    if (!style.ShapeFill.empty()) style.ShapeFill.back() = 0x00FF00FF;
    for (const bool levelOfDetail : {true, false})
        for (const bool smooth : {false, true})
            TLayerRenderer(target, view, {.LevelOfDetail = levelOfDetail, .Antialiased = smooth, .FillOpacity = 60})
                .Draw(layer, style);
    for (int y = -Frame; y < view.Height + Frame; ++y)
        for (int x = -Frame; x < view.Width + Frame; ++x)
            if (x < 0 || y < 0 || x >= view.Width || y >= view.Height)
                Check(pixels[static_cast<std::size_t>((y + Frame) * stride + x + Frame)] == Sentinel,
                      "drawing wrote outside the image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fuzz::TScratchFolder scratch("orvex-layer-fuzz");
    const auto [shp, shx] = Fuzz::SplitInTwo(data, size);
    WriteFile(scratch.Path() / "LAYER.shp", shp);
    WriteFile(scratch.Path() / "LAYER.shx", shx);
    try {
        const TShapeLayer layer(scratch.Path() / "LAYER.shp");
        Check(layer.ShapeCount() >= 0, "negative shape count");
        for (int s = 0; s < layer.ShapeCount(); ++s)
            for (int p = 0; p < layer.PartCount(s); ++p) Check(!layer.Part(s, p).empty(), "an empty part");
        if (!layer.Empty()) {
            const TMapBox& all = layer.Bounds();
            const TMapPoint centre{all.MinX / 2 + all.MaxX / 2, all.MinY / 2 + all.MaxY / 2};
            std::vector<int> found;
            layer.ShapesInBox(all, found);
            for (const int shape : layer.SelectShapes({centre.X, centre.Y, centre.X, centre.Y}, 0.0001))
                Check(shape >= 0 && shape < layer.ShapeCount(), "a selection beyond the shapes");
            for (const int shape : layer.SelectShapes(all, 0))
                Check(shape >= 0 && shape < layer.ShapeCount(), "a selection beyond the shapes");
            DrawFramed(layer, TViewTransform::Fit(all, 31, 23));
            const double side = std::max(all.MaxX / 2 - all.MinX / 2, all.MaxY / 2 - all.MinY / 2) / 64;
            DrawFramed(layer, TViewTransform::Fit({centre.X - side, centre.Y - side, centre.X + side, centre.Y + side},
                                                  17, 13));
        }
    } catch (const TOrvexError&) {
        // A file that cannot be read as a layer is refused, which is what it should be.
    }
    scratch.Empty();
    return 0;
}
