#include "store/FirebirdClient.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

constexpr unsigned SqlDialect = 3;
// Largest segment the client moves in one call (its segment length is 16 bits).
constexpr std::size_t MaxSegment = 65535;
// Longest wait for the engine's threads to end at shutdown.
constexpr unsigned ShutdownTimeoutMs = 20000;

// Set once the client has been handed its configuration and used.
std::atomic<bool> ClientStarted{false};

Firebird::IMaster* Master() {
    // The client reads its configuration once, at first use: the environment
    // must be in place before that (normally set up at the start of main).
    RequireFirebirdEnvironment();
    static Firebird::IMaster* const master = [] {
        ClientStarted = true;
        return Firebird::fb_get_master_interface();
    }();
    return master;
}

// A status vector for one call; Check turns an error into a TOrvexError with
// the client's own text.
class TStatus {
public:
    TStatus() : status(Master()->getStatus()), wrapper(status) {}
    ~TStatus() { status->dispose(); }
    TStatus(const TStatus&) = delete;
    TStatus& operator=(const TStatus&) = delete;

    Firebird::CheckStatusWrapper* operator&() { return &wrapper; }
    [[nodiscard]] bool Failed() const { return (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    [[nodiscard]] std::string Message() {
        char text[4096] = {};
        Master()->getUtilInterface()->formatStatus(text, sizeof text - 1, &wrapper);
        std::string message(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        return message.empty() ? std::string("Unknown database client error") : message;
    }
    void Check() {
        if (Failed()) throw TFbError(Message(), Fault());
    }
    // Whether the client's error names the given code.
    [[nodiscard]] bool Names(ISC_STATUS code) const { return Holds(isc_arg_gds, code); }
    [[nodiscard]] TFbFault Fault() const {
        if (Names(isc_login)) return TFbFault::Login;
        for (const ISC_STATUS code :
             {isc_network_error, isc_net_connect_err, isc_net_connect_listen_err, isc_net_read_err, isc_net_write_err,
              isc_net_init_error, isc_conn_lost, isc_lost_db_connection, isc_att_shutdown, isc_shutdown})
            if (Names(code)) return TFbFault::Network;
        // A file that is not there, not one that cannot be read. A server
        // passes the system's error on as its text.
        if (Names(isc_io_error) && (Holds(isc_arg_unix, ENOENT) || HoldsText(std::strerror(ENOENT))))
            return TFbFault::MissingDatabase;
        return TFbFault::Other;
    }

private:
    // Whether the error vector holds the text as an argument of its own.
    [[nodiscard]] bool HoldsText(std::string_view text) const {
        const ISC_STATUS* vector = wrapper.getErrors();
        for (unsigned i = 0; vector && vector[i] != isc_arg_end && i < 64; i += 2) {
            if (vector[i] == isc_arg_cstring) {
                const auto* begin = reinterpret_cast<const char*>(vector[i + 2]);
                if (begin && std::string_view(begin, static_cast<std::size_t>(vector[i + 1])) == text) return true;
                ++i;
            } else if (vector[i] == isc_arg_string || vector[i] == isc_arg_interpreted) {
                const auto* begin = reinterpret_cast<const char*>(vector[i + 1]);
                if (begin && text == begin) return true;
            }
        }
        return false;
    }
    // Whether the error vector holds the argument kind with the value.
    [[nodiscard]] bool Holds(ISC_STATUS kind, ISC_STATUS value) const {
        const ISC_STATUS* vector = wrapper.getErrors();
        for (unsigned i = 0; vector && vector[i] != isc_arg_end && i < 64; i += 2) {
            if (vector[i] == kind && vector[i + 1] == value) return true;
            if (vector[i] == isc_arg_cstring) ++i;  // length, then the text
        }
        return false;
    }

public:
private:
    Firebird::IStatus* status;
    Firebird::CheckStatusWrapper wrapper;
};

// Parameter block builder owned for one call.
class TXpb {
public:
    explicit TXpb(unsigned kind) {
        TStatus status;
        builder.reset(Master()->getUtilInterface()->getXpbBuilder(&status, kind, nullptr, 0));
        status.Check();
    }

    void InsertString(unsigned char tag, const std::string& value) {
        TStatus status;
        builder->insertString(&status, tag, value.c_str());
        status.Check();
    }
    void InsertInt(unsigned char tag, int value) {
        TStatus status;
        builder->insertInt(&status, tag, value);
        status.Check();
    }
    [[nodiscard]] unsigned Length() {
        TStatus status;
        const unsigned length = builder->getBufferLength(&status);
        status.Check();
        return length;
    }
    [[nodiscard]] const unsigned char* Buffer() {
        TStatus status;
        const unsigned char* buffer = builder->getBuffer(&status);
        status.Check();
        return buffer;
    }

private:
    TFbHandle<Firebird::IXpbBuilder> builder;
};

// The providers an attachment may use, set per attachment so that the
// network is offered only to the attachments formed from a server's address;
// every other name is a local file for the embedded engine, whatever it looks
// like. The remote ones require wire encryption and an SRP login, so that
// neither the password nor the data cross the network in the clear.
constexpr const char* LocalAttachmentConfig = "Providers = Engine12";
constexpr const char* RemoteAttachmentConfig = "Providers = Remote\nWireCrypt = Required\nAuthClient = Srp256, Srp";

void AddLogin(TXpb& dpb, const TDatabaseLogin& login) {
    if (!login.UserName.empty()) dpb.InsertString(isc_dpb_user_name, login.UserName);
    if (!login.Password.empty()) dpb.InsertString(isc_dpb_password, login.Password);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

template <typename T>
T Load(const std::vector<unsigned char>& buffer, unsigned offset) {
    T value;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

template <typename T>
void Store(std::vector<unsigned char>& buffer, unsigned offset, T value) {
    std::memcpy(buffer.data() + offset, &value, sizeof value);
}

// The client's dispatcher, which opens and creates databases; one reference,
// released by the owner.
TFbHandle<Firebird::IProvider> Dispatcher() { return TFbHandle<Firebird::IProvider>(Master()->getDispatcher()); }

// Ends an object with end (a commit, a detach, a close...), which releases
// its interface when it succeeds. When it fails, the object is ended as its
// owner would end it (FbDetail::EndQuietly) and the client's message thrown.
template <typename T, typename TEnd>
void EndOrThrow(TFbHandle<T>& handle, TEnd end) {
    if (!handle) return;
    TStatus status;
    T* object = handle.release();
    end(object, &status);
    if (status.Failed()) {
        const std::string message = status.Message();
        FbDetail::EndQuietly(object);
        throw TOrvexError(message);
    }
}

// Tries end; when it fails (or cannot be tried), only the interface is released.
template <typename T, typename TEnd>
void EndOrRelease(T* object, TEnd end) noexcept {
    try {
        TStatus status;
        end(object, &status);
        if (!status.Failed()) return;
    } catch (...) {
        // Falls through to the release.
    }
    object->release();
}

// Attaches with the given parameters; with withoutTriggers, the database's
// own triggers are not run. The engine allows that only to the database's
// owner and its administrators: for another user the result is null.
Firebird::IAttachment* AttachWith(TXpb& dpb, const std::filesystem::path& path, bool withoutTriggers) {
    dpb.InsertString(isc_dpb_config, LocalAttachmentConfig);
    if (withoutTriggers) dpb.InsertInt(isc_dpb_no_db_triggers, 1);
    TStatus status;
    Firebird::IAttachment* attachment = Dispatcher()->attachDatabase(&status, path.c_str(), dpb.Length(), dpb.Buffer());
    if (withoutTriggers && status.Failed() && status.Names(isc_adm_task_denied)) return nullptr;
    status.Check();
    return attachment;
}

// The engine's administrator: may open any database without its triggers.
const TDatabaseLogin Administrator{"SYSDBA", ""};

// Database-level triggers (on connect, disconnect and transaction events,
// and on DDL statements) that are active.
constexpr std::string_view DatabaseTriggersStatement =
    "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE >= 8192 AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0";

}  // namespace

// ---- Quiet ends of the owners ----------------------------------------------

namespace FbDetail {

using Firebird::CheckStatusWrapper;

void EndQuietly(Firebird::IAttachment* handle) noexcept {
    EndOrRelease(handle,
                 [](Firebird::IAttachment* attachment, CheckStatusWrapper* status) { attachment->detach(status); });
}

void EndQuietly(Firebird::ITransaction* handle) noexcept {
    EndOrRelease(
        handle, [](Firebird::ITransaction* transaction, CheckStatusWrapper* status) { transaction->rollback(status); });
}

void EndQuietly(Firebird::IStatement* handle) noexcept {
    EndOrRelease(handle, [](Firebird::IStatement* statement, CheckStatusWrapper* status) { statement->free(status); });
}

void EndQuietly(Firebird::IResultSet* handle) noexcept {
    EndOrRelease(handle, [](Firebird::IResultSet* resultSet, CheckStatusWrapper* status) { resultSet->close(status); });
}

void EndQuietly(Firebird::IBlob* handle) noexcept {
    EndOrRelease(handle, [](Firebird::IBlob* blob, CheckStatusWrapper* status) { blob->cancel(status); });
}

void EndQuietly(Firebird::IMessageMetadata* handle) noexcept { handle->release(); }
void EndQuietly(Firebird::IMetadataBuilder* handle) noexcept { handle->release(); }
void EndQuietly(Firebird::IProvider* handle) noexcept { handle->release(); }
void EndQuietly(Firebird::IXpbBuilder* handle) noexcept { handle->dispose(); }

}  // namespace FbDetail

void ShutdownFirebird() noexcept {
    if (!ClientStarted.exchange(false)) return;
    try {
        TStatus status;
        Dispatcher()->shutdown(&status, ShutdownTimeoutMs, fb_shutrsn_app_stopped);
    } catch (...) {
        // The process is ending; nothing is left to report to.
    }
}

// ---- TFbAttachment --------------------------------------------------------

TFbAttachment TFbAttachment::Attach(const std::filesystem::path& path, const TDatabaseLogin& login) {
    {
        TXpb dpb(Firebird::IXpbBuilder::DPB);
        AddLogin(dpb, login);
        if (Firebird::IAttachment* attachment = AttachWith(dpb, path, true)) return TFbAttachment(attachment);
    }
    // Another user than the owner (the tables may be readable by everyone):
    // the file is first examined without its triggers by the administrator,
    // and opened for the user only when it has no triggers of its own.
    if (CountDatabaseTriggers(path) > 0)
        throw TOrvexError("The database " + path.string() +
                          " holds triggers that would run when it is opened; it is not opened as user " +
                          login.UserName + ", who does not own it");
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    return TFbAttachment(AttachWith(dpb, path, false));
}

std::string ServerLabel(const std::string& host, unsigned port) { return host + ":" + std::to_string(port); }

TFbAttachment TFbAttachment::AttachRemote(const TServerDatabase& database, const TDatabaseLogin& login,
                                          unsigned connectTimeoutSeconds) {
    const std::string server = ServerLabel(database.Host, database.Port);
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    dpb.InsertString(isc_dpb_config, RemoteAttachmentConfig);
    dpb.InsertInt(isc_dpb_connect_timeout, static_cast<int>(connectTimeoutSeconds));
    // The client's form of a server's database: host/port:name.
    const std::string name = database.Host + "/" + std::to_string(database.Port) + ":" + database.Name;
    TStatus status;
    Firebird::IAttachment* attachment = Dispatcher()->attachDatabase(&status, name.c_str(), dpb.Length(), dpb.Buffer());
    if (!status.Failed()) return TFbAttachment(attachment);
    const TFbFault fault = status.Fault();
    std::string message;
    switch (fault) {
        case TFbFault::Login:
            message = "The database server " + server + " refused the login of user " + login.UserName;
            break;
        case TFbFault::Network:
            message = "The database server " + server + " cannot be reached";
            break;
        case TFbFault::MissingDatabase:
            message = "The database server " + server + " has no database " + database.Name;
            break;
        case TFbFault::Other:
            message = "The database server " + server + " did not open " + database.Name;
            break;
    }
    throw TFbError(message + ": " + status.Message(), fault);
}

std::int64_t TFbAttachment::CountDatabaseTriggers(const std::filesystem::path& path) {
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, Administrator);
    TFbAttachment administrator(AttachWith(dpb, path, true));
    if (!administrator.IsOpen()) throw TOrvexError("Cannot examine the database " + path.string());
    TFbTransaction transaction = administrator.StartTransaction(TTransactionMode::ReadOnly);
    TFbStatement statement = administrator.Prepare(transaction, DatabaseTriggersStatement);
    TFbMessage row = statement.OutputMessage();
    TFbResultSet cursor = statement.OpenCursor(transaction, nullptr, row);
    if (!cursor.FetchNext(row)) throw TOrvexError("Cannot examine the database " + path.string());
    const std::int64_t count = row.GetInteger(0);
    cursor.Close();
    statement.Free();
    transaction.Commit();
    administrator.Detach();
    return count;
}

TFbAttachment TFbAttachment::Create(const std::filesystem::path& path, const TDatabaseLogin& login, unsigned pageSize) {
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    dpb.InsertInt(isc_dpb_page_size, static_cast<int>(pageSize));
    dpb.InsertInt(isc_dpb_sql_dialect, SqlDialect);
    // Files are written in one go and closed; synchronous page writes would only slow that down.
    dpb.InsertInt(isc_dpb_force_write, 0);
    dpb.InsertString(isc_dpb_config, LocalAttachmentConfig);
    TStatus status;
    Firebird::IAttachment* attachment = Dispatcher()->createDatabase(&status, path.c_str(), dpb.Length(), dpb.Buffer());
    status.Check();
    return TFbAttachment(attachment);
}

TFbTransaction TFbAttachment::StartTransaction(TTransactionMode mode) {
    // Snapshot isolation: the rows and the blob identifiers fetched stay valid
    // and unchanged until the transaction ends.
    const unsigned char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    const unsigned char readWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    const bool isReadOnly = mode == TTransactionMode::ReadOnly;
    TStatus status;
    Firebird::ITransaction* transaction = handle->startTransaction(
        &status, isReadOnly ? sizeof readOnly : sizeof readWrite, isReadOnly ? readOnly : readWrite);
    status.Check();
    return TFbTransaction(transaction);
}

void TFbAttachment::ExecuteImmediate(TFbTransaction& transaction, std::string_view sql) {
    TStatus status;
    handle->execute(&status, transaction.handle.get(), static_cast<unsigned>(sql.size()), sql.data(), SqlDialect,
                    nullptr, nullptr, nullptr, nullptr);
    status.Check();
}

TFbStatement TFbAttachment::Prepare(TFbTransaction& transaction, std::string_view sql) {
    TStatus status;
    Firebird::IStatement* statement =
        handle->prepare(&status, transaction.handle.get(), static_cast<unsigned>(sql.size()), sql.data(), SqlDialect,
                        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.Check();
    return TFbStatement(statement);
}

TFbBlob TFbAttachment::OpenBlob(TFbTransaction& transaction, TBlobId id) {
    ISC_QUAD quad{id.High, id.Low};
    TStatus status;
    Firebird::IBlob* blob = handle->openBlob(&status, transaction.handle.get(), &quad, 0, nullptr);
    status.Check();
    return TFbBlob(blob);
}

TFbBlob TFbAttachment::CreateBlob(TFbTransaction& transaction, TBlobId& id) {
    ISC_QUAD quad{};
    TStatus status;
    Firebird::IBlob* blob = handle->createBlob(&status, transaction.handle.get(), &quad, 0, nullptr);
    status.Check();
    id = TBlobId{quad.gds_quad_high, quad.gds_quad_low};
    return TFbBlob(blob);
}

void TFbAttachment::Detach() {
    EndOrThrow(handle, [](Firebird::IAttachment* attachment, Firebird::CheckStatusWrapper* status) {
        attachment->detach(status);
    });
}

// ---- TFbTransaction -------------------------------------------------------

// A transaction that cannot commit is rolled back before it is given up (its quiet end).
void TFbTransaction::Commit() {
    EndOrThrow(handle, [](Firebird::ITransaction* transaction, Firebird::CheckStatusWrapper* status) {
        transaction->commit(status);
    });
}

void TFbTransaction::Rollback() {
    EndOrThrow(handle, [](Firebird::ITransaction* transaction, Firebird::CheckStatusWrapper* status) {
        transaction->rollback(status);
    });
}

// ---- TFbMessage -----------------------------------------------------------

TFbMessage::TFbMessage(Firebird::IMessageMetadata* metadata) : metadata(metadata) {
    TStatus status;
    const unsigned count = metadata->getCount(&status);
    status.Check();
    fields.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        TField& field = fields[i];
        const char* alias = metadata->getAlias(&status, i);
        status.Check();
        const char* name = metadata->getField(&status, i);
        status.Check();
        field.Name = alias && *alias ? alias : (name ? name : "");
        field.Type = metadata->getType(&status, i) & ~1u;
        field.Length = metadata->getLength(&status, i);
        field.Scale = metadata->getScale(&status, i);
        field.Offset = metadata->getOffset(&status, i);
        field.NullOffset = metadata->getNullOffset(&status, i);
        status.Check();
    }
    const unsigned length = metadata->getMessageLength(&status);
    status.Check();
    // Every value sits at an offset aligned for its type from the start of
    // the buffer; vector storage comes from operator new, aligned for any type.
    buffer.assign(length, 0);
}

TFbMessage TFbMessage::Build(std::initializer_list<TFieldSpec> specs) {
    TStatus status;
    const TFbHandle<Firebird::IMetadataBuilder> builder(
        Master()->getMetadataBuilder(&status, static_cast<unsigned>(specs.size())));
    status.Check();

    unsigned index = 0;
    for (const TFieldSpec& field : specs) {
        switch (field.Kind) {
            case TFieldKind::Integer:
                builder->setType(&status, index, SQL_LONG + 1);
                builder->setLength(&status, index, sizeof(ISC_LONG));
                break;
            case TFieldKind::Text:
                builder->setType(&status, index, SQL_VARYING + 1);
                builder->setLength(&status, index, field.Length);
                break;
            case TFieldKind::Blob:
                builder->setType(&status, index, SQL_BLOB + 1);
                builder->setSubType(&status, index, 0);
                builder->setLength(&status, index, sizeof(ISC_QUAD));
                break;
        }
        status.Check();
        ++index;
    }
    Firebird::IMessageMetadata* built = builder->getMetadata(&status);
    status.Check();
    TFbMessage message(built);
    for (unsigned i = 0; i < message.Count(); ++i) message.SetNull(i);
    return message;
}

const TFbMessage::TField& TFbMessage::Field(unsigned index) const {
    if (index >= fields.size()) throw TOrvexError("Database field index " + std::to_string(index) + " out of range");
    return fields[index];
}

const TFbMessage::TField& TFbMessage::FieldOfType(unsigned index, std::initializer_list<unsigned> types,
                                                  const char* what) const {
    const TField& field = Field(index);
    if (std::find(types.begin(), types.end(), field.Type) == types.end())
        throw TOrvexError("Database field " + (field.Name.empty() ? std::to_string(index) : field.Name) + " is not " +
                          what);
    return field;
}

const std::string& TFbMessage::Name(unsigned index) const { return Field(index).Name; }

std::optional<unsigned> TFbMessage::Find(std::string_view name) const {
    for (unsigned i = 0; i < fields.size(); ++i)
        if (EqualsIgnoringCase(fields[i].Name, name)) return i;
    return std::nullopt;
}

bool TFbMessage::IsNull(unsigned index) const { return Load<std::int16_t>(buffer, Field(index).NullOffset) != 0; }

bool TFbMessage::IsText(unsigned index) const {
    const unsigned type = Field(index).Type;
    return type == SQL_TEXT || type == SQL_VARYING;
}

bool TFbMessage::IsBlob(unsigned index) const { return Field(index).Type == SQL_BLOB; }

std::int64_t TFbMessage::GetInteger(unsigned index) const {
    const TField& field = FieldOfType(index, {SQL_SHORT, SQL_LONG, SQL_INT64}, "an integer");
    if (field.Scale != 0) throw TOrvexError("Database field " + field.Name + " is not an integer");
    switch (field.Type) {
        case SQL_SHORT:
            return Load<std::int16_t>(buffer, field.Offset);
        case SQL_LONG:
            return Load<std::int32_t>(buffer, field.Offset);
        default:
            return Load<std::int64_t>(buffer, field.Offset);
    }
}

std::string TFbMessage::GetText(unsigned index) const {
    const TField& field = FieldOfType(index, {SQL_TEXT, SQL_VARYING}, "text");
    const auto* data = reinterpret_cast<const char*>(buffer.data() + field.Offset);
    if (field.Type == SQL_TEXT) return std::string(data, field.Length);
    const auto length = std::min<unsigned>(Load<std::uint16_t>(buffer, field.Offset), field.Length);
    return std::string(data + sizeof(std::uint16_t), length);
}

std::optional<TBlobId> TFbMessage::GetBlob(unsigned index) const {
    const TField& field = FieldOfType(index, {SQL_BLOB}, "a blob");
    if (IsNull(index)) return std::nullopt;
    const auto quad = Load<ISC_QUAD>(buffer, field.Offset);
    return TBlobId{quad.gds_quad_high, quad.gds_quad_low};
}

void TFbMessage::SetNull(unsigned index) { Store<std::int16_t>(buffer, Field(index).NullOffset, -1); }

void TFbMessage::SetInteger(unsigned index, std::int32_t value) {
    const TField& field = FieldOfType(index, {SQL_LONG}, "an INTEGER parameter");
    Store(buffer, field.Offset, value);
    Store<std::int16_t>(buffer, field.NullOffset, 0);
}

void TFbMessage::SetText(unsigned index, std::string_view value) {
    const TField& field = FieldOfType(index, {SQL_VARYING}, "a VARCHAR parameter");
    if (value.size() > field.Length)
        throw TOrvexError("Text of " + std::to_string(value.size()) + " bytes does not fit a field of " +
                          std::to_string(field.Length));
    Store(buffer, field.Offset, static_cast<std::uint16_t>(value.size()));
    std::memcpy(buffer.data() + field.Offset + sizeof(std::uint16_t), value.data(), value.size());
    Store<std::int16_t>(buffer, field.NullOffset, 0);
}

void TFbMessage::SetBlob(unsigned index, TBlobId value) {
    const TField& field = FieldOfType(index, {SQL_BLOB}, "a blob parameter");
    Store(buffer, field.Offset, ISC_QUAD{value.High, value.Low});
    Store<std::int16_t>(buffer, field.NullOffset, 0);
}

// ---- TFbResultSet ---------------------------------------------------------

bool TFbResultSet::FetchNext(TFbMessage& row) {
    if (!handle) return false;
    TStatus status;
    const int result = handle->fetchNext(&status, row.buffer.data());
    status.Check();
    return result == Firebird::IStatus::RESULT_OK;
}

void TFbResultSet::Close() {
    EndOrThrow(handle,
               [](Firebird::IResultSet* resultSet, Firebird::CheckStatusWrapper* status) { resultSet->close(status); });
}

// ---- TFbStatement ---------------------------------------------------------

TFbMessage TFbStatement::OutputMessage() const {
    TStatus status;
    Firebird::IMessageMetadata* metadata = handle->getOutputMetadata(&status);
    status.Check();
    return TFbMessage(metadata);
}

TFbResultSet TFbStatement::OpenCursor(TFbTransaction& transaction, const TFbMessage* input, const TFbMessage& output) {
    TStatus status;
    Firebird::IResultSet* resultSet = handle->openCursor(
        &status, transaction.handle.get(), input ? input->metadata.get() : nullptr,
        input ? const_cast<unsigned char*>(input->buffer.data()) : nullptr, output.metadata.get(), 0);
    status.Check();
    return TFbResultSet(resultSet);
}

void TFbStatement::Execute(TFbTransaction& transaction, const TFbMessage* input) {
    TStatus status;
    handle->execute(&status, transaction.handle.get(), input ? input->metadata.get() : nullptr,
                    input ? const_cast<unsigned char*>(input->buffer.data()) : nullptr, nullptr, nullptr);
    status.Check();
}

void TFbStatement::Free() {
    EndOrThrow(handle,
               [](Firebird::IStatement* statement, Firebird::CheckStatusWrapper* status) { statement->free(status); });
}

// ---- TFbBlob --------------------------------------------------------------

std::size_t TFbBlob::Read(void* buffer, std::size_t size) {
    if (!handle) throw TOrvexError("Read from a closed blob");
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        unsigned length = 0;
        TStatus status;
        const int result =
            handle->getSegment(&status, static_cast<unsigned>(std::min(size - got, MaxSegment)), out + got, &length);
        status.Check();
        if (result == Firebird::IStatus::RESULT_NO_DATA) break;
        got += length;
    }
    return got;
}

std::uint64_t TFbBlob::TotalLength() {
    if (!handle) throw TOrvexError("Length of a closed blob");
    const unsigned char item = isc_info_blob_total_length;
    unsigned char answer[32] = {};
    TStatus status;
    handle->getInfo(&status, 1, &item, sizeof answer, answer);
    status.Check();
    // The answer: the item, a 2-byte little-endian length, then the value in that many little-endian bytes.
    const unsigned length = answer[1] | answer[2] << 8u;
    if (answer[0] != item || length == 0 || length > 8) throw TOrvexError("The database gave no blob length");
    std::uint64_t value = 0;
    for (unsigned i = 0; i < length; ++i) value |= std::uint64_t{answer[3 + i]} << (8 * i);
    return value;
}

void TFbBlob::Write(const void* data, std::size_t size) {
    if (!handle) throw TOrvexError("Write to a closed blob");
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const auto length = static_cast<unsigned>(std::min(size, MaxSegment));
        TStatus status;
        handle->putSegment(&status, length, in);
        status.Check();
        in += length;
        size -= length;
    }
}

// A blob that cannot be closed is cancelled before it is given up (its quiet end).
void TFbBlob::Close() {
    EndOrThrow(handle, [](Firebird::IBlob* blob, Firebird::CheckStatusWrapper* status) { blob->close(status); });
}

void WriteBlob(TFbBlob& blob, TByteSource& source) {
    std::vector<unsigned char> chunk(MaxSegment);
    while (const std::size_t n = source.Read(chunk.data(), chunk.size())) blob.Write(chunk.data(), n);
}

void MarkDatabaseReadOnly(const std::filesystem::path& path, const TDatabaseLogin& login) {
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    dpb.InsertInt(isc_dpb_set_db_readonly, 1);
    TFbAttachment attachment(AttachWith(dpb, path, true));
    if (!attachment.IsOpen())
        throw TOrvexError("Cannot mark " + path.string() + " read-only as user " + login.UserName +
                          ", who does not own it");
    attachment.Detach();
}

}  // namespace Orvex
