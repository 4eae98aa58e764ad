#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "store/FirebirdClient.h"
#include "store/TByteStream.h"

namespace Orvex {

// Writes a state database file for tests and sample data: a new database
// with the tables MAPS (STATEFIPS, COUNTYFIPS, MAPTYPE, SHPDATA, DBFDATA) and
// TREELIST (CAT, ID, DATASTR). Blobs are copied from byte sources in
// segments. Rows become visible only with Close; a writer destroyed without
// Close leaves a file with empty tables.
class TStateDatabaseWriter {
public:
    static constexpr unsigned DefaultPageSize = 8192;

    // Who may read the tables: only their owner (and the engine's
    // administrators), or every user name (SELECT granted to PUBLIC).
    enum class TReadAccess { OwnerOnly, Everyone };

    // Creates the file (an existing file is refused) owned by login.UserName.
    TStateDatabaseWriter(const std::filesystem::path& path, const TDatabaseLogin& login,
                         TReadAccess access = TReadAccess::OwnerOnly, unsigned pageSize = DefaultPageSize);
    TStateDatabaseWriter(const TStateDatabaseWriter&) = delete;
    TStateDatabaseWriter& operator=(const TStateDatabaseWriter&) = delete;

    // Adds a MAPS row; a null source stores NULL in that blob column. The
    // sources hold compressed block streams (the writer stores bytes as given).
    void AddMap(int stateFIPS, int countyFIPS, std::string_view mapType, TByteSource* shpData, TByteSource* dbfData);
    // Adds a TREELIST row; a null source stores NULL.
    void AddTree(int cat, int id, TByteSource* data);

    // Commits the rows and closes the file. With markReadOnly the database is
    // then switched to read-only mode, so that it can be read from a file or
    // medium the reader may not write (the engine otherwise writes to the
    // file even for reading transactions).
    void Close(bool markReadOnly = false);

private:
    std::filesystem::path path;
    TDatabaseLogin login;
    // Declared in this order so that statements and the transaction end before the attachment.
    TFbAttachment attachment;
    TFbTransaction transaction;
    TFbStatement insertMap;
    TFbStatement insertTree;
};

}  // namespace Orvex
