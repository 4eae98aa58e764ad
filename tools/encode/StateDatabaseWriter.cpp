/*
 * Creates a new database for one state and fills its MAPS and TREELIST tables through prepared
 * inserts. The constructor first creates the tables and commits them. It can then grant SELECT to
 * PUBLIC in a second transaction. After that it opens one read-write transaction, which every
 * later blob and row belongs to. AddMap and AddTree each build a row message, store any blobs and
 * execute the matching statement. Close frees the statements, commits that transaction and
 * detaches, so it must follow the last Add call.
 */
#include "tools/encode/StateDatabaseWriter.h"

#include <optional>

namespace Orvex {

namespace {

// Matches the VARCHAR(16) of MAPS.MAPTYPE; the row message declares its text field with this
// length.
constexpr unsigned MapTypeLength = 16;

// A null source yields no id, so the column gets NULL; otherwise the blob is created in the
// writer's transaction, filled from the source and closed before its id is bound to a row.
std::optional<TBlobId> StoreBlob(TFbAttachment& attachment, TFbTransaction& transaction, TByteSource* source) {
    if (!source) return std::nullopt;
    TBlobId id;
    TFbBlob blob = attachment.CreateBlob(transaction, id);
    WriteBlob(blob, *source);
    blob.Close();
    return id;
}

// Binds the stored blob's id to the message field, or marks the field NULL when StoreBlob returned
// no id.
void SetBlobOrNull(TFbMessage& message, unsigned index, const std::optional<TBlobId>& id) {
    if (id)
        message.SetBlob(index, *id);
    else
        message.SetNull(index);
}

}  // namespace

TStateDatabaseWriter::TStateDatabaseWriter(const std::filesystem::path& path, const TDatabaseLogin& login,
                                           TReadAccess access, unsigned pageSize)
    : path(path), login(login), attachment(TFbAttachment::Create(path, login, pageSize)) {
    {
        // Tables are committed before rows go in: a table is not usable in
        // the transaction that created it.
        TFbTransaction ddl = attachment.StartTransaction(TTransactionMode::ReadWrite);
        attachment.ExecuteImmediate(ddl,
                                    "CREATE TABLE MAPS (STATEFIPS SMALLINT, COUNTYFIPS INTEGER, MAPTYPE VARCHAR(16), "
                                    "SHPDATA BLOB SUB_TYPE 0, DBFDATA BLOB SUB_TYPE 0)");
        attachment.ExecuteImmediate(ddl, "CREATE TABLE TREELIST (CAT INTEGER, ID INTEGER, DATASTR BLOB SUB_TYPE 0)");
        ddl.Commit();
        // Grants run in their own transaction after the tables are committed, because they refer
        // to the new tables.
        if (access == TReadAccess::Everyone) {
            TFbTransaction grants = attachment.StartTransaction(TTransactionMode::ReadWrite);
            attachment.ExecuteImmediate(grants, "GRANT SELECT ON MAPS TO PUBLIC");
            attachment.ExecuteImmediate(grants, "GRANT SELECT ON TREELIST TO PUBLIC");
            grants.Commit();
        }
    }
    // This transaction stays open until Close; both statements are prepared in it, and every blob
    // and row added later is written in it.
    transaction = attachment.StartTransaction(TTransactionMode::ReadWrite);
    insertMap = attachment.Prepare(
        transaction, "INSERT INTO MAPS (STATEFIPS, COUNTYFIPS, MAPTYPE, SHPDATA, DBFDATA) VALUES (?, ?, ?, ?, ?)");
    insertTree = attachment.Prepare(transaction, "INSERT INTO TREELIST (CAT, ID, DATASTR) VALUES (?, ?, ?)");
}

void TStateDatabaseWriter::AddMap(int stateFIPS, int countyFIPS, std::string_view mapType, TByteSource* shpData,
                                  TByteSource* dbfData) {
    using TKind = TFbMessage::TFieldKind;
    // Field order and kinds follow insertMap's placeholders: state, county, map type, shape blob,
    // attribute blob.
    TFbMessage row = TFbMessage::Build(
        {{TKind::Integer}, {TKind::Integer}, {TKind::Text, MapTypeLength}, {TKind::Blob}, {TKind::Blob}});
    row.SetInteger(0, stateFIPS);
    row.SetInteger(1, countyFIPS);
    row.SetText(2, mapType);
    // Both blobs are stored before the insert executes, since the row carries only their ids.
    SetBlobOrNull(row, 3, StoreBlob(attachment, transaction, shpData));
    SetBlobOrNull(row, 4, StoreBlob(attachment, transaction, dbfData));
    insertMap.Execute(transaction, &row);
}

void TStateDatabaseWriter::AddTree(int cat, int id, TByteSource* data) {
    using TKind = TFbMessage::TFieldKind;
    // Same pattern as AddMap, with the three TREELIST columns.
    TFbMessage row = TFbMessage::Build({{TKind::Integer}, {TKind::Integer}, {TKind::Blob}});
    row.SetInteger(0, cat);
    row.SetInteger(1, id);
    SetBlobOrNull(row, 2, StoreBlob(attachment, transaction, data));
    insertTree.Execute(transaction, &row);
}

// Statements are freed before the commit, and the attachment is detached before
// MarkDatabaseReadOnly, which is handed only the path and login.
void TStateDatabaseWriter::Close(bool markReadOnly) {
    insertMap.Free();
    insertTree.Free();
    transaction.Commit();
    attachment.Detach();
    if (markReadOnly) MarkDatabaseReadOnly(path, login);
}

}  // namespace Orvex
