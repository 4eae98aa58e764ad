#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/StateDatabases.h"

// Where the data lives and where the program may write.
//
// A data set is a folder that holds the selector tree file Orvex.sct and a
// Data/ folder with the state databases. The program's own folder is the data
// set when it holds Orvex.sct (the portable layout of the build tree); else the
// data set the user chose last; else the sample data set installed in
// share/orvex/sample. The program never writes into a data set it did not
// come with: the draw cache of any other data set lies under the user's cache
// folder, and exports go to the export folder the user chose (default
// ~/ShapeExport).
namespace Orvex {

inline constexpr const char* SelectorTreeFileName = "Orvex.sct";
// Beside the selector tree file, names the Firebird server that holds the
// set's state databases instead of its Data/ folder (ReadServerFile).
inline constexpr const char* ServerFileName = "Server.conf";
// What the user reads when no data set was found, after the folders looked at.
inline constexpr const char* ChooseDataSetHint =
    "Choose a folder that holds Orvex.sct and Data/ with File \u2192 Open Data Set\u2026";

// Whether dir holds the selector tree file (a data set; its Data/ may still be
// empty or missing, which the start-up reports).
[[nodiscard]] bool IsDataSet(const std::filesystem::path& dir);

// The shared files of an installed program: <programDir>/../share/orvex when
// that folder exists (the installed tree may be moved as a whole).
[[nodiscard]] std::optional<std::filesystem::path> InstalledShareDir(const std::filesystem::path& programDir);
// The sample data set inside the shared files.
[[nodiscard]] std::filesystem::path InstalledSampleDataSet(const std::filesystem::path& shareDir);
// A file shipped with the program (Database.reg, help.html): beside the
// executable when it is there (build tree), else in the shared files; the
// directory holding it, or programDir when neither has it.
[[nodiscard]] std::filesystem::path ShippedFileDir(const std::filesystem::path& programDir,
                                                   const std::string& fileName);

// The places the user chose, kept in the viewer's key (app/ViewerSettings.h)
// as "DataSetPath" (the data set opened last) and "ExportPath" (the export folder).
struct TChosenPlaces {
    std::string DataSetPath;  // empty: none chosen yet
    std::string ExportPath;   // empty: none chosen yet
};
[[nodiscard]] TChosenPlaces LoadChosenPlaces();
// Writes the one value at once (a choice survives a crash). Throws TOrvexError
// when the key cannot be written.
void RememberDataSet(const std::filesystem::path& dataSet);
void RememberExportFolder(const std::filesystem::path& folder);

// The data set a start opens, and where it was looked for.
struct TDataSetStart {
    enum class TSource { ProgramFolder, Chosen, InstalledSample, None };
    TSource Source = TSource::None;
    std::filesystem::path Root;                   // empty when Source is None
    std::vector<std::filesystem::path> LookedAt;  // in the order they were tried
    // For the user, or empty: the chosen data set is gone, or nothing was
    // found ("No data set was found in ...\n" + ChooseDataSetHint).
    std::string Message;
};
[[nodiscard]] TDataSetStart FindStartDataSet(const std::filesystem::path& programDir, const std::string& chosenDataSet,
                                             const std::optional<std::filesystem::path>& shareDir);

// The server named by dir/Server.conf, or none when there is no such file.
// The file holds "Key = Value" lines (blank lines and lines starting with #
// are skipped; keys ignore case): Host (a host name or IPv4 address), Port
// (optional, 3050 by default) and Path (the folder of the state databases on
// the server with its trailing /, or the start of their alias names).
// Throws TOrvexError naming the file and the line for anything else, an
// unknown key included, so that a typing error is not taken for a default.
[[nodiscard]] std::optional<TDataServer> ReadServerFile(const std::filesystem::path& dir);

// Where a data set's files are read and the draw cache written.
struct TDataSetPlaces {
    std::filesystem::path Root;         // the data set folder
    std::optional<TDataServer> Server;  // from Root/Server.conf: the databases are read from it
    std::filesystem::path DataDir;      // Root/Data/
    std::filesystem::path ScratchDir;   // Root/Scratch/ when portable, else CacheScratchDir(Root)
    bool Portable = false;              // the program's own folder, and writable
};
[[nodiscard]] TDataSetPlaces PlacesFor(const std::filesystem::path& root, const std::filesystem::path& programDir);
// $XDG_CACHE_HOME/orvex/<folder name>-<hash of the absolute path>/Scratch/
// (~/.cache when XDG_CACHE_HOME is unset or relative).
[[nodiscard]] std::filesystem::path CacheScratchDir(const std::filesystem::path& root);
// The export folder: the one chosen when there is one; else
// Root/ShapeExport/ when portable; else ~/ShapeExport/.
[[nodiscard]] std::filesystem::path DefaultExportDir(const TDataSetPlaces& places, const TChosenPlaces& chosen);

// The folder searched for state databases at start-up from the stored
// "DataDirPath": the stored folder when it holds a state database (a relative
// one is taken below programDir); else the data set's own Data/, with a
// message for status panel 2 unless the stored value is the one the program
// itself writes for another folder (ProgramDir + "Data/"). A set on a server
// reads no local folder: its own Data/ is given, without a message.
struct TDataFolder {
    std::string Dir;  // with a trailing separator
    std::string Message;
};
[[nodiscard]] TDataFolder EffectiveDataDir(const std::string& stored, const TDataSetPlaces& places,
                                           const std::filesystem::path& programDir);

// Sets DataSetDir, DataDir, ScratchDir and ExportDir (all with a trailing
// separator) and fills StateDatabases from DataDir. For a set on a server,
// DataDir is the server's PathPrefix (dataDir is not used), DataServer is set
// and StateDatabases holds the databases the server has of the states in
// the set's selector tree.
void UseDataSet(const TDataSetPlaces& places, const std::string& dataDir, const std::filesystem::path& exportDir);
// The usual way to open a data set: its places seen from programDir, DataDir
// from dataDir (empty: the set's own Data/) and the export folder from the
// user's choice (DefaultExportDir). Returns the places.
TDataSetPlaces OpenDataSet(const std::filesystem::path& root, const std::filesystem::path& programDir,
                           const std::string& dataDir = {});

}  // namespace Orvex
