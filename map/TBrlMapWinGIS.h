#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/LayerCatalogue.h"
#include "map/TMap.h"
#include "store/DbfFieldData.h"
#include "store/TStateDatabase.h"

namespace Orvex {

// The engine's last error.
struct TErrorMessage {
    int Code = 0;
    std::string Message;
};

// Run modes of ProcessLayers.
inline constexpr const char* ModeShowShape = "SHOW_SHAPE";
inline constexpr const char* ModeExportShape = "EXPORT_SHAPE";

// ProcessLayers results.
inline constexpr int RunCompleted = 0;
inline constexpr int RunStopped = 10;

// IdentifyAt results.
inline constexpr int IdentifyFound = 0;
inline constexpr int IdentifyNothing = -1;

// One shape found by an identify: where its layer sits on the map (position
// and handle), what the layer is (its abbreviation and county, empty for a
// layer the engine did not draw and whose file name does not tell), the
// shape's number and its attributes (as FieldData describes them).
struct TIdentifyHit {
    int LayerPosition = 0;
    int LayerHandle = 0;
    std::string Abrev;
    std::string StateFIPS;
    std::string CountyFIPS;
    std::string CountyName;
    int Shape = 0;
    std::vector<TDBFTableData> Fields;
};

// The map engine: turns ticked counties and the shown layers of the catalogue
// into layers on the map (draw mode, through the scratch cache in ScratchDir)
// or into files under ExportDir (export mode). Owns the maps connection and
// the map control. Reads Layers, LastLayerIndex, DataDir, ScratchDir,
// ExportDir, the naming settings and StopRequested from the process-wide state.
class TBrlMapWinGIS {
public:
    // map may be null for an engine that only exports (orvex-cli).
    TBrlMapWinGIS(std::unique_ptr<TMap> map, TDatabaseLogin login);
    ~TBrlMapWinGIS();
    TBrlMapWinGIS(const TBrlMapWinGIS&) = delete;
    TBrlMapWinGIS& operator=(const TBrlMapWinGIS&) = delete;

    // Raised by SetError.
    std::function<void(TBrlMapWinGIS& sender)> OnError;
    // Raised before each layer of each county that has data.
    std::function<void(TBrlMapWinGIS& sender, const std::string& stateName, const std::string& stateFIPS,
                       const std::string& countyName, const std::string& countyFIPS, const std::string& abrev)>
        OnMapStatusMessage;
    // Busy (hourglass) on at the start of a run, off at its end, also on error.
    std::function<void(bool busy)> OnBusyChanged;

    // Runs over counties[0..highIndex] and the shown layers in mode
    // ModeShowShape or ModeExportShape (any other mode visits the same rows
    // and does nothing). Returns RunCompleted, or RunStopped when the user
    // stopped it between layers. Failures throw and end the run; what was
    // drawn or exported before stays. A second run while one is under way is
    // refused with TOrvexError.
    int ProcessLayers(const std::vector<TTigerLayerData>& counties, int highIndex, const std::string& mode);

    void SetError(int code, const std::string& message);
    [[nodiscard]] const TErrorMessage& LastError() const { return lastError; }

    // Counters of the current (or last) run: counties x shown layers, and
    // layers taken up so far.
    [[nodiscard]] int TotalSteps() const { return totalSteps; }
    [[nodiscard]] int LayerCount() const { return layerCount; }
    // Counties of the current (or last) run gone through to their end: every
    // shown layer of theirs drawn or exported.
    [[nodiscard]] int CountiesDone() const { return countiesDone; }
    [[nodiscard]] bool Running() const { return running; }

    [[nodiscard]] TMap* Map() const { return map.get(); }

    // The catalogue layers (abbreviations) whose polygons show their names:
    // applied to the layers drawn from now on and, at once, to those on the
    // map. None until set.
    void SetLabelledLayers(std::set<std::string> abrevs);
    [[nodiscard]] const std::set<std::string>& LabelledLayers() const { return labelledLayers; }

    // The flag a run tests between layers (and clears when it stops on it):
    // the process-wide StopRequested unless the caller gives each engine its
    // own, as parallel exports do.
    void SetStopFlag(std::atomic<bool>& flag) { stopFlag = &flag; }

    // Finds the shapes under the pixel (x, y) of the map in every layer:
    // clears the previous highlight, highlights polygons with fillHighlight
    // and lines and points with lineHighlight, lists every shape found in
    // Hits, and fills FieldData with the attributes of the first hit. Returns
    // IdentifyFound, or IdentifyNothing when no layer had a shape there
    // (Hits is then empty and FieldData is left as it was). The busy
    // cursor is shown while a layer is searched and taken down also when a
    // failure (a map error, an attribute table that cannot be opened) throws.
    int IdentifyAt(double x, double y, TMapColor fillHighlight, TMapColor lineHighlight);

    // Result of the last identify that found a shape: one entry per field of
    // the layer's attribute table, in field order. Names and values are
    // UTF-8, decoded from the table's Windows-1252 text; numbers are written
    // in the shortest form that reads back as the stored value ("12.5"), an
    // empty cell as empty text.
    std::vector<TDBFTableData> FieldData;

    // Every shape the last identify found: layer by layer from the top of
    // the map down, and within a layer in the order its search gave them.
    [[nodiscard]] const std::vector<TIdentifyHit>& Hits() const { return hits; }

    // Search tolerance of an identify, in map units (degrees).
    static constexpr double IdentifyTolerance = 0.0001;

    // At most this many layers are drawn in one run: every drawable layer of
    // the largest state (254 counties) fits, while a run cannot grow without
    // bound in memory.
    static constexpr int MaxDrawnLayers = 20000;
    // The limit this engine keeps to: MaxDrawnLayers unless set lower.
    [[nodiscard]] int DrawnLayerLimit() const { return drawnLayerLimit; }
    void SetDrawnLayerLimit(int limit) { drawnLayerLimit = std::clamp(limit, 0, MaxDrawnLayers); }

private:
    // What a layer on the map shows, recorded when it is drawn.
    struct TDrawnLayer {
        std::string Abrev, StateFIPS, CountyFIPS, CountyName;
    };

    void DrawLayer(const std::string& abrev, const TTigerLayerData& county, char kind, std::uint32_t color);
    // Forgets drawn layers that are no longer on the map.
    void ForgetRemovedLayers();
    // The field a drawn layer is labelled by: empty when it is not labelled.
    [[nodiscard]] std::string LabelFieldOf(const std::string& abrev) const;
    [[nodiscard]] TDrawnLayer DrawnLayerOf(int handle) const;
    void ExportLayer(const std::string& abrev, const std::string& stateName, const std::string& stateFIPS,
                     const std::string& countyName, const std::string& countyFIPS);
    void BuildShapefileSet(const std::filesystem::path& base, bool forExport);
    void BuildTable(const std::filesystem::path& base);
    void ExtractOrThrow(const std::string& column, const std::filesystem::path& file);

    std::unique_ptr<TMap> map;
    TStateDatabase database;
    TErrorMessage lastError;
    int totalSteps = 0;
    int layerCount = 0;
    int countiesDone = 0;
    bool running = false;
    std::atomic<bool>* stopFlag = nullptr;
    // The county being worked on, for error messages.
    std::string currentCounty;
    int drawnLayerLimit = MaxDrawnLayers;
    std::unordered_map<int, TDrawnLayer> drawnLayers;
    std::vector<TIdentifyHit> hits;
    std::set<std::string> labelledLayers;
};

// How a layer is exported: "META" (the text itself), "DBFONLY" (a lone .dbf)
// or "SHAPEFILE" (a shapefile set).
[[nodiscard]] std::string ExportKind(const std::string& abrev);

// Scratch base name of a layer of a county: ScratchDir + Abrev +
// "_" + StateFIPS + "_" + CountyFIPS + "~" + the identity of the layer's
// row (TStateDatabase::CurrentRowIdentity).
[[nodiscard]] std::filesystem::path ScratchBaseName(const std::string& abrev, const std::string& stateFIPS,
                                                    const std::string& countyFIPS, const std::string& databaseIdentity);
// Whether a drawn layer's shapefile (named after ScratchBaseName) belongs to a county.
[[nodiscard]] bool IsCountyLayerFile(const std::filesystem::path& shpFile, const std::string& stateFIPS,
                                     const std::string& countyFIPS);

}  // namespace Orvex
