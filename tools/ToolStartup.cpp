#include "tools/ToolStartup.h"

#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/LayerCatalogue.h"
#include "app/Settings.h"
#include "app/StateDatabases.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"

namespace Orvex {

std::string ExecutableDir() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string() + "/";
}

namespace {

std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The data set a tool opens: the one named, else the program folder named,
// else the one the viewer would open at start.
std::filesystem::path ToolDataSet(const TToolPlaces& places) {
    if (!places.DataSet.empty()) {
        if (!IsDataSet(places.DataSet))
            throw TOrvexError(places.DataSet + " holds no " + SelectorTreeFileName + ". " + ChooseDataSetHint);
        return places.DataSet;
    }
    if (!places.ProgramDir.empty()) return ProgramDir;
    const TDataSetStart start =
        FindStartDataSet(ProgramDir, LoadChosenPlaces().DataSetPath, InstalledShareDir(ExecutableDir()));
    if (start.Source == TDataSetStart::TSource::None) throw TOrvexError(start.Message);
    return start.Root;
}

}  // namespace

void LoadReferenceState(const std::string& tool, const std::string& programDir) {
    FillStateTable();
    FillLayerCatalogue();
    LastLayerIndex = 72;
    for (const auto& message : LoadSettings()) std::cerr << tool << ": " << message << "\n";
    ProgramDir = WithSeparator(programDir.empty() ? ExecutableDir() : std::filesystem::absolute(programDir).string());
}

void LoadProgramState(const std::string& tool, const TToolPlaces& places) {
    LoadReferenceState(tool, places.ProgramDir);
    // The tools read the databases of the data set's own Data/ folder; the
    // stored data folder is the viewer's.
    const TDataSetPlaces opened = OpenDataSet(ToolDataSet(places), ProgramDir);
    // A program folder named on the command line keeps its exports beside
    // it whatever folder the viewer was told to export to.
    if (!places.ProgramDir.empty() && opened.Portable)
        ExportDir = WithSeparator((opened.Root / "ShapeExport").string());
    if (!places.ExportDir.empty()) ExportDir = WithSeparator(std::filesystem::absolute(places.ExportDir).string());
}

TDatabaseLogin ToolDatabaseLogin() { return LoadDatabaseLogin(ShippedFileDir(ExecutableDir(), "Database.reg")); }

void ShowOnlyLayers(const std::string& list) {
    if (list.empty()) return;
    for (int i = 0; i <= LastLayerIndex; ++i) Layers[i].Show = false;
    std::stringstream items(list);
    for (std::string abrev; std::getline(items, abrev, ',');) {
        if (abrev.empty()) continue;
        bool found = false;
        for (int i = 0; i <= LastLayerIndex; ++i)
            if (Layers[i].Abrev == abrev) Layers[i].Show = found = true;
        if (!found) throw TOrvexError("'" + abrev + "' is not a layer abbreviation");
    }
}

}  // namespace Orvex
