#pragma once

#include <string>
#include <vector>

// The user's settings: 157 values of one per-user settings key, read into the
// process-wide variables of C_Global at start-up and written back at an
// orderly close.
namespace Orvex {

// The key that holds the settings of the user interface.
inline constexpr const char* SettingsKeyPath = "Software/Brellon/TIGERLines/UI";
// Number of values a key written by SaveSettings holds.
inline constexpr int SettingsValueCount = 157;

// Fills the settings in memory from the key. When the key does not exist it is
// first created with the defaults (SaveSettings). When it cannot be opened for
// reading and writing, only ResetLayerSettings runs. A value that is missing,
// stored with the wrong type or outside the range the program can use takes
// its default and reading goes on (a missing string value reads as the empty
// text and is not an error; an empty "DataDirPath" means the program's own
// data directory, as at the first start). The result holds at most one
// message for all such values, "N values could not be read; defaults are
// used", which names them ("Failed to get data for '<name>'", "Invalid data
// type for '<name>'", "Value out of range for '<name>'") when they are few;
// and a failure to write the new key at the first start. Empty when all went
// well.
[[nodiscard]] std::vector<std::string> LoadSettings();

// Writes the settings in memory to the key, all 157 values in their fixed order.
// When the key does not exist the defaults are set in memory first (DataDir is
// left alone). "DataDirPath" is always ProgramDir + "Data/". A key that cannot
// be opened for writing gets nothing and nothing is reported; a failure while
// writing the file throws TOrvexError and leaves the previous file intact.
void SaveSettings();

// Fallback for a key that cannot be opened: catalogue rows 0 to 60 become
// unticked with a pseudo-random colour from 0 to 9999 (std::rand); rows 61 to
// 72 keep what they had.
void ResetLayerSettings();

}  // namespace Orvex
