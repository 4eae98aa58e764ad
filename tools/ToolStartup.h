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

// Fills the state table and the layer catalogue, loads the settings (what
// could not be read is reported on standard error after "<tool>: "), sets
// ProgramDir to programDir (default: the executable's directory) with a
// trailing separator, DataDir to its Data/ folder, and finds the state
// databases there.
void LoadProgramState(const std::string& tool, const std::string& programDir = {});

// The database login of the user, from the settings beside the executable.
[[nodiscard]] TDatabaseLogin ToolDatabaseLogin();

// Shows exactly the layers of a comma-separated list of abbreviations
// ("CTYCU,LKA"); an empty list keeps the settings' shown layers. An unknown
// abbreviation throws TOrvexError.
void ShowOnlyLayers(const std::string& list);

}  // namespace Orvex
