#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/LayerCatalogue.h"
#include "app/StateTable.h"

// Process-wide state shared by the viewer, the command-line tool and the
// engine: the reference tables, the settings in memory and the run flags.
namespace Orvex {

// A colour as 0x00BBGGRR, red in the lowest byte.
using TColor = std::uint32_t;

// The executable's directory with a trailing separator; empty until start-up sets it.
extern std::string ProgramDir;
// Directory searched for state databases, with a trailing separator (from the settings).
extern std::string DataDir;
// The data set in use (a folder holding Orvex.sct and Data/), the draw cache
// and the export folder; each with a trailing separator (app/DataSet.h).
extern std::string DataSetDir;
extern std::string ScratchDir;
extern std::string ExportDir;
// File names of the state databases found in DataDir.
extern std::vector<std::string> StateDatabases;

extern std::array<TGlobalParam, 80> States;
extern std::array<TLayerData, 101> Layers;
extern int LastLayerIndex;
extern std::string EditionCode;
extern std::vector<TTigerLayerData> SelectedCounties;

// Naming convention of exported files.
extern std::string SFPrefix;
extern bool SFYear;
extern bool SFEdition;
extern bool SFUseStateFIPS;
extern bool SFUseStateName;
extern bool SFUseCountyFIPS;
extern bool SFUseLayerAbrev;

extern TColor SelectedFillColor;
extern TColor SelectedLineColor;
extern int SGPanelHeight;

// Set by the Stop command (or Ctrl-C in orvex-cli); tested and cleared by a run.
extern std::atomic<bool> StopRequested;
extern bool RedrawPending;
extern bool OptionsLoaded;

}  // namespace Orvex
