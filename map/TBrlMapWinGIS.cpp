#include "map/TBrlMapWinGIS.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include "app/C_Global.h"
#include "app/StateDatabases.h"
#include "app/TOrvexError.h"
#include "app/TextEncoding.h"
#include "export/BuildShapeFileName.h"
#include "store/TBrlShapeFile.h"
#include "store/TByteStream.h"
#include "store/TShapelibHandles.h"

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

void RenameOrThrow(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error) throw TOrvexError("Cannot create file " + to.string());
}

void WriteTextFile(const std::filesystem::path& file, const std::string& text) {
    TFileSink sink(file);
    if (sink.Write(text.data(), text.size()) != text.size()) throw TOrvexError("Cannot create file " + file.string());
    sink.Close();
}

// A state or county name becomes a directory name: refuse anything that
// would name another place than one directory level.
bool IsPlainDirectoryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void CreateDirectoryQuietly(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directory(dir, ignored);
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

// The shortest decimal text that reads back as value, never in exponent form.
std::string NumberText(double value) {
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// The names of the table's fields and their values in record `record`
// (empty where the record does not exist or the cell is empty).
std::vector<TDBFTableData> ReadFieldData(const std::filesystem::path& table, int record) {
    TDbfHandle dbf(DBFOpen(table.c_str(), "rb"));
    if (!dbf) throw TOrvexError("Cannot open file " + table.string());
    const int fields = DBFGetFieldCount(dbf.get());
    std::vector<TDBFTableData> data;
    data.reserve(static_cast<std::size_t>(std::max(fields, 0)));
    for (int k = 0; k < fields; ++k) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        const DBFFieldType type = DBFGetFieldInfo(dbf.get(), k, name, &width, &decimals);
        std::string value;
        if (!DBFIsAttributeNULL(dbf.get(), record, k)) {
            if (type == FTInteger) {
                value = std::to_string(DBFReadIntegerAttribute(dbf.get(), record, k));
            } else if (type == FTDouble) {
                value = NumberText(DBFReadDoubleAttribute(dbf.get(), record, k));
            } else if (const char* text = DBFReadStringAttribute(dbf.get(), record, k)) {
                value = text;
            }
        }
        data.push_back({Cp1252ToUtf8(name), Cp1252ToUtf8(value)});
    }
    return data;
}

}  // namespace

std::string ExportKind(const std::string& abrev) {
    if (abrev == "META") return "META";
    if (IsOneOf(abrev, DbfOnlyLayers)) return "DBFONLY";
    return "SHAPEFILE";
}

std::filesystem::path ScratchBaseName(const std::string& abrev, const std::string& stateFIPS,
                                      const std::string& countyFIPS) {
    return std::filesystem::path(ProgramDir) / "Scratch" / (abrev + "_" + stateFIPS + "_" + countyFIPS);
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

int TBrlMapWinGIS::ProcessLayers(const std::vector<TTigerLayerData>& counties, int highIndex,
                                 const std::string& mode) {
    if (running) throw TOrvexError("A layer run is already under way");
    TRunGuard guard(running, OnBusyChanged);
    // A Stop pressed while no run was active must not cancel this one.
    *stopFlag = false;

    highIndex = std::min(highIndex, static_cast<int>(counties.size()) - 1);
    int shown = 0;
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[i].Show) ++shown;
    layerCount = 0;
    totalSteps = (highIndex + 1) * shown;

    if (mode == ModeShowShape) {
        if (!map) throw TOrvexError("There is no map to draw on");
        std::filesystem::create_directories(std::filesystem::path(ProgramDir) / "Scratch");
    } else if (mode == ModeExportShape) {
        std::filesystem::create_directories(std::filesystem::path(ProgramDir) / "ShapeExport");
    }

    for (int c = 0; c <= highIndex; ++c) {
        const TTigerLayerData& county = counties[c];
        currentCounty = county.CountyName + " (" + county.StateFIPS + ":" + county.CountyFIPS + ")";
        const auto path = StateDatabasePath(county.StateFIPS);
        if (!path) throw TOrvexError("There is no state with the code " + county.StateFIPS);
        // Closed however the county ends, an error or a stop included.
        const TStateDatabaseCloser closer(database);
        database.Open(*path);
        if (database.SelectCounty(county.StateFIPS, county.CountyFIPS)) {
            for (int i = 0; i <= LastLayerIndex; ++i) {
                const TLayerData& layer = Layers[i];
                if (!layer.Show || !database.LocateLayer(layer.Abrev)) continue;
                if (OnMapStatusMessage)
                    OnMapStatusMessage(*this, county.StateName, county.StateFIPS, county.CountyName,
                                       county.CountyFIPS, layer.Abrev);
                if (stopFlag->exchange(false)) return RunStopped;
                if (mode == ModeShowShape)
                    DrawLayer(layer.Abrev, county.StateFIPS, county.CountyFIPS, layer.ShapeKind, layer.Color);
                else if (mode == ModeExportShape)
                    ExportLayer(layer.Abrev, county.StateName, county.StateFIPS, county.CountyName,
                                county.CountyFIPS);
            }
        }
        database.Close();  // here its failure is reported
    }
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

// Decodes the current row into base.shz and base.dbz and builds the set under
// a temporary name, renamed into place only once complete (the .shp last), so
// that an existing base.shp always means a finished set.
void TBrlMapWinGIS::BuildShapefileSet(const std::filesystem::path& base, bool forExport) {
    const auto shz = WithSuffix(base, ".shz");
    const auto dbz = WithSuffix(base, ".dbz");
    const auto partial = WithSuffix(base, ".partial");
    const std::array<const char*, 5> extensions = {".dbf", ".shx", ".prj", ".cpg", ".shp"};
    try {
        ExtractOrThrow("SHPDATA", shz);
        ExtractOrThrow("DBFDATA", dbz);
        {
            TFileSource shapes(shz);
            TFileSource attributes(dbz);
            TBrlShapeFile().BuildShapefile(shapes, attributes, WithSuffix(partial, ".shp"));
        }
        if (forExport) {
            WriteTextFile(WithSuffix(partial, ".prj"), Nad83Prj);
            WriteTextFile(WithSuffix(partial, ".cpg"), DataCodePage);
        }
        for (const char* extension : extensions)
            if (forExport || (extension != std::string(".prj") && extension != std::string(".cpg")))
                RenameOrThrow(WithSuffix(partial, extension), WithSuffix(base, extension));
    } catch (...) {
        for (const char* extension : extensions) RemoveQuietly(WithSuffix(partial, extension));
        if (forExport) {
            RemoveQuietly(shz);
            RemoveQuietly(dbz);
        }
        throw;
    }
    if (forExport) {
        RemoveQuietly(shz);
        RemoveQuietly(dbz);
    }
}

void TBrlMapWinGIS::DrawLayer(const std::string& abrev, const std::string& stateFIPS, const std::string& countyFIPS,
                              char kind, std::uint32_t color) {
    if (IsOneOf(abrev, NonDrawnLayers)) return;
    if (++layerCount > MaxDrawnLayers) return;
    const auto base = ScratchBaseName(abrev, stateFIPS, countyFIPS);
    const auto shp = WithSuffix(base, ".shp");
    if (!std::filesystem::exists(shp)) BuildShapefileSet(base, false);
    const int handle = map->AddLayer(shp, true);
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
}

void TBrlMapWinGIS::ExportLayer(const std::string& abrev, const std::string& stateName, const std::string& stateFIPS,
                                const std::string& countyName, const std::string& countyFIPS) {
    const std::string kind = ExportKind(abrev);
    ++layerCount;
    // The county list carries names already decoded to UTF-8, the names on disk.
    const std::string& state = stateName;
    const std::string& county = countyName;
    const std::filesystem::path exportDir = std::filesystem::path(ProgramDir) / "ShapeExport";
    if (!IsPlainDirectoryName(state)) throw TOrvexError("Cannot create file " + (exportDir / state).string());
    const std::filesystem::path dir1 = exportDir / state;
    if (!IsPlainDirectoryName(county)) throw TOrvexError("Cannot create file " + (dir1 / county).string());
    const std::filesystem::path dir2 = dir1 / county;
    const std::string name = BuildShapeFileName(state, stateFIPS, county, countyFIPS, abrev);
    if (!IsPlainDirectoryName(name)) throw TOrvexError("Cannot create file " + (dir2 / name).string());
    const std::filesystem::path base = dir2 / name;
    // A failed creation shows up as the file creation error that follows.
    CreateDirectoryQuietly(dir1);
    CreateDirectoryQuietly(dir2);

    if (kind == "SHAPEFILE") {
        if (!std::filesystem::exists(WithSuffix(base, ".shp"))) BuildShapefileSet(base, true);
    } else if (kind == "DBFONLY") {
        const auto dbz = WithSuffix(base, ".dbz");
        const auto partial = WithSuffix(base, ".partial.dbf");
        try {
            ExtractOrThrow("DBFDATA", dbz);
            {
                TFileSource attributes(dbz);
                TBrlShapeFile().BuildDbf(attributes, partial);
            }
            WriteTextFile(WithSuffix(base, ".cpg"), DataCodePage);
            RenameOrThrow(partial, WithSuffix(base, ".dbf"));
        } catch (...) {
            RemoveQuietly(partial);
            RemoveQuietly(dbz);
            throw;
        }
        RemoveQuietly(dbz);
    } else {
        const auto partial = WithSuffix(base, ".partial.txt");
        try {
            ExtractOrThrow("DBFDATA", partial);
            RenameOrThrow(partial, WithSuffix(base, ".txt"));
        } catch (...) {
            RemoveQuietly(partial);
            throw;
        }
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
    int result = IdentifyNothing;
    for (int i = 0; i < layers; ++i) {
        const int handle = map->LayerHandle(i);
        const int shapeType = map->LayerShapeType(handle);
        std::vector<int> found;
        {
            TBusyGuard busy(OnBusyChanged);
            found = map->SelectShapes(handle, {point.X, point.Y, point.X, point.Y}, tolerance);
        }
        if (found.empty()) continue;
        result = IdentifyFound;
        for (const int shape : found) {
            if (shapeType == ShapeTypePolygon)
                map->SetShapeFillColor(handle, shape, fillHighlight);
            else if (shapeType == ShapeTypeArc)
                map->SetShapeLineColor(handle, shape, lineHighlight);
        }
        FieldData = ReadFieldData(AttributeTableOf(map->LayerFileName(handle)), found.front());
    }
    return result;
}

}  // namespace Orvex
