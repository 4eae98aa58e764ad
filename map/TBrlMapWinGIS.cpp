#include "map/TBrlMapWinGIS.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/C_Global.h"
#include "app/LayerCatalogue.h"
#include "app/StateDatabases.h"
#include "app/TOrvexError.h"
#include "export/BuildShapeFileName.h"
#include "map/TLabelledLayers.h"
#include "store/TBrlShapeFile.h"
#include "store/TByteStream.h"
#include "store/TOutputFileSet.h"

namespace Orvex {

namespace {

constexpr std::array<const char*, 7> NonDrawnLayers = {"MET", "META", "ALT", "ADD2", "ZIP", "LPY2", "LPY3"};
constexpr std::array<const char*, 6> DbfOnlyLayers = {"MET", "ALT", "ADD2", "ZIP", "LPY2", "LPY3"};

template <std::size_t N>
bool IsOneOf(const std::string& abrev, const std::array<const char*, N>& list) {
    return std::any_of(list.begin(), list.end(), [&](const char* name) { return abrev == name; });
}

// Exported shapefile sets name their datum (TIGER/Line is in NAD83
// geographic coordinates) and their code page, so GIS programs place them and
// show accented names right without asking.
constexpr const char* Nad83Prj =
    "GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\","
    "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
    "UNIT[\"Degree\",0.0174532925199433]]";
constexpr const char* DataCodePage = "1252";

std::filesystem::path WithSuffix(const std::filesystem::path& base, const char* suffix) {
    std::filesystem::path result = base;
    result += suffix;
    return result;
}

void RemoveQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// A state or county name becomes a directory name: refuse anything that
// would name another place than one directory level.
bool IsPlainDirectoryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Creates dir (and, with parents, the folders above it) unless it is a
// directory already; the error names the folder and the system's reason.
void CreateDirectoryOrThrow(const std::filesystem::path& dir, bool parents = false) {
    std::error_code error;
    if (parents)
        std::filesystem::create_directories(dir, error);
    else
        std::filesystem::create_directory(dir, error);
    std::error_code ignored;
    if (std::filesystem::is_directory(dir, ignored)) return;
    // Something else of that name is in the way, or the system said why not.
    const bool inTheWay = std::filesystem::exists(std::filesystem::symlink_status(dir, ignored));
    const std::string reason = inTheWay || !error ? std::strerror(ENOTDIR) : error.message();
    throw TOrvexError("Cannot create file " + dir.string() + ": " + reason);
}

// A folder text without its trailing separator, as the messages name it (and
// as a file in the folder's way is found).
std::filesystem::path FolderPath(const std::string& dir) {
    std::string text = dir;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Clears the running flag and the busy cursor however a run ends.
class TRunGuard {
public:
    TRunGuard(bool& running, const std::function<void(bool)>& busy) : running(running), busy(busy) {
        running = true;
        if (busy) busy(true);
    }
    ~TRunGuard() {
        running = false;
        if (busy) busy(false);
    }
    TRunGuard(const TRunGuard&) = delete;
    TRunGuard& operator=(const TRunGuard&) = delete;

private:
    bool& running;
    const std::function<void(bool)>& busy;
};

// Shows the busy cursor while it lives, however the scope is left.
class TBusyGuard {
public:
    explicit TBusyGuard(const std::function<void(bool)>& busy) : busy(busy) {
        if (busy) busy(true);
    }
    ~TBusyGuard() {
        if (busy) busy(false);
    }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    const std::function<void(bool)>& busy;
};

// The attribute table beside a layer's .shp: the name with ".dbf", or
// ".DBF" where only that exists.
std::filesystem::path AttributeTableOf(const std::filesystem::path& shpFile) {
    std::filesystem::path table = shpFile;
    table.replace_extension(".dbf");
    std::error_code ignored;
    if (!std::filesystem::exists(table, ignored)) {
        std::filesystem::path upper = shpFile;
        upper.replace_extension(".DBF");
        if (std::filesystem::exists(upper, ignored)) return upper;
    }
    return table;
}

}  // namespace

std::string ExportKind(const std::string& abrev) {
    if (abrev == "META") return "META";
    if (IsOneOf(abrev, DbfOnlyLayers)) return "DBFONLY";
    return "SHAPEFILE";
}

std::filesystem::path ScratchBaseName(const std::string& abrev, const std::string& stateFIPS,
                                      const std::string& countyFIPS, const std::string& databaseIdentity) {
    return std::filesystem::path(ScratchDir) / (abrev + "_" + stateFIPS + "_" + countyFIPS + "~" + databaseIdentity);
}

bool IsCountyLayerFile(const std::filesystem::path& shpFile, const std::string& stateFIPS,
                       const std::string& countyFIPS) {
    const std::string name = shpFile.filename().string();
    const std::size_t tilde = name.find('~');
    if (tilde == std::string::npos || stateFIPS.empty() || countyFIPS.empty()) return false;
    const std::string codes = "_" + stateFIPS + "_" + countyFIPS;
    // An abbreviation comes first, then the codes, then the row's identity.
    return tilde > codes.size() && name.compare(tilde - codes.size(), codes.size(), codes) == 0;
}

TBrlMapWinGIS::TBrlMapWinGIS(std::unique_ptr<TMap> map, TDatabaseLogin login)
    : map(std::move(map)), database(std::move(login)), stopFlag(&StopRequested) {
    SetError(0, "No Error");
}

TBrlMapWinGIS::~TBrlMapWinGIS() = default;

void TBrlMapWinGIS::SetError(int code, const std::string& message) {
    lastError = {code, message};
    if (OnError) OnError(*this);
}

int TBrlMapWinGIS::ProcessLayers(const std::vector<TTigerLayerData>& counties, int highIndex, const std::string& mode) {
    if (running) throw TOrvexError("A layer run is already under way");
    TRunGuard guard(running, OnBusyChanged);
    // A Stop pressed while no run was active must not cancel this one.
    *stopFlag = false;

    highIndex = std::min(highIndex, static_cast<int>(counties.size()) - 1);
    int shown = 0;
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[i].Show) ++shown;
    layerCount = 0;
    countiesDone = 0;
    totalSteps = (highIndex + 1) * shown;

    if (mode == ModeShowShape) {
        if (!map) throw TOrvexError("There is no map to draw on");
        ForgetRemovedLayers();
        if (ScratchDir.empty()) throw TOrvexError("No data set is open");
        CreateDirectoryOrThrow(FolderPath(ScratchDir), true);
    } else if (mode == ModeExportShape) {
        if (ExportDir.empty()) throw TOrvexError("No export folder is set");
        CreateDirectoryOrThrow(FolderPath(ExportDir), true);
    }

    // Each state's database is attached once for the whole run (counties of
    // a state share it, each read in a transaction of its own) and closed
    // however the run ends, an error or a stop included.
    const TStateDatabaseCloser closer(database);
    for (int c = 0; c <= highIndex; ++c) {
        const TTigerLayerData& county = counties[c];
        currentCounty = county.CountyName + " (" + county.StateFIPS + ":" + county.CountyFIPS + ")";
        const auto path = StateDatabasePath(county.StateFIPS);
        if (!path) throw TOrvexError("There is no state with the code " + county.StateFIPS);
        if (const auto& server = DataServer())
            database.Open(TServerDatabase{server->Host, server->Port, *path});
        else
            database.Open(*path);
        if (database.SelectCounty(county.StateFIPS, county.CountyFIPS)) {
            for (int i = 0; i <= LastLayerIndex; ++i) {
                const TLayerData& layer = Layers[i];
                if (!layer.Show || !database.LocateLayer(layer.Abrev)) continue;
                if (OnMapStatusMessage)
                    OnMapStatusMessage(*this, county.StateName, county.StateFIPS, county.CountyName, county.CountyFIPS,
                                       layer.Abrev);
                if (stopFlag->exchange(false)) return RunStopped;
                if (mode == ModeShowShape)
                    DrawLayer(layer.Abrev, county, layer.ShapeKind, layer.Color);
                else if (mode == ModeExportShape)
                    ExportLayer(layer.Abrev, county.StateName, county.StateFIPS, county.CountyName, county.CountyFIPS);
            }
        }
        database.EndCounty();  // here its failure is reported
        ++countiesDone;
    }
    database.Close();
    return RunCompleted;
}

void TBrlMapWinGIS::ExtractOrThrow(const std::string& column, const std::filesystem::path& file) {
    TBlockStreamFailure failure;
    if (!database.ExtractBlobToFile(column, file, &failure)) {
        // A stream that did not decode whole would otherwise become a
        // silently truncated layer.
        RemoveQuietly(file);
        std::string message = "The " + column + " data of " + currentCounty + " is damaged: block " +
                              std::to_string(failure.BlockIndex) + ": " + failure.Reason;
        if (failure.UclCode != 0) message += " (UCL code " + std::to_string(failure.UclCode) + ")";
        throw TOrvexError(message);
    }
}

// Decodes the current row and builds the shapefile set of base through the
// file protocol: an existing base.shp always means a finished set. An export
// adds the .prj and .cpg and drops the decoded streams; the scratch cache
// keeps them beside the set.
void TBrlMapWinGIS::BuildShapefileSet(const std::filesystem::path& base, bool forExport) {
    using TRole = TOutputFileSet::TRole;
    TOutputFileSet set(base, ".shp");
    const TRole streams = forExport ? TRole::Scratch : TRole::Output;
    set.Write([&] {
        const auto shz = set.Member(".shz", streams);
        const auto dbz = set.Member(".dbz", streams);
        ExtractOrThrow("SHPDATA", shz);
        ExtractOrThrow("DBFDATA", dbz);
        const auto shp = set.Member(".shp");
        (void)set.Member(".shx");
        (void)set.Member(".dbf");
        TFileSource shapes(shz);
        TFileSource attributes(dbz);
        TBrlShapeFile().BuildShapefile(shapes, attributes, shp);
    });
    if (forExport) {
        set.WriteText(".prj", Nad83Prj);
        set.WriteText(".cpg", DataCodePage);
    }
    // A set another writer finished meanwhile is as good as this one.
    (void)set.Commit(TOutputFileSet::TExisting::Keep);
}

// Decodes the current row's attributes into the lone table base.dbf with its
// .cpg, replacing an earlier one.
void TBrlMapWinGIS::BuildTable(const std::filesystem::path& base) {
    TOutputFileSet set(base, ".dbf");
    set.Write([&] {
        const auto dbz = set.Member(".dbz", TOutputFileSet::TRole::Scratch);
        ExtractOrThrow("DBFDATA", dbz);
        TFileSource attributes(dbz);
        TBrlShapeFile().BuildDbf(attributes, set.Member(".dbf"));
    });
    set.WriteText(".cpg", DataCodePage);
    (void)set.Commit(TOutputFileSet::TExisting::Replace);
}

void TBrlMapWinGIS::DrawLayer(const std::string& abrev, const TTigerLayerData& county, char kind, std::uint32_t color) {
    if (IsOneOf(abrev, NonDrawnLayers)) return;
    if (++layerCount > drawnLayerLimit) return;
    // Keyed to the database and the row too: a replaced database or a
    // rewritten row never shows the sets of its predecessor.
    const auto base = ScratchBaseName(abrev, county.StateFIPS, county.CountyFIPS, database.CurrentRowIdentity());
    const auto shp = WithSuffix(base, ".shp");
    if (!std::filesystem::exists(shp)) {
        TOutputFileSet::RemoveLeftovers(base.parent_path());
        BuildShapefileSet(base, false);
    }
    const int handle = map->AddLayer(shp, true);
    // The legend names the layer as the layer grid does; counties drawn with
    // the same layer share the name and so one row.
    const std::string longName = LayerAbrevToLongName(abrev);
    map->SetLayerCaption(handle, longName.empty() ? abrev : longName);
    drawnLayers[handle] = {abrev, county.StateFIPS, county.CountyFIPS, county.CountyName};
    switch (kind) {
        case 'P':
            map->SetShapeLayerFillColor(handle, color);
            map->SetShapeLayerLineColor(handle, 0);
            break;
        case 'L':
            map->SetShapeLayerLineColor(handle, color);
            break;
        case 'X':
            map->SetShapeLayerPointColor(handle, color);
            break;
        default:
            break;
    }
    if (const std::string field = LabelFieldOf(abrev); !field.empty()) map->SetLayerLabelField(handle, field);
}

std::string TBrlMapWinGIS::LabelFieldOf(const std::string& abrev) const {
    return labelledLayers.contains(abrev) && CanLabelLayer(abrev) ? LabelFieldName : std::string();
}

void TBrlMapWinGIS::SetLabelledLayers(std::set<std::string> abrevs) {
    labelledLayers = std::move(abrevs);
    if (!map) return;
    ForgetRemovedLayers();
    for (const auto& [handle, drawn] : drawnLayers)
        if (CanLabelLayer(drawn.Abrev)) map->SetLayerLabelField(handle, LabelFieldOf(drawn.Abrev));
}

void TBrlMapWinGIS::ForgetRemovedLayers() {
    std::unordered_map<int, TDrawnLayer> kept;
    const int layers = map->NumLayers();
    for (int i = 0; i < layers; ++i) {
        const int handle = map->LayerHandle(i);
        if (const auto found = drawnLayers.find(handle); found != drawnLayers.end()) kept.insert(*found);
    }
    drawnLayers.swap(kept);
}

TBrlMapWinGIS::TDrawnLayer TBrlMapWinGIS::DrawnLayerOf(int handle) const {
    if (const auto found = drawnLayers.find(handle); found != drawnLayers.end()) return found->second;
    // A scratch set is named Abrev_StateFIPS_CountyFIPS~identity.
    const std::string stem = map->LayerFileName(handle).stem().string();
    const std::string name = stem.substr(0, stem.find('~'));
    const auto second = name.rfind('_');
    const auto first = second == std::string::npos || second == 0 ? std::string::npos : name.rfind('_', second - 1);
    if (stem.find('~') == std::string::npos || first == std::string::npos || first == 0) return {};
    return {name.substr(0, first), name.substr(first + 1, second - first - 1), name.substr(second + 1), {}};
}

void TBrlMapWinGIS::ExportLayer(const std::string& abrev, const std::string& stateName, const std::string& stateFIPS,
                                const std::string& countyName, const std::string& countyFIPS) {
    const std::string kind = ExportKind(abrev);
    ++layerCount;
    // The county list carries names already decoded to UTF-8, the names on disk.
    const std::string& state = stateName;
    const std::string& county = countyName;
    const std::filesystem::path exportDir = ExportDir;
    if (!IsPlainDirectoryName(state)) throw TOrvexError("Cannot create file " + (exportDir / state).string());
    const std::filesystem::path dir1 = exportDir / state;
    if (!IsPlainDirectoryName(county)) throw TOrvexError("Cannot create file " + (dir1 / county).string());
    const std::filesystem::path dir2 = dir1 / county;
    const std::string name = BuildShapeFileName(state, stateFIPS, county, countyFIPS, abrev);
    if (!IsPlainDirectoryName(name)) throw TOrvexError("Cannot create file " + (dir2 / name).string());
    const std::filesystem::path base = dir2 / name;
    CreateDirectoryOrThrow(dir1);
    CreateDirectoryOrThrow(dir2);
    TOutputFileSet::RemoveLeftovers(dir2);

    if (kind == "SHAPEFILE") {
        if (!std::filesystem::exists(WithSuffix(base, ".shp"))) BuildShapefileSet(base, true);
    } else if (kind == "DBFONLY") {
        BuildTable(base);
    } else {
        TOutputFileSet set(base, ".txt");
        set.Write([&] { ExtractOrThrow("DBFDATA", set.Member(".txt")); });
        (void)set.Commit(TOutputFileSet::TExisting::Replace);
    }
}

namespace {

// Lines are drawn one pixel wide and points as squares of five pixels, so a
// pick reaches this far from the pointer to find what shows there.
constexpr double PickReachPixels = 3;

// The search tolerance of a pick at pixel (x, y): PickReachPixels through
// the map's current view, and never less than minimum. Polygons take no
// tolerance in the search, so they are still picked exactly.
double PickTolerance(const TMap& map, double x, double y, double minimum) {
    const TMapPoint at = map.PixelToProj(x, y);
    const TMapPoint across = map.PixelToProj(x + PickReachPixels, y);
    const TMapPoint down = map.PixelToProj(x, y + PickReachPixels);
    const double reach =
        std::max(std::hypot(across.X - at.X, across.Y - at.Y), std::hypot(down.X - at.X, down.Y - at.Y));
    return std::isfinite(reach) ? std::max(reach, minimum) : minimum;
}

}  // namespace

int TBrlMapWinGIS::IdentifyAt(double x, double y, TMapColor fillHighlight, TMapColor lineHighlight) {
    if (!map) throw TOrvexError("There is no map to identify on");
    const TMapPoint point = map->PixelToProj(x, y);
    const double tolerance = PickTolerance(*map, x, y, IdentifyTolerance);
    const int layers = map->NumLayers();
    // Setting a layer's own colours again clears the last pick's highlight.
    for (int i = 0; i < layers; ++i) {
        const int handle = map->LayerHandle(i);
        map->SetShapeLayerFillColor(handle, map->ShapeLayerFillColor(handle));
        map->SetShapeLayerLineColor(handle, map->ShapeLayerLineColor(handle));
    }
    hits.clear();
    // From the top of the map down: the first hit is the shape the user sees.
    for (int i = layers - 1; i >= 0; --i) {
        const int handle = map->LayerHandle(i);
        const int shapeType = map->LayerShapeType(handle);
        std::vector<int> found;
        {
            TBusyGuard busy(OnBusyChanged);
            found = map->SelectShapes(handle, {point.X, point.Y, point.X, point.Y}, tolerance);
        }
        if (found.empty()) continue;
        const TDrawnLayer drawn = DrawnLayerOf(handle);
        const auto table = AttributeTableOf(map->LayerFileName(handle));
        for (const int shape : found) {
            if (shapeType == ShapeTypePolygon)
                map->SetShapeFillColor(handle, shape, fillHighlight);
            else
                map->SetShapeLineColor(handle, shape, lineHighlight);
            hits.push_back({i, handle, drawn.Abrev, drawn.StateFIPS, drawn.CountyFIPS, drawn.CountyName, shape,
                            ReadFieldData(table, shape)});
        }
    }
    if (hits.empty()) return IdentifyNothing;
    FieldData = hits.front().Fields;
    return IdentifyFound;
}

}  // namespace Orvex
