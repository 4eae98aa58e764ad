#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/BlockStream.h"
#include "store/FirebirdClient.h"

namespace Orvex {

// The maps connection: the state databases of one run, each opened once (a
// local file, or a database on a server) and kept open for all its counties;
// each county is read in a read-only transaction of its own. A county's MAPS
// rows are selected and fetched whole (layer name and blob identifiers only,
// never blob contents); one row at a time is made current by its layer and
// its blobs are decoded into files.
class TStateDatabase {
public:
    explicit TStateDatabase(TDatabaseLogin login) : login(std::move(login)) {}
    ~TStateDatabase();
    TStateDatabase(const TStateDatabase&) = delete;
    TStateDatabase& operator=(const TStateDatabase&) = delete;

    // Makes the local file path the current database. Another database than
    // the current one ends the current county (EndCounty) and is attached at
    // once unless it is still attached from earlier in the run; the current
    // one changes nothing, and a database closed by Close is attached again
    // with the next SelectCounty.
    void Open(const std::filesystem::path& path);
    // The same for a database on a server, with the connection timeout of
    // TStateDatabase::ConnectTimeoutSeconds.
    void Open(const TServerDatabase& database);

    // Selects and fetches the county's MAPS rows in a new read-only
    // transaction (ending the previous county's); true when there is at least
    // one. Each code must be 1 to 3 decimal digits (leading zeros allowed, as
    // "06" is state 6); anything else is refused with TOrvexError before the
    // database is touched.
    [[nodiscard]] bool SelectCounty(std::string_view stateFIPS, std::string_view countyFIPS);

    // Makes the first fetched row whose MAPTYPE equals abrev (whole value,
    // ASCII case ignored, trailing blanks of the stored value ignored) the
    // current row. When there is none, false and no row is current.
    [[nodiscard]] bool LocateLayer(std::string_view abrev);

    // Decodes the named blob column ("SHPDATA", "DBFDATA") of the current row
    // into fileName, which is created or replaced. The blob is streamed through
    // the block stream decoder in pieces, and may decode to no more than
    // DecodedSizeLimit of the blob's size. Returns the decoder's result; a
    // stream that fails to decode is not an error here: the file keeps the
    // blocks decoded before the failure, and failure, when given, says which
    // block failed and why. A NULL blob gives an empty file. Failures of the
    // database or of the file throw TOrvexError; those of a server's
    // database name the server.
    bool ExtractBlobToFile(std::string_view columnName, const std::filesystem::path& fileName,
                           TBlockStreamFailure* failure = nullptr);

    // What identifies the current row's data across connections and runs: the
    // database's creation stamp and the row's blob identifiers, as file-name
    // safe text. A replaced database (made anew) or a rewritten row gives
    // another identity; the same file opened again gives the same one, even
    // when the engine has touched the file since (a writable database changes
    // size and modification time on every attachment).
    [[nodiscard]] std::string CurrentRowIdentity() const;

    // Ends the county's transaction and forgets its rows; the database stays
    // attached for the next county.
    void EndCounty();
    // Ends the transaction and detaches every database; the fetched rows are
    // forgotten. Every attachment is given up even when one fails to end.
    void Close();

    [[nodiscard]] const std::filesystem::path& DatabaseName() const { return databaseName; }
    [[nodiscard]] bool IsConnected() const;

    static constexpr unsigned ConnectTimeoutSeconds = 15;

private:
    struct TMapRow {
        std::optional<std::string> MapType;
        std::vector<std::optional<TBlobId>> Blobs;  // one per entry of blobColumns
    };
    struct TConnection {
        TFbAttachment Attachment;
        std::string CreationStamp;  // of the attached database, digits only
    };

    void OpenKey(std::string key);
    bool FetchCounty(int state, int county);
    TConnection& EnsureConnected();
    TFbAttachment AttachCurrent() const;
    // Runs a database call; a server's failure is given the server's name.
    template <typename TCall>
    decltype(auto) OnDatabase(TCall&& call);

    TDatabaseLogin login;
    std::filesystem::path databaseName;
    std::optional<TServerDatabase> server;  // when the current database is on a server
    std::string currentKey;
    // Declared in this order so that the transaction ends before the attachments.
    std::map<std::string, TConnection> connections;  // by key: "file:" + path or "server:" + host/port:name
    TFbTransaction transaction;
    std::vector<std::string> blobColumns;
    std::vector<TMapRow> rows;
    std::optional<std::size_t> currentRow;
};

// Closes a state database when it goes out of scope, however the scope is
// left. A run holds one, so that a run ended by an error or a stop leaves no
// attachment and no transaction behind: the next run then reads the files as
// they are by then, not the snapshot of the broken one. A failure of that
// close is not reported (the scope's own error is); a close that must report
// its failure is called explicitly before the scope ends.
class TStateDatabaseCloser {
public:
    explicit TStateDatabaseCloser(TStateDatabase& database) : database(database) {}
    ~TStateDatabaseCloser() {
        try {
            database.Close();
        } catch (...) {
            // Close has given the handles up.
        }
    }
    TStateDatabaseCloser(const TStateDatabaseCloser&) = delete;
    TStateDatabaseCloser& operator=(const TStateDatabaseCloser&) = delete;

private:
    TStateDatabase& database;
};

}  // namespace Orvex
