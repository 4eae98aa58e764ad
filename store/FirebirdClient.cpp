#include "store/FirebirdClient.h"

#include <firebird/Interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// The engine's configuration for this program. SuperClassic lets several
// processes open one database file (the default, Super, locks the file to
// the first process); only the embedded engine is offered, so a database
// name is always a local file; user-defined functions stay disabled, as in
// the system's configuration this file replaces.
constexpr std::string_view FirebirdConfiguration =
    "# Embedded access to the state databases, shared by every process of this user.\n"
    "ServerMode = SuperClassic\n"
    "Providers = Engine12\n"
    "UdfAccess = None\n";

constexpr unsigned SqlDialect = 3;
// Largest segment the client moves in one call (its segment length is 16 bits).
constexpr std::size_t MaxSegment = 65535;
// Longest wait for the engine's threads to end at shutdown.
constexpr unsigned ShutdownTimeoutMs = 20000;

// Set once the client has been handed its configuration and used.
std::atomic<bool> ClientStarted{false};

Firebird::IMaster* Master() {
    // The client reads its configuration once, at first use: the environment
    // must be in place before that.
    static Firebird::IMaster* const master = [] {
        InitFirebirdEnvironment();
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
        if (Failed()) throw TOrvexError(Message());
    }

private:
    Firebird::IStatus* status;
    Firebird::CheckStatusWrapper wrapper;
};

// Parameter block builder owned for one call.
class TXpb {
public:
    explicit TXpb(unsigned kind) {
        TStatus status;
        builder = Master()->getUtilInterface()->getXpbBuilder(&status, kind, nullptr, 0);
        status.Check();
    }
    ~TXpb() { builder->dispose(); }
    TXpb(const TXpb&) = delete;
    TXpb& operator=(const TXpb&) = delete;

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
    Firebird::IXpbBuilder* builder = nullptr;
};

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

void MakePrivateDirectory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw TOrvexError("Cannot create directory " + dir.string() + ": " + std::strerror(errno));
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        throw TOrvexError("Cannot examine directory " + dir.string() + ": " + std::strerror(errno));
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw TOrvexError("The directory " + dir.string() +
                          " is not a private directory of this user; remove it, or set FIREBIRD to a "
                          "Firebird configuration directory");
    if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw TOrvexError("Cannot restrict access to directory " + dir.string() + ": " + std::strerror(errno));
}

// The engine loads the character sets beyond its built-in ones (WIN1252,
// ISO8859_1, ...) from <configuration root>/intl, and only accepts the module
// when its real path is that one: a symbolic link to the system's module is
// refused, so the module is copied (again whenever the system's one changes).
// Without it only the built-in character sets work; that is no failure of
// reading the state databases, so a copy that cannot be made is left out.
void CopyIntlModule(const std::filesystem::path& dir) {
    const char* systemDir =
        Firebird::fb_get_master_interface()->getConfigManager()->getDirectory(Firebird::IConfigManager::DIR_INTL);
    if (!systemDir || !*systemDir) return;
    const std::filesystem::path source = std::filesystem::path(systemDir) / "libfbintl.so";
    const std::filesystem::path target = dir / "intl" / "libfbintl.so";
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error) || std::filesystem::equivalent(source, target, error)) return;
    const auto sourceTime = std::filesystem::last_write_time(source, error);
    const auto sourceSize = error ? 0 : std::filesystem::file_size(source, error);
    if (error) return;
    std::error_code targetError;
    const bool current = std::filesystem::file_size(target, targetError) == sourceSize && !targetError &&
                         std::filesystem::last_write_time(target, targetError) == sourceTime && !targetError;
    if (current) return;
    std::filesystem::create_directory(dir / "intl", error);
    const std::filesystem::path temporary = dir / "intl" / ("libfbintl.so." + std::to_string(::getpid()));
    if (std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, error))
        std::filesystem::last_write_time(temporary, sourceTime, error);
    if (!error) std::filesystem::rename(temporary, target, error);
    if (error) std::filesystem::remove(temporary, error);
}

}  // namespace

// ---- Environment ----------------------------------------------------------

void PrepareFirebirdDirectory(const std::filesystem::path& dir) {
    MakePrivateDirectory(dir);
    MakePrivateDirectory(dir / "lock");

    const std::filesystem::path confPath = dir / "firebird.conf";
    {
        std::ifstream existing(confPath, std::ios::binary);
        const std::string current{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
        if (existing && current == FirebirdConfiguration) return;
    }
    // Written beside and renamed over, so that a process starting at the same
    // moment reads either the old file or the whole new one.
    const std::filesystem::path temporary = dir / ("firebird.conf." + std::to_string(::getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << FirebirdConfiguration;
        out.close();
        if (!out) throw TOrvexError("Cannot write file " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, confPath, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw TOrvexError("Cannot write file " + confPath.string());
    }
}

void InitFirebirdEnvironment() {
    static bool done = false;
    if (done) return;
    if (const char* configured = std::getenv("FIREBIRD"); configured && *configured) {
        done = true;
        return;
    }
    // A fixed place per user, so that the viewer and the command-line tool
    // always meet in the same lock area whatever their environment.
    const std::filesystem::path dir = "/tmp/orvex-firebird-" + std::to_string(::geteuid());
    PrepareFirebirdDirectory(dir);
    ::setenv("FIREBIRD", dir.c_str(), 1);
    if (const char* lock = std::getenv("FIREBIRD_LOCK"); !lock || !*lock)
        ::setenv("FIREBIRD_LOCK", (dir / "lock").c_str(), 1);
    done = true;
    CopyIntlModule(dir);
}

void ShutdownFirebird() noexcept {
    if (!ClientStarted.exchange(false)) return;
    try {
        TStatus status;
        Firebird::IProvider* dispatcher = Master()->getDispatcher();
        dispatcher->shutdown(&status, ShutdownTimeoutMs, fb_shutrsn_app_stopped);
        dispatcher->release();
    } catch (...) {
        // The process is ending; nothing is left to report to.
    }
}

// ---- TFbAttachment --------------------------------------------------------

TFbAttachment::~TFbAttachment() {
    if (!handle) return;
    try {
        Detach();
    } catch (...) {
        // Destruction cannot report; Detach has given the handle up.
    }
}

TFbAttachment::TFbAttachment(TFbAttachment&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

TFbAttachment& TFbAttachment::operator=(TFbAttachment&& other) noexcept {
    if (this != &other) {
        TFbAttachment old(std::move(*this));
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

TFbAttachment TFbAttachment::Attach(const std::filesystem::path& path, const TDatabaseLogin& login) {
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    TStatus status;
    Firebird::IAttachment* attachment =
        Master()->getDispatcher()->attachDatabase(&status, path.c_str(), dpb.Length(), dpb.Buffer());
    status.Check();
    return TFbAttachment(attachment);
}

TFbAttachment TFbAttachment::Create(const std::filesystem::path& path, const TDatabaseLogin& login, unsigned pageSize) {
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    dpb.InsertInt(isc_dpb_page_size, static_cast<int>(pageSize));
    dpb.InsertInt(isc_dpb_sql_dialect, SqlDialect);
    // Files are written in one go and closed; synchronous page writes would only slow that down.
    dpb.InsertInt(isc_dpb_force_write, 0);
    TStatus status;
    Firebird::IAttachment* attachment =
        Master()->getDispatcher()->createDatabase(&status, path.c_str(), dpb.Length(), dpb.Buffer());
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
    handle->execute(&status, transaction.handle, static_cast<unsigned>(sql.size()), sql.data(), SqlDialect, nullptr,
                    nullptr, nullptr, nullptr);
    status.Check();
}

TFbStatement TFbAttachment::Prepare(TFbTransaction& transaction, std::string_view sql) {
    TStatus status;
    Firebird::IStatement* statement =
        handle->prepare(&status, transaction.handle, static_cast<unsigned>(sql.size()), sql.data(), SqlDialect,
                        Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.Check();
    return TFbStatement(statement);
}

TFbBlob TFbAttachment::OpenBlob(TFbTransaction& transaction, TBlobId id) {
    ISC_QUAD quad{id.High, id.Low};
    TStatus status;
    Firebird::IBlob* blob = handle->openBlob(&status, transaction.handle, &quad, 0, nullptr);
    status.Check();
    return TFbBlob(blob);
}

TFbBlob TFbAttachment::CreateBlob(TFbTransaction& transaction, TBlobId& id) {
    ISC_QUAD quad{};
    TStatus status;
    Firebird::IBlob* blob = handle->createBlob(&status, transaction.handle, &quad, 0, nullptr);
    status.Check();
    id = TBlobId{quad.gds_quad_high, quad.gds_quad_low};
    return TFbBlob(blob);
}

void TFbAttachment::Detach() {
    if (!handle) return;
    Firebird::IAttachment* attachment = std::exchange(handle, nullptr);
    TStatus status;
    attachment->detach(&status);  // releases the interface on success
    if (status.Failed()) {
        const std::string message = status.Message();
        attachment->release();
        throw TOrvexError(message);
    }
}

// ---- TFbTransaction -------------------------------------------------------

TFbTransaction::~TFbTransaction() {
    if (!handle) return;
    try {
        Rollback();
    } catch (...) {
    }
}

TFbTransaction::TFbTransaction(TFbTransaction&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

TFbTransaction& TFbTransaction::operator=(TFbTransaction&& other) noexcept {
    if (this != &other) {
        TFbTransaction old(std::move(*this));
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

void TFbTransaction::Commit() {
    if (!handle) return;
    Firebird::ITransaction* transaction = std::exchange(handle, nullptr);
    TStatus status;
    transaction->commit(&status);  // releases the interface on success
    if (status.Failed()) {
        const std::string message = status.Message();
        // A transaction that cannot commit is rolled back before it is given up.
        TStatus ignored;
        transaction->rollback(&ignored);
        if (ignored.Failed()) transaction->release();
        throw TOrvexError(message);
    }
}

void TFbTransaction::Rollback() {
    if (!handle) return;
    Firebird::ITransaction* transaction = std::exchange(handle, nullptr);
    TStatus status;
    transaction->rollback(&status);  // releases the interface on success
    if (status.Failed()) {
        const std::string message = status.Message();
        transaction->release();
        throw TOrvexError(message);
    }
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

TFbMessage::~TFbMessage() {
    if (metadata) metadata->release();
}

TFbMessage::TFbMessage(TFbMessage&& other) noexcept
    : metadata(std::exchange(other.metadata, nullptr)),
      fields(std::move(other.fields)),
      buffer(std::move(other.buffer)) {}

TFbMessage& TFbMessage::operator=(TFbMessage&& other) noexcept {
    if (this != &other) {
        if (metadata) metadata->release();
        metadata = std::exchange(other.metadata, nullptr);
        fields = std::move(other.fields);
        buffer = std::move(other.buffer);
    }
    return *this;
}

TFbMessage TFbMessage::Build(std::initializer_list<TFieldSpec> specs) {
    TStatus status;
    Firebird::IMetadataBuilder* builder = Master()->getMetadataBuilder(&status, static_cast<unsigned>(specs.size()));
    status.Check();
    struct TReleaser {
        Firebird::IMetadataBuilder* builder;
        ~TReleaser() { builder->release(); }
    } releaser{builder};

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

TFbResultSet::~TFbResultSet() {
    if (!handle) return;
    try {
        Close();
    } catch (...) {
    }
}

TFbResultSet::TFbResultSet(TFbResultSet&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

TFbResultSet& TFbResultSet::operator=(TFbResultSet&& other) noexcept {
    if (this != &other) {
        TFbResultSet old(std::move(*this));
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

bool TFbResultSet::FetchNext(TFbMessage& row) {
    if (!handle) return false;
    TStatus status;
    const int result = handle->fetchNext(&status, row.buffer.data());
    status.Check();
    return result == Firebird::IStatus::RESULT_OK;
}

void TFbResultSet::Close() {
    if (!handle) return;
    Firebird::IResultSet* resultSet = std::exchange(handle, nullptr);
    TStatus status;
    resultSet->close(&status);  // releases the interface on success
    if (status.Failed()) {
        const std::string message = status.Message();
        resultSet->release();
        throw TOrvexError(message);
    }
}

// ---- TFbStatement ---------------------------------------------------------

TFbStatement::~TFbStatement() {
    if (!handle) return;
    try {
        Free();
    } catch (...) {
    }
}

TFbStatement::TFbStatement(TFbStatement&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

TFbStatement& TFbStatement::operator=(TFbStatement&& other) noexcept {
    if (this != &other) {
        TFbStatement old(std::move(*this));
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

TFbMessage TFbStatement::OutputMessage() const {
    TStatus status;
    Firebird::IMessageMetadata* metadata = handle->getOutputMetadata(&status);
    status.Check();
    return TFbMessage(metadata);
}

TFbResultSet TFbStatement::OpenCursor(TFbTransaction& transaction, const TFbMessage* input, const TFbMessage& output) {
    TStatus status;
    Firebird::IResultSet* resultSet =
        handle->openCursor(&status, transaction.handle, input ? input->metadata : nullptr,
                           input ? const_cast<unsigned char*>(input->buffer.data()) : nullptr, output.metadata, 0);
    status.Check();
    return TFbResultSet(resultSet);
}

void TFbStatement::Execute(TFbTransaction& transaction, const TFbMessage* input) {
    TStatus status;
    handle->execute(&status, transaction.handle, input ? input->metadata : nullptr,
                    input ? const_cast<unsigned char*>(input->buffer.data()) : nullptr, nullptr, nullptr);
    status.Check();
}

void TFbStatement::Free() {
    if (!handle) return;
    Firebird::IStatement* statement = std::exchange(handle, nullptr);
    TStatus status;
    statement->free(&status);  // releases the interface on success
    if (status.Failed()) {
        const std::string message = status.Message();
        statement->release();
        throw TOrvexError(message);
    }
}

// ---- TFbBlob --------------------------------------------------------------

TFbBlob::~TFbBlob() {
    if (!handle) return;
    // An unfinished blob is discarded rather than completed.
    Firebird::IBlob* blob = std::exchange(handle, nullptr);
    try {
        TStatus status;
        blob->cancel(&status);
        if (status.Failed()) blob->release();
    } catch (...) {
    }
}

TFbBlob::TFbBlob(TFbBlob&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

TFbBlob& TFbBlob::operator=(TFbBlob&& other) noexcept {
    if (this != &other) {
        TFbBlob old(std::move(*this));
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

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

void TFbBlob::Close() {
    if (!handle) return;
    Firebird::IBlob* blob = std::exchange(handle, nullptr);
    TStatus status;
    blob->close(&status);  // releases the interface on success
    if (status.Failed()) {
        const std::string message = status.Message();
        TStatus ignored;
        blob->cancel(&ignored);
        if (ignored.Failed()) blob->release();
        throw TOrvexError(message);
    }
}

void WriteBlob(TFbBlob& blob, TByteSource& source) {
    std::vector<unsigned char> chunk(MaxSegment);
    while (const std::size_t n = source.Read(chunk.data(), chunk.size())) blob.Write(chunk.data(), n);
}

void MarkDatabaseReadOnly(const std::filesystem::path& path, const TDatabaseLogin& login) {
    TXpb dpb(Firebird::IXpbBuilder::DPB);
    AddLogin(dpb, login);
    dpb.InsertInt(isc_dpb_set_db_readonly, 1);
    TStatus status;
    Firebird::IAttachment* attachment =
        Master()->getDispatcher()->attachDatabase(&status, path.c_str(), dpb.Length(), dpb.Buffer());
    status.Check();
    TFbAttachment(attachment).Detach();
}

}  // namespace Orvex
