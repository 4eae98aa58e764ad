#include "store/TStateDatabase.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// The codes travel as integer parameters typed like the unquoted numbers of
// a literal statement (STATEFIPS=06 compares with the integer 6), so a text
// column holding "06" is matched the same way.
constexpr std::string_view MapsStatement =
    "SELECT * FROM MAPS WHERE STATEFIPS=CAST(? AS INTEGER) AND COUNTYFIPS=CAST(? AS INTEGER)";

// The codes come from the selector tree file: only 1 to 3 decimal digits reach the database.
int ParseFipsCode(std::string_view text, const char* what) {
    const bool valid = !text.empty() && text.size() <= 3 &&
                       std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!valid) throw TOrvexError(std::string("Invalid ") + what + " FIPS code \"" + std::string(text) + "\"");
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

bool SameName(std::string_view stored, std::string_view wanted) {
    // Trailing blanks do not count, as in the database's own comparison (a CHAR column is padded).
    while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
    return stored.size() == wanted.size() &&
           std::equal(stored.begin(), stored.end(), wanted.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

}  // namespace

TStateDatabase::~TStateDatabase() {
    try {
        Close();
    } catch (...) {
        // Close has given the handles up; destruction cannot report.
    }
}

void TStateDatabase::Open(const std::filesystem::path& path) {
    std::string key = "file:" + path.string();
    if (key == currentKey) return;
    EndCounty();
    databaseName = path;
    server.reset();
    OpenKey(std::move(key));
}

void TStateDatabase::Open(const TServerDatabase& database) {
    std::string key = "server:" + database.Host + "/" + std::to_string(database.Port) + ":" + database.Name;
    if (key == currentKey) return;
    EndCounty();
    databaseName = database.Name;
    server = database;
    OpenKey(std::move(key));
}

void TStateDatabase::OpenKey(std::string key) {
    currentKey = std::move(key);
    TConnection& connection = connections[currentKey];
    if (!connection.Attachment.IsOpen()) {
        connection.CreationStamp.clear();
        connection.Attachment = AttachCurrent();
    }
}

TFbAttachment TStateDatabase::AttachCurrent() const {
    if (server) return TFbAttachment::AttachRemote(*server, login, ConnectTimeoutSeconds);
    return TFbAttachment::Attach(databaseName, login);
}

bool TStateDatabase::IsConnected() const {
    const auto found = connections.find(currentKey);
    return found != connections.end() && found->second.Attachment.IsOpen();
}

template <typename TCall>
decltype(auto) TStateDatabase::OnDatabase(TCall&& call) {
    try {
        return call();
    } catch (const TFbError& error) {
        if (!server) throw;
        const std::string label = ServerLabel(server->Host, server->Port);
        if (std::string_view(error.what()).find(label) != std::string_view::npos) throw;
        const std::string what =
            error.Fault() == TFbFault::Network ? "The connection to the database server " : "The database server ";
        const std::string how = error.Fault() == TFbFault::Network ? " broke while reading " : " failed reading ";
        throw TFbError(what + label + how + server->Name + ": " + error.what(), error.Fault());
    }
}

namespace {

// The database's creation time to the ten-thousandth of a second, as digits:
// set when the file was made and kept by every later attachment.
std::string ReadCreationStamp(TFbAttachment& attachment, TFbTransaction& transaction) {
    TFbStatement statement =
        attachment.Prepare(transaction, "SELECT CAST(MON$CREATION_DATE AS VARCHAR(32)) FROM MON$DATABASE");
    TFbMessage row = statement.OutputMessage();
    TFbResultSet cursor = statement.OpenCursor(transaction, nullptr, row);
    std::string stamp;
    if (cursor.FetchNext(row) && !row.IsNull(0))
        for (const char c : row.GetText(0))
            if (c >= '0' && c <= '9') stamp += c;
    cursor.Close();
    statement.Free();
    if (stamp.empty()) throw TOrvexError("The database has no creation date");
    return stamp;
}

}  // namespace

TStateDatabase::TConnection& TStateDatabase::EnsureConnected() {
    if (currentKey.empty()) throw TOrvexError("No state database has been opened");
    TConnection& connection = connections[currentKey];
    if (!connection.Attachment.IsOpen()) {
        connection.Attachment = AttachCurrent();
        connection.CreationStamp.clear();
    }
    if (!transaction.IsActive()) transaction = connection.Attachment.StartTransaction(TTransactionMode::ReadOnly);
    if (connection.CreationStamp.empty())
        connection.CreationStamp = ReadCreationStamp(connection.Attachment, transaction);
    return connection;
}

bool TStateDatabase::SelectCounty(std::string_view stateFIPS, std::string_view countyFIPS) {
    const int state = ParseFipsCode(stateFIPS, "state");
    const int county = ParseFipsCode(countyFIPS, "county");
    EndCounty();
    return OnDatabase([&] { return FetchCounty(state, county); });
}

bool TStateDatabase::FetchCounty(int state, int county) {
    TFbAttachment& attachment = EnsureConnected().Attachment;
    TFbStatement statement = attachment.Prepare(transaction, MapsStatement);
    TFbMessage input = TFbMessage::Build({{TFbMessage::TFieldKind::Integer}, {TFbMessage::TFieldKind::Integer}});
    input.SetInteger(0, state);
    input.SetInteger(1, county);
    TFbMessage row = statement.OutputMessage();

    const std::optional<unsigned> mapTypeField = row.Find("MAPTYPE");
    if (!mapTypeField || !row.IsText(*mapTypeField)) throw TOrvexError("Table MAPS has no text column MAPTYPE");
    std::vector<std::string> columns;
    std::vector<unsigned> blobFields;
    for (unsigned i = 0; i < row.Count(); ++i) {
        if (!row.IsBlob(i)) continue;
        columns.push_back(row.Name(i));
        blobFields.push_back(i);
    }

    // Every row is fetched before any is looked up; a row keeps only what it
    // takes to read its blobs again within this transaction.
    std::vector<TMapRow> fetched;
    TFbResultSet cursor = statement.OpenCursor(transaction, &input, row);
    while (cursor.FetchNext(row)) {
        TMapRow& mapRow = fetched.emplace_back();
        if (!row.IsNull(*mapTypeField)) mapRow.MapType = row.GetText(*mapTypeField);
        for (const unsigned field : blobFields) mapRow.Blobs.push_back(row.GetBlob(field));
    }
    cursor.Close();
    statement.Free();

    blobColumns = std::move(columns);
    rows = std::move(fetched);
    return !rows.empty();
}

bool TStateDatabase::LocateLayer(std::string_view abrev) {
    currentRow.reset();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].MapType && SameName(*rows[i].MapType, abrev)) {
            currentRow = i;
            return true;
        }
    }
    return false;
}

bool TStateDatabase::ExtractBlobToFile(std::string_view columnName, const std::filesystem::path& fileName,
                                       TBlockStreamFailure* failure) {
    if (!currentRow) throw TOrvexError("No map layer row is current");
    const auto column = std::find_if(blobColumns.begin(), blobColumns.end(),
                                     [&](const std::string& name) { return SameName(name, columnName); });
    if (column == blobColumns.end()) throw TOrvexError("Table MAPS has no blob column " + std::string(columnName));
    const std::optional<TBlobId>& id = rows[*currentRow].Blobs[column - blobColumns.begin()];

    return OnDatabase([&] {
        // Blob first, then the file: a blob that cannot be opened leaves no file behind.
        TFbBlob blob;
        if (id) blob = EnsureConnected().Attachment.OpenBlob(transaction, *id);
        TFileSink file(fileName);
        bool decoded = true;
        if (blob.IsOpen()) {
            // The output is bounded by the blob's size, so that a damaged or
            // hostile blob cannot fill the disk with its decoded stream.
            const std::uint64_t limit = DecodedSizeLimit(blob.TotalLength());
            TFbBlobSource source(blob);
            decoded = DecompressBlockStream(source, file, StreamBlockSize, {}, failure, limit);
        }
        file.Close();
        blob.Close();
        return decoded;
    });
}

std::string TStateDatabase::CurrentRowIdentity() const {
    if (!currentRow) throw TOrvexError("No map layer row is current");
    const auto connection = connections.find(currentKey);
    std::string identity = connection == connections.end() ? std::string() : connection->second.CreationStamp;
    char text[24];
    for (const std::optional<TBlobId>& id : rows[*currentRow].Blobs) {
        if (id)
            std::snprintf(text, sizeof text, "-%x.%x", static_cast<unsigned>(id->High), static_cast<unsigned>(id->Low));
        else
            std::snprintf(text, sizeof text, "-n");
        identity += text;
    }
    return identity;
}

void TStateDatabase::EndCounty() {
    rows.clear();
    blobColumns.clear();
    currentRow.reset();
    // Taken out first, so that the member is given up even when the commit fails.
    TFbTransaction ending = std::move(transaction);
    OnDatabase([&] { ending.Commit(); });
}

void TStateDatabase::Close() {
    rows.clear();
    blobColumns.clear();
    currentRow.reset();
    // Taken out first, so that the members are closed even when ending them
    // fails; the locals then end quietly.
    TFbTransaction ending = std::move(transaction);
    std::map<std::string, TConnection> detaching = std::move(connections);
    connections.clear();
    std::optional<TOrvexError> failure;
    const auto keep = [&failure](const TOrvexError& error) {
        if (!failure) failure = error;
    };
    try {
        OnDatabase([&] { ending.Commit(); });
    } catch (const TOrvexError& error) {
        keep(error);
    }
    for (auto& [key, connection] : detaching) {
        try {
            connection.Attachment.Detach();
        } catch (const TOrvexError& error) {
            keep(error);
        }
    }
    if (failure) throw *failure;
}

}  // namespace Orvex
