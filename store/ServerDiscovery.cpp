/*
 * Finds which of the given names a server holds by attaching each one, using a few threads, and
 * installs that search as the state databases' finder. The workers share one atomic cursor over
 * the names. Each writes its answer into its own slot of the results, so the found names keep the
 * given order. The first failure other than a missing database is kept under a mutex and stops
 * further probes. It is thrown after every worker has joined.
 */
#include "store/ServerDiscovery.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/TOrvexError.h"
#include "store/DatabaseLogin.h"

namespace Orvex {

namespace {

// Unknown marks a name no worker has answered yet.
enum class TProbe { Unknown, Present, Missing };

// Attaches one database and lets it go; true when the server has it.
bool ServerHas(const TDataServer& server, const std::string& name, const TDatabaseLogin& login) {
    try {
        TFbAttachment attachment = TFbAttachment::AttachRemote({server.Host, server.Port, server.PathPrefix + name},
                                                               login, ServerProbeTimeoutSeconds);
        attachment.Detach();
        return true;
    } catch (const TFbError& error) {
        if (error.Fault() == TFbFault::MissingDatabase) return false;
        throw;
    }
}

}  // namespace

std::vector<std::string> FindDatabasesOnServer(const TDataServer& server, const std::vector<std::string>& names,
                                               const TDatabaseLogin& login) {
    std::vector<TProbe> results(names.size(), TProbe::Unknown);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::optional<std::string> failure;

    const auto probe = [&] {
        // The failed check comes before next++, so once a probe fails no worker takes another
        // name.
        for (std::size_t i; !failed && (i = next++) < names.size();) {
            try {
                results[i] = ServerHas(server, names[i], login) ? TProbe::Present : TProbe::Missing;
            } catch (const std::exception& error) {
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = error.what();
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    // With no names no thread starts, and with 3 names only 3 threads run.
    const std::size_t count = std::min<std::size_t>(ServerProbesAtOnce, names.size());
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(probe);
    for (std::thread& worker : workers) worker.join();
    if (failure) throw TOrvexError(*failure);

    std::vector<std::string> found;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (results[i] == TProbe::Present) found.push_back(names[i]);
    return found;
}

void InstallServerDatabaseFinder() {
    SetServerDatabaseFinder([](const TDataServer& server, const std::vector<std::string>& names) {
        return FindDatabasesOnServer(server, names, LoadDatabaseLogin(ShippedFileDir(ProgramDir, "Database.reg")));
    });
}

}  // namespace Orvex
