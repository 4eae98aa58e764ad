#pragma once

#include <string>

#include "store/DatabaseLogin.h"

namespace Orvex {

// The start-up the command-line tools share with one another: where the
// program lives, the reference tables and settings as the viewer fills them,
// the database login, and the layers a run shows.

// The directory of the running executable, with a trailing separator (empty
// when it cannot be found).
[[nodiscard]] std::string ExecutableDir();

// Where a tool finds its data: a program folder (the portable layout, data
// set and outputs in one folder), a data set folder, and the export folder.
// Empty fields take the defaults.
struct TToolPlaces {
    std::string ProgramDir;  // default: the executable's directory
    std::string DataSet;     // default: as the viewer starts (app/DataSet.h)
    // Default: ShapeExport/ of a writable ProgramDir given here; else the
    // export folder the user chose, as in the viewer.
    std::string ExportDir;
};

// Fills the state table and the layer catalogue, loads the settings (what
// could not be read is reported on standard error after "<tool>: ") and sets
// ProgramDir (the executable's directory, or programDir) with a trailing
// separator.
void LoadReferenceState(const std::string& tool, const std::string& programDir = {});
// LoadReferenceState, then opens the data set (places.DataSet;
// else places.ProgramDir when given; else the one the viewer would open at
// start) with its own Data/ folder, and finds the state databases there.
// Throws TOrvexError when there is no data set, naming where it looked.
void LoadProgramState(const std::string& tool, const TToolPlaces& places = {});

// The database login of the user, from the settings (the defaults shipped
// beside the executable or in the installed shared files).
[[nodiscard]] TDatabaseLogin ToolDatabaseLogin();

// Shows exactly the layers of a comma-separated list of abbreviations
// ("CTYCU,LKA"); an empty list keeps the settings' shown layers. An unknown
// abbreviation throws TOrvexError.
void ShowOnlyLayers(const std::string& list);

}  // namespace Orvex
