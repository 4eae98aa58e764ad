#include "tools/ToolStartup.h"

#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/C_Global.h"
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

void LoadProgramState(const std::string& tool, const std::string& programDir) {
    FillStateTable();
    FillLayerCatalogue();
    LastLayerIndex = 72;
    for (const auto& message : LoadSettings()) std::cerr << tool << ": " << message << "\n";
    ProgramDir = programDir.empty() ? ExecutableDir() : std::filesystem::absolute(programDir).string();
    if (!ProgramDir.empty() && ProgramDir.back() != '/') ProgramDir += '/';
    // The tools look for databases where they read them: below the program directory.
    DataDir = ProgramDir + "Data/";
    FindStateDatabases(StateDatabases);
}

TDatabaseLogin ToolDatabaseLogin() { return LoadDatabaseLogin(ExecutableDir()); }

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
