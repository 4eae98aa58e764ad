/*
 * Finds which state database files exist, either in a local directory or through a finder on a
 * server, and prunes the selector tree to the states found. The server state lives in one
 * function-local static: the chosen server, the supplied finder, and the last answer together with
 * the server it came from. UseDataServer drops that answer when the server changes, and
 * FindServerDatabases returns it again for the same server. Local and server lists are both sorted
 * with LessNoCase. TextToInteger parses the state codes stored as node texts; SelectorTreeStates
 * passes over codes it cannot parse, while PruneSelectorTree lets the exception through.
 */
#include "app/StateDatabases.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/C_Global.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"
#include "app/TextEncoding.h"

namespace Orvex {

namespace {

// A two-letter code plus "_06FE.FDB" makes 11 characters; FindStateDatabases keeps this many from
// the end of each path.
constexpr std::size_t DatabaseNameLength = 11;  // "CA_06FE.FDB"

// The char is cast to unsigned char first, because std::tolower on a negative char, such as a byte
// above 127, is undefined.
char LowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                                                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

// Ascending without regard to case; texts equal but for case keep a fixed order.
bool LessNoCase(const std::string& a, const std::string& b) {
    // mismatch stops at the first pair that differs after case folding, or at the end of the
    // shorter text.
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
    // Here one text is a case-insensitive prefix of the other. The shorter sorts first ("ca"
    // before "CA_"), and texts of equal length fall back to byte order, so "CA" sorts before "ca".
    if (mismatch.first == a.end() || mismatch.second == b.end()) {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
    // The comparison is unsigned, so bytes above 127 sort after ASCII.
    return static_cast<unsigned char>(LowerAscii(*mismatch.first)) <
           static_cast<unsigned char>(LowerAscii(*mismatch.second));
}

// The server of the process, and what was last found on a server.
struct TServerState {
    std::optional<TDataServer> Server;
    std::optional<std::pair<TDataServer, std::vector<std::string>>> Found;
    TServerDatabaseFinder Finder;
};

TServerState& ServerState() {
    // As a function-local static, the state is built on first use, whatever the order of static
    // initialization.
    static TServerState state;
    return state;
}

}  // namespace

const std::optional<TDataServer>& DataServer() { return ServerState().Server; }

void UseDataServer(const std::optional<TDataServer>& server) {
    TServerState& state = ServerState();
    state.Server = server;
    // An answer for the same server survives. Passing no server clears it, because an optional
    // holding a value never equals an empty one.
    if (state.Found && state.Found->first != server) state.Found.reset();
}

void SetServerDatabaseFinder(TServerDatabaseFinder finder) { ServerState().Finder = std::move(finder); }

void FindServerDatabases(const TDataServer& server, const std::vector<int>& stateFIPS, std::vector<std::string>& list) {
    TServerState& state = ServerState();
    // The cached answer is returned without calling the finder, even when stateFIPS differs from
    // the call that produced it.
    if (state.Found && state.Found->first == server) {
        list = state.Found->second;
        return;
    }
    if (!state.Finder) throw TOrvexError("This program cannot read databases on a server");
    std::vector<std::string> names;
    for (const int fips : stateFIPS) {
        // An unknown code gives an empty code and is skipped, and a repeated state is asked for
        // once: {6, 6} asks for "CA_06FE.FDB" a single time.
        const std::string code = StateFIPSToCode(fips);
        const std::string name = code + "_06FE.FDB";
        if (!code.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::vector<std::string> found = state.Finder(server, names);
    std::sort(found.begin(), found.end(), LessNoCase);
    // The answer is cached only after the finder returns, so a finder that throws caches nothing.
    state.Found.emplace(server, found);
    list = std::move(found);
}

int TextToInteger(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes '-' but not '+'
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The call fails on empty text or a lone "+", on a value outside int (from_chars reports out
    // of range), on trailing characters such as "6a", and on "+-5". By contrast, "+5" gives 5 and
    // "-5" gives -5.
    if (first == last || error != std::errc() || end != last || (first != text.data() && *first == '-'))
        throw TOrvexError("'" + text + "' is not a valid integer value");
    return value;
}

void FindStateDatabases(std::vector<std::string>& list) { FindStateDatabases(DataDir, list); }

void FindStateDatabases(const std::string& dataDir, std::vector<std::string>& list) {
    list.clear();
    // The search pattern is dataDir + "*.FDB": whatever follows DataDir's last
    // separator is a name prefix, the rest is the directory to search.
    const std::size_t slash = dataDir.rfind('/');
    // "/srv/Data/" gives that directory with an empty prefix, and "/srv/Data/TX" gives
    // "/srv/Data/" with prefix "TX". Text with no slash searches the working directory, using the
    // whole text as the prefix.
    const std::string directory = slash == std::string::npos ? "." : dataDir.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? dataDir : dataDir.substr(slash + 1);
    const std::string suffix = ".FDB";

    std::error_code error;
    std::filesystem::directory_iterator entry(directory, error);
    // These overloads take an error code, so an error on the directory or on an entry ends the
    // loop quietly, keeping what was collected so far.
    for (const std::filesystem::directory_iterator end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The length check stops the prefix and the suffix from overlapping inside a short name.
        if (name.size() < prefix.size() + suffix.size() || !StartsWithNoCase(name, prefix) ||
            !EndsWithNoCase(name, suffix))
            continue;
        const std::string full = dataDir + name;
        // "CA_06FE.FDB" is kept as it is, while a longer name such as "XCA_06FE.FDB" is cut to
        // "CA_06FE.FDB".
        list.push_back(full.size() > DatabaseNameLength ? full.substr(full.size() - DatabaseNameLength) : full);
    }
    std::sort(list.begin(), list.end(), LessNoCase);
}

std::optional<std::string> StateDatabasePath(const std::string& stateFIPS) {
    // "06" and "6" both parse to 6; a non-integer throws here, before any lookup.
    const std::string code = StateFIPSToCode(TextToInteger(stateFIPS));
    if (code.empty()) return std::nullopt;
    return DataDir + code + "_06FE.FDB";
}

void StateDatabasePath(const std::string& stateFIPS, std::string& path) {
    if (auto found = StateDatabasePath(stateFIPS)) path = std::move(*found);
}

std::vector<int> SelectorTreeStates(const TSelectorTree& tree) {
    std::vector<int> states;
    // Only the first top-level node serves as the root; its state nodes are the children whose
    // SumLevTLC text is "40".
    if (tree.Empty()) return states;
    const TSelectorNode& root = tree.TopLevel(0);
    for (std::size_t i = 0; i < root.ChildCount(); ++i) {
        const TSelectorNode& state = root.Child(i);
        if (state.Text(SumLevTLC) != "40") continue;
        try {
            // Node texts are stored as Windows-1252 and are converted before parsing.
            states.push_back(TextToInteger(Cp1252ToUtf8(state.Text(StateNumTLC))));
        } catch (const TOrvexError&) {
            // PruneSelectorTree reports such a node.
        }
    }
    return states;
}

void PruneSelectorTree(TSelectorTree& tree, const std::vector<std::string>& databases, const TSplashLine& splashLine) {
    if (tree.Empty()) return;
    TSelectorNode& root = tree.TopLevel(0);
    // Backwards, so that a removal does not shift the children still to be visited.
    for (std::size_t i = root.ChildCount(); i-- > 0;) {
        const TSelectorNode& state = root.Child(i);
        if (state.Text(SumLevTLC) != "40") continue;
        bool found = false;
        // With no databases, every state node is removed without its code being parsed, so nothing
        // can throw.
        if (!databases.empty()) {
            const int fips = TextToInteger(Cp1252ToUtf8(state.Text(StateNumTLC)));
            for (const std::string& database : databases) {
                // The first two characters are the postal code, e.g. "CA" of "CA_06FE.FDB".
                const int databaseFIPS = StateCodeToFIPS(database.substr(0, 2));
                // A file whose name starts with no postal code (-1) belongs to no
                // state, even to a node whose code text is "-1".
                if (databaseFIPS < 0 || databaseFIPS != fips) continue;
                if (splashLine) splashLine("Loading data for " + StateFIPSToName(databaseFIPS));
                found = true;
                break;
            }
        }
        // The child is removed only after the last use of the state reference.
        if (!found) root.RemoveChild(i);
    }
}

void PruneSelectorTree(TSelectorTree& tree, const TSplashLine& splashLine) {
    PruneSelectorTree(tree, StateDatabases, splashLine);
}

}  // namespace Orvex
