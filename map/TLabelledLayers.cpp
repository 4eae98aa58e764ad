/*
 * Converts the stored choice of labelled layers between comma-separated text and a set of
 * abbreviations, with fixed defaults when nothing is stored. It also checks the global layer
 * catalogue to decide whether a layer can carry labels.
 */
#include "map/TLabelledLayers.h"

#include "app/C_Global.h"

namespace Orvex {

std::set<std::string> DefaultLabelledLayers() { return {"CTYCU", "CTY00", "CTYEC"}; }

std::set<std::string> LabelledLayersFrom(const std::optional<std::string>& stored) {
    if (!stored) return DefaultLabelledLayers();
    std::set<std::string> layers;
    std::size_t start = 0;
    // Using <= lets a trailing comma or an empty string yield one last empty piece, which is then
    // dropped. For example, " A , ,B," gives {A, B}, and "" gives an empty set.
    while (start <= stored->size()) {
        std::size_t end = stored->find(',', start);
        if (end == std::string::npos) end = stored->size();
        std::string name = stored->substr(start, end - start);
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        if (first != std::string::npos) layers.insert(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return layers;
}

std::string LabelledLayersText(const std::set<std::string>& layers) {
    std::string text;
    for (const std::string& abrev : layers) {
        if (!text.empty()) text += ',';
        text += abrev;
    }
    return text;
}

bool CanLabelLayer(const std::string& abrev) {
    // Keeps the scan below LayerCount even when LastLayerIndex is larger.
    const int last = LastLayerIndex < LayerCount ? LastLayerIndex : LayerCount - 1;
    for (int index = 0; index <= last; ++index)
        if (Layers[index].Abrev == abrev) return Layers[index].ShapeKind == 'P';
    return false;
}

}  // namespace Orvex
