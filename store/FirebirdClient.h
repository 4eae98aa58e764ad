#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/TOrvexError.h"
#include "store/FirebirdConfig.h"
#include "store/TByteStream.h"
#include "store/TFirebirdHandles.h"

// Thin owners of the Firebird client's handles: local files through the
// embedded engine, or databases on a Firebird server. Every handle is held in a TFbHandle where it is obtained; the
// owners are movable and not copyable, end their handle quietly when destroyed, and turn every failure of the client
// into a TOrvexError carrying the client's own message.

namespace Orvex {

// Who opens a database. Supplied by the caller (settings, command line);
// never written to a message, a log or the screen.
struct TDatabaseLogin {
    std::string UserName;
    std::string Password;
};

// A database on a Firebird server: the server's host name or address (an
// IPv6 address in brackets), its port, and the name the server knows the
// database by (a path on the server or an alias).
struct TServerDatabase {
    std::string Host;
    unsigned Port = 3050;
    std::string Name;
};

// "host:port", as messages name a server.
[[nodiscard]] std::string ServerLabel(const std::string& host, unsigned port);

// What kind of failure a client error is, as far as callers act on it.
enum class TFbFault {
    Other,
    Login,            // the user name or password was refused
    Network,          // the server cannot be reached, or the connection broke
    MissingDatabase,  // no database of that name (a missing file)
};

// A failure reported by the client; its text is the client's own message.
class TFbError : public TOrvexError {
public:
    TFbError(const std::string& message, TFbFault fault) : TOrvexError(message), fault(fault) {}
    [[nodiscard]] TFbFault Fault() const { return fault; }

private:
    TFbFault fault;
};

// A blob's identifier as a row hands it out; valid within the transaction
// that fetched the row.
struct TBlobId {
    std::int32_t High = 0;
    std::uint32_t Low = 0;
};

// Stops the embedded engine: attachments still open are cut and the engine's
// threads are ended and joined. Meant for the end of a process that used the
// client, so that no engine thread is still at work while the process exits;
// the client cannot be used again afterwards. Does nothing when the client was
// never used; failures are ignored, as the process is ending anyway.
void ShutdownFirebird() noexcept;

// Calls ShutdownFirebird when it goes out of scope. A program's main declares
// one before anything that holds a database, so that the engine is stopped
// after those are gone, on every way out of main.
class TFirebirdShutdownGuard {
public:
    TFirebirdShutdownGuard() = default;
    ~TFirebirdShutdownGuard() { ShutdownFirebird(); }
    TFirebirdShutdownGuard(const TFirebirdShutdownGuard&) = delete;
    TFirebirdShutdownGuard& operator=(const TFirebirdShutdownGuard&) = delete;
};

enum class TTransactionMode { ReadOnly, ReadWrite };

class TFbTransaction;
class TFbStatement;
class TFbBlob;
class TFbMessage;

// An attachment to one database: a file opened locally by path, or a
// database on a server.
class TFbAttachment {
public:
    TFbAttachment() = default;

    // Opens an existing database file. The database's own triggers (on
    // connect, on transaction start or end) are not run: a file is data to
    // read, and must not be able to run code or hold up the opening. The
    // engine lets only the database's owner turn them off: for another user
    // the file is examined first (by the engine's administrator, without its
    // triggers), and a file that holds database triggers is refused with
    // TOrvexError instead of being opened for that user.
    // Only the embedded engine is offered to this attachment, so a path that
    // reads like a server's name ("host:/path") is still only a local file.
    [[nodiscard]] static TFbAttachment Attach(const std::filesystem::path& path, const TDatabaseLogin& login);
    // Opens a database on a server over the network (the only attachments
    // the network is offered to), with wire encryption required and at most
    // connectTimeoutSeconds spent reaching the server. The server runs the
    // database's triggers under its own rules. A failure throws TFbError
    // naming the server (never the password): a refused login, a server that
    // cannot be reached in time, a missing database.
    [[nodiscard]] static TFbAttachment AttachRemote(const TServerDatabase& database, const TDatabaseLogin& login,
                                                    unsigned connectTimeoutSeconds);
    // Creates a new database file (SQL dialect 3) owned by login.UserName; an
    // existing file is never overwritten (the client refuses it).
    [[nodiscard]] static TFbAttachment Create(const std::filesystem::path& path, const TDatabaseLogin& login,
                                              unsigned pageSize);

    [[nodiscard]] bool IsOpen() const { return handle != nullptr; }
    [[nodiscard]] TFbTransaction StartTransaction(TTransactionMode mode);
    // Runs a statement without parameters or result rows.
    void ExecuteImmediate(TFbTransaction& transaction, std::string_view sql);
    [[nodiscard]] TFbStatement Prepare(TFbTransaction& transaction, std::string_view sql);
    [[nodiscard]] TFbBlob OpenBlob(TFbTransaction& transaction, TBlobId id);
    // Creates a blob; its identifier, to be stored in a row, is written to id.
    [[nodiscard]] TFbBlob CreateBlob(TFbTransaction& transaction, TBlobId& id);
    // Detaches; the handle is given up even when the client reports an error.
    void Detach();

private:
    friend void MarkDatabaseReadOnly(const std::filesystem::path& path, const TDatabaseLogin& login);
    // The active database-level triggers of a file, read without running them.
    static std::int64_t CountDatabaseTriggers(const std::filesystem::path& path);
    explicit TFbAttachment(Firebird::IAttachment* handle) : handle(handle) {}
    TFbHandle<Firebird::IAttachment> handle;
};

// A transaction. Destroyed while active, it is rolled back.
class TFbTransaction {
public:
    TFbTransaction() = default;

    [[nodiscard]] bool IsActive() const { return handle != nullptr; }
    // Both end the transaction; the handle is given up even when they fail.
    void Commit();
    void Rollback();

private:
    friend class TFbAttachment;
    friend class TFbStatement;
    explicit TFbTransaction(Firebird::ITransaction* handle) : handle(handle) {}
    TFbHandle<Firebird::ITransaction> handle;
};

// One message of the client: a statement's parameters or one row of its
// result, with the layout the client describes and the bytes it fills.
class TFbMessage {
public:
    enum class TFieldKind { Integer, Text, Blob };
    struct TFieldSpec {
        TFieldKind Kind = TFieldKind::Integer;
        unsigned Length = 0;  // bytes, for Text
    };

    TFbMessage() = default;

    // A parameter message of nullable fields of the given kinds, all NULL at first.
    [[nodiscard]] static TFbMessage Build(std::initializer_list<TFieldSpec> fields);

    [[nodiscard]] unsigned Count() const { return static_cast<unsigned>(fields.size()); }
    // Column name of a result field (empty for parameters).
    [[nodiscard]] const std::string& Name(unsigned index) const;
    // Index of the field named name (ASCII case ignored), or nothing.
    [[nodiscard]] std::optional<unsigned> Find(std::string_view name) const;
    [[nodiscard]] bool IsNull(unsigned index) const;
    [[nodiscard]] bool IsText(unsigned index) const;
    [[nodiscard]] bool IsBlob(unsigned index) const;
    // A SMALLINT, INTEGER or BIGINT value without scale.
    [[nodiscard]] std::int64_t GetInteger(unsigned index) const;
    // A CHAR or VARCHAR value as stored (CHAR keeps its padding).
    [[nodiscard]] std::string GetText(unsigned index) const;
    // A blob identifier, or nothing for NULL.
    [[nodiscard]] std::optional<TBlobId> GetBlob(unsigned index) const;

    void SetNull(unsigned index);
    void SetInteger(unsigned index, std::int32_t value);
    // Throws when the text is longer than the field.
    void SetText(unsigned index, std::string_view value);
    void SetBlob(unsigned index, TBlobId value);

private:
    friend class TFbStatement;
    friend class TFbResultSet;
    struct TField {
        std::string Name;
        unsigned Type = 0;  // SQL type without the nullable bit
        unsigned Length = 0;
        int Scale = 0;
        unsigned Offset = 0;
        unsigned NullOffset = 0;
    };
    explicit TFbMessage(Firebird::IMessageMetadata* metadata);
    const TField& Field(unsigned index) const;
    const TField& FieldOfType(unsigned index, std::initializer_list<unsigned> types, const char* what) const;

    TFbHandle<Firebird::IMessageMetadata> metadata;
    std::vector<TField> fields;
    std::vector<unsigned char> buffer;
};

// A cursor over a statement's result.
class TFbResultSet {
public:
    TFbResultSet() = default;

    // Fetches the next row into row (the message the cursor was opened with);
    // false at the end.
    [[nodiscard]] bool FetchNext(TFbMessage& row);
    void Close();

private:
    friend class TFbStatement;
    explicit TFbResultSet(Firebird::IResultSet* handle) : handle(handle) {}
    TFbHandle<Firebird::IResultSet> handle;
};

// A prepared statement.
class TFbStatement {
public:
    TFbStatement() = default;

    // A message laid out as one row of the statement's result.
    [[nodiscard]] TFbMessage OutputMessage() const;
    // Opens the result; rows are then fetched into output. input may be null.
    [[nodiscard]] TFbResultSet OpenCursor(TFbTransaction& transaction, const TFbMessage* input,
                                          const TFbMessage& output);
    // Runs a statement that returns no rows. input may be null.
    void Execute(TFbTransaction& transaction, const TFbMessage* input);
    void Free();

private:
    friend class TFbAttachment;
    explicit TFbStatement(Firebird::IStatement* handle) : handle(handle) {}
    TFbHandle<Firebird::IStatement> handle;
};

// An open blob, for reading or for writing.
class TFbBlob {
public:
    TFbBlob() = default;

    [[nodiscard]] bool IsOpen() const { return handle != nullptr; }
    // The blob's length in bytes, as the database records it.
    [[nodiscard]] std::uint64_t TotalLength();
    // Reads up to size bytes, segment by segment; fewer only at the blob's end.
    [[nodiscard]] std::size_t Read(void* buffer, std::size_t size);
    // Appends size bytes as one or more segments.
    void Write(const void* data, std::size_t size);
    // Closes the blob (a new blob is then complete); the handle is given up
    // even when the client reports an error.
    void Close();

private:
    friend class TFbAttachment;
    explicit TFbBlob(Firebird::IBlob* handle) : handle(handle) {}
    TFbHandle<Firebird::IBlob> handle;
};

// Reads an open blob as a byte stream, without holding it whole.
class TFbBlobSource final : public TByteSource {
public:
    explicit TFbBlobSource(TFbBlob& blob) : blob(blob) {}
    std::size_t Read(void* buffer, std::size_t size) override { return blob.Read(buffer, size); }

private:
    TFbBlob& blob;
};

// Copies a whole source into a blob in segments.
void WriteBlob(TFbBlob& blob, TByteSource& source);

// Switches a database to read-only mode (needs the owner and no other
// attachment). Such a database is read without the engine writing to its
// file, so it can lie on a medium or in a file the reader cannot write.
void MarkDatabaseReadOnly(const std::filesystem::path& path, const TDatabaseLogin& login);

}  // namespace Orvex
