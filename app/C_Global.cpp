/*
 * Defines the process-wide globals declared in C_Global.h, each starting empty, false or zero.
 * Start-up code must fill the folders, reference tables and settings before anything reads them;
 * FillLayerCatalogue fills the names in Layers.
 */
#include "app/C_Global.h"

namespace Orvex {

std::string ProgramDir;
std::string DataDir;
std::string DataSetDir;
std::string ScratchDir;
std::string ExportDir;
std::vector<std::string> StateDatabases;

std::array<TGlobalParam, 80> States{};
std::array<TLayerData, 101> Layers{};
int LastLayerIndex = 0;
std::string EditionCode;
std::vector<TTigerLayerData> SelectedCounties;

std::string SFPrefix;
bool SFYear = false;
bool SFEdition = false;
bool SFUseStateFIPS = false;
bool SFUseStateName = false;
bool SFUseCountyFIPS = false;
bool SFUseLayerAbrev = false;

TColor SelectedFillColor = 0;
TColor SelectedLineColor = 0;
int SGPanelHeight = 0;

std::atomic<bool> StopRequested = false;
bool RedrawPending = false;
bool OptionsLoaded = false;

}  // namespace Orvex
