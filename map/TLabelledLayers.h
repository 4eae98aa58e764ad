#pragma once

#include <optional>
#include <set>
#include <string>

namespace Orvex {

// Names of the viewer's values that say which layers show labels: the
// labelled layers' abbreviations, comma-separated, and whether labels are
// shown at all (0 or 1).
inline constexpr const char* LabelledLayersValue = "LabelledLayers";
inline constexpr const char* ShowLabelsValue = "ShowLabels";
// The attribute a labelled layer's shapes are named by.
inline constexpr const char* LabelFieldName = "NAME";

// The layers whose shapes are counties: labelled until the user chooses otherwise.
[[nodiscard]] std::set<std::string> DefaultLabelledLayers();
// The labelled layers of a stored value; the defaults when nothing is stored.
// An empty value means no layer; blanks around a name and empty names are dropped.
[[nodiscard]] std::set<std::string> LabelledLayersFrom(const std::optional<std::string>& stored);
// The value that stores layers (sorted, comma-separated).
[[nodiscard]] std::string LabelledLayersText(const std::set<std::string>& layers);
// Whether the catalogue layer abrev has polygons, which are the only shapes labelled.
[[nodiscard]] bool CanLabelLayer(const std::string& abrev);

}  // namespace Orvex
