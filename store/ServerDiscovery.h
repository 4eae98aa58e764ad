#pragma once

#include <string>
#include <vector>

#include "app/StateDatabases.h"
#include "store/FirebirdClient.h"

// Which state databases a Firebird server has. A server's folders cannot be
// listed through the client, so each database is asked for by attaching it.
namespace Orvex {

// How long a probe may take to reach the server, and how many run at once.
inline constexpr unsigned ServerProbeTimeoutSeconds = 5;
inline constexpr unsigned ServerProbesAtOnce = 8;

// Of names ("CA_06FE.FDB"), those the server attaches as PathPrefix + name
// for login, in the order given. The probes run a few at a time, each with
// a short timeout. A missing database is left out; any other failure (a
// refused login, a server that cannot be reached) stops the search and is
// thrown as TOrvexError naming the server, never the password.
[[nodiscard]] std::vector<std::string> FindDatabasesOnServer(const TDataServer& server,
                                                             const std::vector<std::string>& names,
                                                             const TDatabaseLogin& login);

// Makes FindDatabasesOnServer, with the user's database login, the finder
// of app/StateDatabases (SetServerDatabaseFinder).
void InstallServerDatabaseFinder();

}  // namespace Orvex
