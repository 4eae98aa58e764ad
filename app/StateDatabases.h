#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/TSelectorTree.h"

// Discovery of the state database files (one per state, named like
// CA_06FE.FDB), locally or on a server, and the pruning of the selector tree
// to the states found.
namespace Orvex {

// The Firebird server a data set reads its state databases from: a state's
// database is PathPrefix + "CA_06FE.FDB" on the server at Host:Port
// (PathPrefix is a folder on the server with its trailing separator, or the
// start of an alias name).
struct TDataServer {
    std::string Host;
    unsigned Port = 3050;
    std::string PathPrefix;
    bool operator==(const TDataServer&) const = default;
};

// The server the process reads the state databases from (set by UseDataSet);
// none when they are local files in DataDir.
[[nodiscard]] const std::optional<TDataServer>& DataServer();
// Sets it. What was found on another server than this one is forgotten.
void UseDataServer(const std::optional<TDataServer>& server);

// Of the database names given ("CA_06FE.FDB"), those the server attaches as
// PathPrefix + name, in any order. Throws TOrvexError naming the server when
// it cannot be reached, refuses the login or fails otherwise; a database the
// server does not have is only left out. Supplied by the database client
// (SetServerDatabaseFinder), as this folder does not speak to databases.
using TServerDatabaseFinder =
    std::function<std::vector<std::string>(const TDataServer& server, const std::vector<std::string>& names)>;
void SetServerDatabaseFinder(TServerDatabaseFinder finder);

// Fills list (emptied first) with the database names ("CA_06FE.FDB") of the
// given states (FIPS codes; unknown ones are passed over) that the server
// has, sorted as FindStateDatabases sorts them. A directory on a server cannot
// be listed, so each state's database is asked for; the answer is kept and
// given again for the same server until UseDataServer names another one.
void FindServerDatabases(const TDataServer& server, const std::vector<int>& stateFIPS, std::vector<std::string>& list);

// Converts decimal text to an integer: an optional sign and digits, leading
// zeros allowed ("06" is 6). Throws TOrvexError "'x' is not a valid integer
// value" for anything else, including values outside the 32-bit range.
[[nodiscard]] int TextToInteger(const std::string& text);

// Fills list (emptied first) with the database files in DataDir: every entry,
// of any kind, whose name matches "*.FDB" without regard to case; each element
// is the last 11 characters of DataDir + name, and the list is sorted without
// regard to case. DataDir is used as stored: it should end with a separator,
// and without one its last part acts as a name prefix. A relative DataDir
// resolves against the working directory. A missing or
// unreadable directory gives an empty list.
void FindStateDatabases(std::vector<std::string>& list);
// The same in the folder dataDir.
void FindStateDatabases(const std::string& dataDir, std::vector<std::string>& list);

// Full path of a state's database: DataDir (the folder the databases were
// found in) + postal code + "_06FE.FDB" ("06" and "6" both give
// .../CA_06FE.FDB). Empty when no
// state has that code. Throws TOrvexError when stateFIPS is not an integer.
[[nodiscard]] std::optional<std::string> StateDatabasePath(const std::string& stateFIPS);
// The same, leaving path as it was when no state has that code.
void StateDatabasePath(const std::string& stateFIPS, std::string& path);

// The state codes (FIPS) of the state nodes that PruneSelectorTree looks at, in
// tree order; a node whose code is not an integer is passed over.
[[nodiscard]] std::vector<int> SelectorTreeStates(const TSelectorTree& tree);

// Called with each splash-window status line ("Loading data for California").
using TSplashLine = std::function<void(const std::string&)>;

// Removes from the first top-level node every child with summary level exactly
// "40" whose state has no file in databases (matched by the file's first two
// characters as a postal code against the node's column 2 as a number), with
// all its descendants. Runs over the children backwards; for every state that
// is kept, splashLine receives "Loading data for " + the state's name, so the
// last line is that of the first kept state in tree order.
// Throws TOrvexError when databases is not empty and a state node's column 2
// is not an integer. A tree without top-level nodes is left alone.
void PruneSelectorTree(TSelectorTree& tree, const std::vector<std::string>& databases, const TSplashLine& splashLine);
// The same against the process-wide StateDatabases.
void PruneSelectorTree(TSelectorTree& tree, const TSplashLine& splashLine);

}  // namespace Orvex
