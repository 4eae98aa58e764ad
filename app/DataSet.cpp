/*
 * Finds the data set a run opens and derives from it every folder the program reads or writes.
 * FindStartDataSet picks a root: the program folder, then the set chosen last, then the installed
 * sample. PlacesFor turns that root into data, scratch and server places, reading Server.conf
 * through ReadServerFile. DefaultExportDir and EffectiveDataDir settle the export and database
 * folders, and UseDataSet then publishes everything into the C_Global globals and refills
 * StateDatabases. OpenDataSet chains PlacesFor, DefaultExportDir and UseDataSet in that order, and
 * the user's choices persist in the viewer settings.
 */
#include "app/DataSet.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "app/C_Global.h"
#include "app/SelectorTreeStream.h"
#include "app/StateDatabases.h"
#include "app/TOrvexError.h"
#include "app/ViewerSettings.h"

namespace Orvex {

namespace fs = std::filesystem;

namespace {

// Names of the viewer-settings values; LoadChosenPlaces reads them and RememberValue writes them,
// so both sides must use these same constants.
constexpr const char* DataSetValue = "DataSetPath";
constexpr const char* ExportValue = "ExportPath";

// Appends '/' unless one is already there, so an empty path becomes "/"; callers concatenate file
// names straight onto the result.
std::string WithSeparator(const fs::path& path) {
    std::string text = path.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// The absolute, normalised form of a path, without resolving links (a path
// that does not exist has no canonical form).
fs::path Absolute(const fs::path& path) {
    // If fs::absolute fails, the path is kept as given, so the result may stay relative.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    // "a/b/" and "a/b" name one folder.
    if (absolute.has_parent_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    return absolute;
}

// fs::equivalent follows links but needs both paths to exist; when either is missing, its error is
// ignored and the lexical absolute forms are compared instead.
bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return Absolute(a) == Absolute(b);
}

// Missing or unreadable paths give false; the error_code overload keeps this from throwing.
bool IsDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A user's folder from the environment: XDG base variables must be absolute
// to count, as the base directory rules say.
fs::path HomeDir() {
    // An unset or relative HOME yields an empty path, which callers treat as having no home.
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? fs::path(home) : fs::path();
}

// An empty result means neither variable qualifies, and CacheScratchDir turns that into an error.
fs::path CacheHome() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') return cache;
    const fs::path home = HomeDir();
    return home.empty() ? fs::path() : home / ".cache";
}

// FNV-1a: a stable short name for a path, the same in every run and build.
std::string PathHash(const std::string& text) {
    // Each byte is XORed in and then multiplied with unsigned 64-bit wrap-around. The result is
    // printed as 16 zero-padded hex digits, so two sets with the same folder name get different
    // cache folders.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    std::ostringstream out;
    out << std::hex << std::setw(16) << std::setfill('0') << hash;
    return out.str();
}

// Whether the folder holds a state database (a *.FDB entry, any case).
bool HoldsDatabase(const std::string& dir) {
    std::vector<std::string> found;
    FindStateDatabases(dir, found);
    return !found.empty();
}

// Stores the absolute normal form, so a relative choice keeps its meaning after the working
// directory changes.
void RememberValue(const char* name, const fs::path& value) { WriteViewerString(name, Absolute(value).string()); }

// Strips spaces, tabs and CRs at both ends, so CRLF files parse and a line holding only those
// becomes empty.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A host name or an IPv4 address: letters, digits, dots and hyphens, not
// starting with a hyphen. Nothing else reaches the client's connection
// string, where '/' and ':' would change which server or port is meant.
bool IsHostName(const std::string& host) {
    // 253 characters is the longest full DNS name.
    return !host.empty() && host.size() <= 253 && host.front() != '-' &&
           std::all_of(host.begin(), host.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
}

// One "Key = Value" line of the server file into server; throws what is wrong with it.
void ReadServerLine(const std::string& key, const std::string& value, TDataServer& server) {
    // The key arrives trimmed and lower-cased, so "HOST" and " Host " both match; a repeated key
    // overwrites the earlier value.
    if (key == "host") {
        if (!IsHostName(value)) throw TOrvexError("Host must be a host name or an IPv4 address");
        server.Host = value;
    } else if (key == "port") {
        // A limit of five digits keeps std::stoi from overflowing. "0" and "70000" parse but fail
        // the range check, while "" and "30a" become 0 and fail too.
        const bool digits = !value.empty() && value.size() <= 5 &&
                            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int port = digits ? std::stoi(value) : 0;
        if (port < 1 || port > 65535) throw TOrvexError("Port must be a number from 1 to 65535");
        server.Port = static_cast<unsigned>(port);
    } else if (key == "path") {
        if (value.empty() || HasControlCharacter(value)) throw TOrvexError("Path must not be empty");
        // The value is kept as written; per the header it is a folder with its trailing '/' or the
        // start of alias names.
        server.PathPrefix = value;
    } else {
        throw TOrvexError("unknown key; Host, Port and Path are known");
    }
}

}  // namespace

std::optional<TDataServer> ReadServerFile(const fs::path& dir) {
    const fs::path file = dir / ServerFileName;
    std::error_code error;
    // A missing file is not an error, because the set is then read from its local Data/. A file
    // that exists but cannot be opened throws.
    if (!fs::exists(file, error)) return std::nullopt;
    std::ifstream in(file);
    if (!in) throw TOrvexError("Cannot read " + file.string());
    TDataServer server;
    std::string line;
    // number counts every physical line, blank and comment lines included, so the reported line
    // matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        try {
            if (equals == std::string::npos) throw TOrvexError("a line must read Key = Value");
            // Splits at the first '=', so a Path value may itself contain '='.
            ReadServerLine(LowerCase(Trimmed(line.substr(0, equals))), Trimmed(line.substr(equals + 1)), server);
        } catch (const std::exception& fault) {
            throw TOrvexError(file.string() + ", line " + std::to_string(number) + ": " + fault.what());
        }
    }
    // bad() singles out a read error; the normal end of file sets eof and fail but not bad.
    if (in.bad()) throw TOrvexError("Cannot read " + file.string());
    // Port may be left out, and TDataServer's own default then stands, but Host and Path must each
    // appear.
    if (server.Host.empty() || server.PathPrefix.empty())
        throw TOrvexError(file.string() + " must name the server's Host and the Path of its state databases");
    return server;
}

bool IsDataSet(const fs::path& dir) {
    std::error_code error;
    // An empty dir is rejected first because empty / "Orvex.sct" would be a relative name resolved
    // against the working directory.
    return !dir.empty() && fs::is_regular_file(dir / SelectorTreeFileName, error);
}

std::optional<fs::path> InstalledShareDir(const fs::path& programDir) {
    if (programDir.empty()) return std::nullopt;
    // programDir is made absolute first, and lexically_normal then removes the ".." without
    // following links. For example, /opt/orvex/bin becomes /opt/orvex/share/orvex.
    const fs::path share = (Absolute(programDir) / ".." / "share" / "orvex").lexically_normal();
    if (!IsDirectory(share)) return std::nullopt;
    return share;
}

fs::path InstalledSampleDataSet(const fs::path& shareDir) { return shareDir / "sample"; }

fs::path ShippedFileDir(const fs::path& programDir, const std::string& fileName) {
    std::error_code error;
    // programDir is also the fallback, so callers always get a folder and must find out for
    // themselves whether the file is really there.
    if (fs::exists(programDir / fileName, error)) return programDir;
    if (const auto share = InstalledShareDir(programDir); share && fs::exists(*share / fileName, error)) return *share;
    return programDir;
}

TChosenPlaces LoadChosenPlaces() {
    TChosenPlaces places;
    // Unset values read as empty, which TChosenPlaces takes to mean that nothing has been chosen
    // yet.
    places.DataSetPath = ReadViewerString(DataSetValue).value_or("");
    places.ExportPath = ReadViewerString(ExportValue).value_or("");
    return places;
}

void RememberDataSet(const fs::path& dataSet) { RememberValue(DataSetValue, dataSet); }

void RememberExportFolder(const fs::path& folder) { RememberValue(ExportValue, folder); }

TDataSetStart FindStartDataSet(const fs::path& programDir, const std::string& chosenDataSet,
                               const std::optional<fs::path>& shareDir) {
    using TSource = TDataSetStart::TSource;
    TDataSetStart start;
    // Sets Source and an absolute Root and returns a copy, leaving any earlier Message in place. A
    // vanished chosen set is therefore still reported when the sample opens instead.
    const auto found = [&start](TSource source, const fs::path& root) {
        start.Source = source;
        start.Root = Absolute(root);
        return start;
    };
    // Each place is recorded before it is tested, so LookedAt lists every attempt in order.
    start.LookedAt.push_back(programDir);
    if (IsDataSet(programDir)) return found(TSource::ProgramFolder, programDir);
    if (!chosenDataSet.empty()) {
        start.LookedAt.emplace_back(chosenDataSet);
        if (IsDataSet(chosenDataSet)) return found(TSource::Chosen, chosenDataSet);
        start.Message = "The data set " + chosenDataSet + " opened last holds no " + SelectorTreeFileName + ".";
    }
    if (shareDir) {
        const fs::path sample = InstalledSampleDataSet(*shareDir);
        start.LookedAt.push_back(sample);
        if (IsDataSet(sample)) return found(TSource::InstalledSample, sample);
    }
    std::string looked;
    for (const fs::path& place : start.LookedAt) looked += "\n    " + place.string();
    // For example, when only /opt/orvex/bin was tried, the text is "No data set was found in:\n
    // /opt/orvex/bin\n" followed by the hint; this replaces the chosen-set message.
    start.Message = "No data set was found in:" + looked + "\n" + ChooseDataSetHint;
    return start;
}

TDataSetPlaces PlacesFor(const fs::path& root, const fs::path& programDir) {
    TDataSetPlaces places;
    places.Root = Absolute(root);
    // Server.conf is parsed here, so a malformed file makes PlacesFor throw before any global
    // changes.
    places.Server = ReadServerFile(places.Root);
    // The empty last part gives Data/ its trailing separator.
    places.DataDir = places.Root / "Data" / "";
    places.Portable =
        !programDir.empty() && SameFolder(places.Root, programDir) && ::access(places.Root.c_str(), W_OK | X_OK) == 0;
    places.ScratchDir = places.Portable ? places.Root / "Scratch" / "" : CacheScratchDir(places.Root);
    return places;
}

fs::path CacheScratchDir(const fs::path& root) {
    const fs::path absolute = Absolute(root);
    std::string name = absolute.filename().string();
    // A root of "/" has no file name, hence "root".
    if (name.empty()) name = "root";
    const fs::path cache = CacheHome();
    if (cache.empty())
        throw TOrvexError("No folder for the draw cache: neither XDG_CACHE_HOME nor HOME is set to an absolute path");
    // For example, /srv/maps/tiger gives <cache>/orvex/tiger-<16 hex digits>/Scratch/.
    return cache / "orvex" / (name + "-" + PathHash(absolute.string())) / "Scratch" / "";
}

fs::path DefaultExportDir(const TDataSetPlaces& places, const TChosenPlaces& chosen) {
    // A chosen export folder wins even for a portable set.
    if (!chosen.ExportPath.empty()) return fs::path(chosen.ExportPath) / "";
    if (places.Portable) return places.Root / "ShapeExport" / "";
    const fs::path home = HomeDir();
    if (home.empty()) throw TOrvexError("No folder for exports: HOME is not set to an absolute path");
    return home / "ShapeExport" / "";
}

TDataFolder EffectiveDataDir(const std::string& stored, const TDataSetPlaces& places, const fs::path& programDir) {
    const std::string own = WithSeparator(places.DataDir);
    // With nothing stored, or with a server set, the own Data/ is used silently.
    if (stored.empty() || places.Server) return {own, {}};
    // At the very first start the stored value is the relative "Data/",
    // written before the program's folder was known: it means that folder's Data/.
    // The stored text is kept as it is: a last part without a separator acts
    // as a name prefix, as in the search itself.
    const std::string candidate = fs::path(stored).is_absolute() ? stored : WithSeparator(programDir) + stored;
    const fs::path storedPath = candidate;
    if (HoldsDatabase(candidate)) return {candidate, {}};
    // The value the program writes for its own folder says nothing when
    // another folder is the data set (an installed program).
    if (SameFolder(storedPath, places.DataDir) || SameFolder(storedPath, programDir / "Data")) return {own, {}};
    std::error_code error;
    // An existing folder with no database is told apart from a missing one; in both cases the own
    // Data/ is used, with a message.
    const std::string why = fs::exists(storedPath, error) ? "holds no state database" : "does not exist";
    return {own, "The stored data folder " + candidate + " " + why + "; the data set's own " + own + " is used."};
}

void UseDataSet(const TDataSetPlaces& places, const std::string& dataDir, const fs::path& exportDir) {
    // A server is asked first: when it fails, the set in use stays as it was.
    std::vector<std::string> serverDatabases;
    if (places.Server) {
        const TSelectorTreeLoad tree = LoadSelectorTree(places.Root / SelectorTreeFileName);
        FindServerDatabases(*places.Server, SelectorTreeStates(tree.Tree), serverDatabases);
    }
    // The three folders are set the same way for local and server sets; only DataDir and
    // StateDatabases depend on where the databases live.
    DataSetDir = WithSeparator(places.Root);
    ScratchDir = WithSeparator(places.ScratchDir);
    ExportDir = WithSeparator(exportDir);
    UseDataServer(places.Server);
    if (places.Server) {
        // For a server, DataDir holds the remote PathPrefix rather than a local folder, and the
        // dataDir argument is ignored.
        DataDir = places.Server->PathPrefix;
        StateDatabases = std::move(serverDatabases);
        return;
    }
    // A given dataDir is used verbatim, because a last part without a separator acts as a name
    // prefix in the search.
    DataDir = dataDir.empty() ? WithSeparator(places.DataDir) : dataDir;
    // This comes after DataDir is assigned, since StateDatabases is filled from the new DataDir.
    FindStateDatabases(StateDatabases);
}

TDataSetPlaces OpenDataSet(const fs::path& root, const fs::path& programDir, const std::string& dataDir) {
    const TDataSetPlaces places = PlacesFor(root, programDir);
    // PlacesFor can throw on a bad Server.conf, and DefaultExportDir when HOME is unusable. Both
    // run before UseDataSet changes any global.
    UseDataSet(places, dataDir, DefaultExportDir(places, LoadChosenPlaces()));
    return places;
}

}  // namespace Orvex
