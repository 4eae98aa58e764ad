/*
 * Exercises TStateDatabase, which opens a state's Firebird file, selects one county's MAPS rows by
 * state and county code, locates a layer among them and extracts a blob column, decoding its block
 * stream into a file. Each fixture test builds its own database in a temporary folder, with
 * TStateDatabaseWriter or raw statements through TFbAttachment. It then drives the reader in the
 * order it needs: Open, SelectCounty, LocateLayer, ExtractBlobToFile, Close. Two tests start this
 * test binary again as a helper process, chosen by a gtest filter and an environment variable. The
 * last group checks where the engine's configuration folder is placed and which folders are
 * refused.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "store/BlockStream.h"
#include "store/FirebirdClient.h"
#include "store/TByteStream.h"
#include "store/TStateDatabase.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/StateDatabaseWriter.h"

// The process environment, copied into the environment of each helper process started below.
extern char** environ;

namespace Orvex {
namespace {

using Test::ErrorOf;

using TBytes = std::vector<std::uint8_t>;

// Creates every test database as its owner and reads it back; several tests check that this
// password never shows up in an error message.
const TDatabaseLogin Login{"ORVEXTEST", "pw-5eCr3t-77"};

// Set in the helper process that TwoProcessesReadTheSameFile starts.
constexpr const char* ChildDirVariable = "ORVEX_STATE_DB_CHILD_DIR";

TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

// Level 10 unless a test asks otherwise; one test uses level 1 to keep the stored stream large.
TBytes Compressed(const TBytes& plain, int level = 10) { return CompressBlockStream(plain, StreamBlockSize, level); }

// A missing file gives an empty vector.
TBytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier content; the temporary stream is flushed and closed at the end of the
// statement.
void WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A MAPS row with its blobs as stored (compressed streams, or NULL).
struct TRow {
    int State = 6;
    int County = 1;
    std::string MapType;
    // nullopt is passed to AddMap as a null source, which is stored as NULL. An empty vector is an
    // empty stream instead.
    std::optional<TBytes> Shp;
    std::optional<TBytes> Dbf;
};

// Owner-only read access unless a test asks for Everyone. markReadOnly is handed to Close, which
// finishes the file.
void WriteDatabase(const std::filesystem::path& path, const std::vector<TRow>& rows, bool markReadOnly = false,
                   TStateDatabaseWriter::TReadAccess access = TStateDatabaseWriter::TReadAccess::OwnerOnly) {
    TStateDatabaseWriter writer(path, Login, access);
    for (const TRow& row : rows) {
        // Declared per row, so each pointer given to AddMap points at a source that is still alive
        // during the call.
        std::optional<TMemorySource> shp, dbf;
        if (row.Shp) shp.emplace(*row.Shp);
        if (row.Dbf) dbf.emplace(*row.Dbf);
        writer.AddMap(row.State, row.County, row.MapType, shp ? &*shp : nullptr, dbf ? &*dbf : nullptr);
    }
    writer.Close(markReadOnly);
}

class StateDatabaseTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since every test here reaches the engine.
    static void SetUpTestSuite() { InitFirebirdEnvironment(); }

    [[nodiscard]] std::filesystem::path PathOf(const std::string& name) const { return dir.Path() / name; }

    // Extracts a column of the current row and returns the file's bytes.
    TBytes Extract(TStateDatabase& db, std::string_view column, bool expectDecoded = true) {
        const std::filesystem::path out = PathOf("extract.out");
        EXPECT_EQ(db.ExtractBlobToFile(column, out), expectDecoded);
        return ReadFile(out);
    }

    Orvex::Test::TTempDir dir;
};

TEST_F(StateDatabaseTest, ExtractsBlobsLargerThanASegmentAndSeveralBlocks) {
    // Three blocks of data that compresses only a little, so the stored blob
    // spans many 64 KiB segments and the decoder's reads cross segment ends.
    std::mt19937 random(7);
    // Two full blocks plus 123457 bytes make three blocks, the last one partial.
    TBytes shape(2 * StreamBlockSize + 123457);
    // Values stay between 0 and 69 and vary pseudo-randomly; together with level 1 this keeps
    // compression weak.
    for (std::size_t i = 0; i < shape.size(); ++i) shape[i] = static_cast<std::uint8_t>(random() % 64 + (i % 7));
    const TBytes stored = Compressed(shape, 1);
    ASSERT_GT(stored.size(), 4u * 65536u);
    const TBytes attributes = Bytes("attribute stream of the layer");
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 37, "EDGES", stored, Compressed(attributes)}});

    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "037"));
    ASSERT_TRUE(db.LocateLayer("EDGES"));
    EXPECT_EQ(Extract(db, "SHPDATA"), shape);
    // The lower-case name reaches DBFDATA too, so column names here are matched without regard to
    // case.
    EXPECT_EQ(Extract(db, "dbfdata"), attributes);
    db.Close();
}

TEST_F(StateDatabaseTest, SameStateTwiceInARowReopensTheClosedConnection) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", Compressed(Bytes("county 1")), std::nullopt},
                         {6, 3, "LKA", Compressed(Bytes("county 3")), std::nullopt}});
    TStateDatabase db(Login);

    db.Open(path);
    EXPECT_TRUE(db.IsConnected());
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "SHPDATA"), Bytes("county 1"));
    db.Close();
    EXPECT_FALSE(db.IsConnected());

    // The same file again: nothing happens until the next statement opens the connection.
    db.Open(path);
    EXPECT_FALSE(db.IsConnected());
    ASSERT_TRUE(db.SelectCounty("06", "003"));
    EXPECT_TRUE(db.IsConnected());
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "SHPDATA"), Bytes("county 3"));
    db.Close();
}

TEST_F(StateDatabaseTest, AnotherStateForgetsTheRowsOfTheFirst) {
    const auto california = PathOf("CA_06FE.FDB");
    const auto oregon = PathOf("OR_06FE.FDB");
    WriteDatabase(california, {{6, 1, "LKA", Compressed(Bytes("california")), std::nullopt}});
    WriteDatabase(oregon, {{41, 1, "LKA", Compressed(Bytes("oregon")), std::nullopt}});
    TStateDatabase db(Login);

    // A run goes from state to state: the rows of the first are forgotten, its attachment kept for the run.
    db.Open(california);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    // Switching to another file drops the selected county. LocateLayer fails until a new
    // SelectCounty, and the first state's codes find nothing in the new file.
    db.Open(oregon);
    EXPECT_EQ(db.DatabaseName(), oregon);
    EXPECT_FALSE(db.LocateLayer("LKA"));
    EXPECT_FALSE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.SelectCounty("41", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "SHPDATA"), Bytes("oregon"));
}

TEST_F(StateDatabaseTest, CodesSelectTheRowsTheirNumbersSelect) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, Compressed(Bytes("6/1"))},
                         {6, 10, "LKA", std::nullopt, Compressed(Bytes("6/10"))},
                         {60, 1, "LKA", std::nullopt, Compressed(Bytes("60/1"))}});
    // Codes are compared as numbers: "6"/"1" and "006"/"01" find the row written as 6/1. "0"/"0"
    // is well formed but matches no row, so it returns false rather than throwing.
    struct TCase {
        const char* State;
        const char* County;
        const char* Expected;  // DBFDATA of the row found, or null when none
    } cases[] = {
        {"06", "001", "6/1"}, {"6", "1", "6/1"},      {"006", "01", "6/1"},   {"06", "010", "6/10"},
        {"60", "1", "60/1"},  {"06", "002", nullptr}, {"07", "001", nullptr}, {"0", "0", nullptr},
    };
    TStateDatabase db(Login);
    db.Open(path);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.State) + "/" + c.County);
        // ASSERT stops at the first mismatch, because the layer and extract checks depend on the
        // row just selected.
        ASSERT_EQ(db.SelectCounty(c.State, c.County), c.Expected != nullptr);
        if (!c.Expected) continue;
        ASSERT_TRUE(db.LocateLayer("LKA"));
        EXPECT_EQ(Extract(db, "DBFDATA"), Bytes(c.Expected));
    }
}

TEST_F(StateDatabaseTest, TextCodeColumnsMatchLikeUnquotedNumbers) {
    // A database whose code columns are text: the literal STATEFIPS=6 would
    // compare them as numbers, and so must the parameters.
    const auto path = PathOf("TX_06FE.FDB");
    {
        TFbAttachment attachment = TFbAttachment::Create(path, Login, 8192);
        TFbTransaction ddl = attachment.StartTransaction(TTransactionMode::ReadWrite);
        // Stores the codes as text, '06' and '001', where the writer stores them as numbers; the
        // parameters must still match these rows.
        attachment.ExecuteImmediate(ddl,
                                    "CREATE TABLE MAPS (STATEFIPS VARCHAR(2), COUNTYFIPS CHAR(3), MAPTYPE CHAR(8), "
                                    "SHPDATA BLOB, DBFDATA BLOB)");
        ddl.Commit();
        TFbTransaction rows = attachment.StartTransaction(TTransactionMode::ReadWrite);
        attachment.ExecuteImmediate(rows, "INSERT INTO MAPS VALUES ('06', '001', 'lka', NULL, NULL)");
        rows.Commit();
        attachment.Detach();
    }
    TStateDatabase db(Login);
    db.Open(path);
    // "6"/"1" finds the text row '06'/'001', so the comparison is numeric even on text columns.
    EXPECT_TRUE(db.SelectCounty("6", "1"));
    EXPECT_TRUE(db.SelectCounty("06", "001"));
    EXPECT_TRUE(db.LocateLayer("LKA"));  // CHAR pads 'lka' with blanks
    // The NULL SHPDATA blob extracts to an empty file.
    EXPECT_TRUE(Extract(db, "SHPDATA").empty());
    EXPECT_FALSE(db.SelectCounty("06", "002"));
}

TEST_F(StateDatabaseTest, CharacterSetsBeyondTheBuiltInOnesAreAvailable) {
    // Code-page text (WIN1252) needs the engine's character set module, which
    // the program's own configuration must still reach.
    const auto path = PathOf("CP_06FE.FDB");
    TFbAttachment attachment = TFbAttachment::Create(path, Login, 8192);
    TFbTransaction ddl = attachment.StartTransaction(TTransactionMode::ReadWrite);
    attachment.ExecuteImmediate(ddl, "CREATE TABLE NAMES (NAME VARCHAR(20) CHARACTER SET WIN1252)");
    ddl.Commit();
    TFbTransaction transaction = attachment.StartTransaction(TTransactionMode::ReadWrite);
    // The literal is split after the \xF1 escape so that the following 'a' is not read as another
    // hex digit of it; the expected text is split after \xD1 for the same reason.
    attachment.ExecuteImmediate(transaction,
                                "INSERT INTO NAMES VALUES ('Do\xF1"
                                "a Ana')");
    // UPPER must map the code-page letter as well, which only works when the character set module
    // is loaded.
    TFbStatement statement = attachment.Prepare(transaction, "SELECT UPPER(NAME) FROM NAMES");
    TFbMessage row = statement.OutputMessage();
    TFbResultSet cursor = statement.OpenCursor(transaction, nullptr, row);
    ASSERT_TRUE(cursor.FetchNext(row));
    EXPECT_EQ(row.GetText(0),
              "DO\xD1"
              "A ANA");
}

TEST_F(StateDatabaseTest, LocatesTheFirstRowOfALayerIgnoringCase) {
    // "First" is the order in which the rows come back. The statement has no
    // ORDER BY; a table filled once and never changed returns its rows in the
    // order they were inserted, which is how these rows are told apart.
    const auto path = PathOf("CA_06FE.FDB");
    // County 1 holds "lka" and "LKA" in that order, so a case-blind match must return the first
    // one. "LKAB" and county 2's "RR" test whole-name and per-county matching.
    WriteDatabase(path, {{6, 1, "lka", std::nullopt, Compressed(Bytes("first lka"))},
                         {6, 1, "HYD", std::nullopt, Compressed(Bytes("hyd"))},
                         {6, 1, "LKA", std::nullopt, Compressed(Bytes("second lka"))},
                         {6, 1, "LKAB", std::nullopt, Compressed(Bytes("lkab"))},
                         {6, 2, "RR", std::nullopt, Compressed(Bytes("other county"))}});
    struct TCase {
        const char* Abrev;
        const char* Expected;  // DBFDATA of the located row, or null when none
    } cases[] = {
        {"LKA", "first lka"}, {"lka", "first lka"}, {"Hyd", "hyd"},  {"LKAB", "lkab"},
        {"LK", nullptr},      {"LKAB2", nullptr},   {"RR", nullptr}, {"", nullptr},
    };
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Abrev);
        ASSERT_EQ(db.LocateLayer(c.Abrev), c.Expected != nullptr);
        if (c.Expected)
            EXPECT_EQ(Extract(db, "DBFDATA"), Bytes(c.Expected));
        else  // a failed locate leaves no row current, so nothing of another layer is extracted
            EXPECT_NE(ErrorOf([&] { (void)db.ExtractBlobToFile("DBFDATA", PathOf("x")); }), "");
    }
    // After a successful locate, an unknown column throws, and the message names that column.
    EXPECT_NE(ErrorOf([&] {
                  (void)db.LocateLayer("LKA");
                  (void)db.ExtractBlobToFile("NOSUCHCOLUMN", PathOf("x"));
              }).find("NOSUCHCOLUMN"),
              std::string::npos);
}

TEST_F(StateDatabaseTest, ACountyWithSomeLayersLocatesExactlyThose) {
    const auto path = PathOf("CA_06FE.FDB");
    // County 1 has only ZIP and HYD; RR belongs to county 3. The result keeps the order of the
    // loop, not the order of the rows.
    WriteDatabase(path, {{6, 1, "ZIP", std::nullopt, std::nullopt},
                         {6, 1, "HYD", std::nullopt, std::nullopt},
                         {6, 3, "RR", std::nullopt, std::nullopt}});
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    std::vector<std::string> located;
    for (const char* abrev : {"HYD", "LKA", "RR", "ZIP"})
        if (db.LocateLayer(abrev)) located.emplace_back(abrev);
    EXPECT_EQ(located, (std::vector<std::string>{"HYD", "ZIP"}));
}

TEST_F(StateDatabaseTest, EmptyAndNullBlobsGiveEmptyFiles) {
    const auto path = PathOf("CA_06FE.FDB");
    // SHPDATA holds an empty stream and DBFDATA is NULL; both must give a zero-length file.
    WriteDatabase(path, {{6, 1, "MET", TBytes{}, std::nullopt}});
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("MET"));
    for (const char* column : {"SHPDATA", "DBFDATA"}) {
        SCOPED_TRACE(column);
        const auto out = PathOf(std::string(column) + ".out");
        // Earlier content is written first, so the test also shows that the output file is
        // truncated.
        WriteFile(out, "content of an earlier run");
        EXPECT_TRUE(db.ExtractBlobToFile(column, out));
        EXPECT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(std::filesystem::file_size(out), 0u);
    }
}

TEST_F(StateDatabaseTest, AFileThatCannotBeCreatedIsAnErrorAndTheRowStaysReadable) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", Compressed(Bytes("shape")), std::nullopt}});
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    // The parent folder does not exist, so the output cannot be created; the error must name that
    // path.
    const auto unwritable = PathOf("no-such-directory") / "LKA.shz";
    EXPECT_NE(ErrorOf([&] { (void)db.ExtractBlobToFile("SHPDATA", unwritable); }).find(unwritable.string()),
              std::string::npos);
    // The connection stays usable: the row reads again.
    EXPECT_EQ(Extract(db, "SHPDATA"), Bytes("shape"));
    db.Close();
}

TEST_F(StateDatabaseTest, AStreamThatFailsToDecodeKeepsWhatDecodedWithoutAnError) {
    // One good block followed by three stray bytes. Row A's two bytes are not a stream at all.
    TBytes blockThenStray = Compressed(Bytes("the first block"));
    blockThenStray.insert(blockThenStray.end(), {1, 2, 3});
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "A", TBytes{1, 2}, std::nullopt}, {6, 1, "B", blockThenStray, std::nullopt}});
    struct TCase {
        const char* Layer;
        TBytes Expected;
    } cases[] = {{"A", {}}, {"B", Bytes("the first block")}};
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Layer);
        ASSERT_TRUE(db.LocateLayer(c.Layer));
        // A decode failure returns false instead of throwing. The file keeps what decoded: nothing
        // for A and the first block for B.
        EXPECT_EQ(Extract(db, "SHPDATA", /*expectDecoded=*/false), c.Expected);
    }
    // The caller may ask why: the second stream fails after its first block.
    TBlockStreamFailure failure;
    EXPECT_FALSE(db.ExtractBlobToFile("SHPDATA", PathOf("why.out"), &failure));
    // B is still the current row. Its first good block has index 0, so the failing block is index
    // 1.
    EXPECT_EQ(failure.BlockIndex, 1u);
    EXPECT_FALSE(failure.Reason.empty());
}

TEST_F(StateDatabaseTest, MalformedCodesAreRefusedBeforeTheDatabaseIsTouched) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, std::nullopt}});
    TStateDatabase db(Login);
    db.Open(path);
    // With the connection closed, IsConnected below shows that no bad code made the reader
    // connect.
    db.Close();  // the next statement would open the connection again
    // Covers SQL text, four digits, empty, a letter, surrounding spaces and signs; each is refused
    // for either code.
    for (const char* bad : {"1;DROP", "0061", "", "6a", " 6", "6 ", "-1", "+6", "1 OR 1=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(ErrorOf([&] { (void)db.SelectCounty(bad, "001"); }).find("state FIPS code"), std::string::npos);
        EXPECT_NE(ErrorOf([&] { (void)db.SelectCounty("06", bad); }).find("county FIPS code"), std::string::npos);
        EXPECT_FALSE(db.IsConnected());
    }
    // After all the refusals, a valid code still selects the row and connects.
    EXPECT_TRUE(db.SelectCounty("06", "001"));
}

TEST_F(StateDatabaseTest, ClientErrorsCarryTheClientMessageButNeverThePassword) {
    const auto missing = PathOf("NO_06FE.FDB");
    TStateDatabase db(Login);
    // Opening a missing file fails in Open itself; the message names the file but not the
    // password.
    const std::string openError = ErrorOf([&] { db.Open(missing); });
    EXPECT_NE(openError.find(missing.string()), std::string::npos) << openError;
    EXPECT_EQ(openError.find(Login.Password), std::string::npos) << openError;

    // A user the database grants nothing: the engine refuses the SELECT.
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, std::nullopt}});
    // Same password, different user: owner-only tables make the engine refuse the SELECT, and the
    // message names MAPS.
    TStateDatabase stranger(TDatabaseLogin{"STRANGER", Login.Password});
    stranger.Open(path);
    const std::string selectError = ErrorOf([&] { (void)stranger.SelectCounty("06", "001"); });
    EXPECT_NE(selectError.find("MAPS"), std::string::npos) << selectError;
    EXPECT_EQ(selectError.find(Login.Password), std::string::npos) << selectError;
}

TEST_F(StateDatabaseTest, TablesReadableByEveryoneServeAnyUserName) {
    const auto path = PathOf("CA_06FE.FDB");
    // Everyone access lets any user name read, even one with an empty password.
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, Compressed(Bytes("public"))}}, false,
                  TStateDatabaseWriter::TReadAccess::Everyone);
    TStateDatabase stranger(TDatabaseLogin{"STRANGER", ""});
    stranger.Open(path);
    ASSERT_TRUE(stranger.SelectCounty("06", "001"));
    ASSERT_TRUE(stranger.LocateLayer("LKA"));
    EXPECT_EQ(Extract(stranger, "DBFDATA"), Bytes("public"));
}

TEST_F(StateDatabaseTest, TheDatabasesOwnTriggersDoNotRun) {
    // Triggers that would refuse every connection and every transaction, and
    // one that would write on each connection.
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, Compressed(Bytes("data"))}}, false,
                  TStateDatabaseWriter::TReadAccess::Everyone);
    {
        TFbAttachment attachment = TFbAttachment::Attach(path, Login);
        // Each statement is committed on its own, so REFUSE_CONNECT and REFUSE_TRANSACTION would
        // refuse any attachment or transaction that lets triggers run.
        for (const char* statement :
             {"CREATE TABLE VISITS (VISITED TIMESTAMP)", "CREATE EXCEPTION NO_ENTRY 'refused by the database'",
              "CREATE TRIGGER COUNT_VISIT ON CONNECT POSITION 0 AS BEGIN "
              "IN AUTONOMOUS TRANSACTION DO INSERT INTO VISITS VALUES (CURRENT_TIMESTAMP); END",
              "CREATE TRIGGER REFUSE_CONNECT ON CONNECT POSITION 1 AS BEGIN EXCEPTION NO_ENTRY; END",
              "CREATE TRIGGER REFUSE_TRANSACTION ON TRANSACTION START AS BEGIN EXCEPTION NO_ENTRY; END"}) {
            TFbTransaction ddl = attachment.StartTransaction(TTransactionMode::ReadWrite);
            attachment.ExecuteImmediate(ddl, statement);
            ddl.Commit();
        }
        attachment.Detach();
    }

    // The owner reads the file with its triggers off.
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "DBFDATA"), Bytes("data"));
    db.Close();

    // Another user may not turn them off: the file is refused, and nothing runs.
    TStateDatabase stranger(TDatabaseLogin{"STRANGER", ""});
    // A user who may not turn triggers off is refused at Open; the message names the file and
    // triggers, and no connection is left.
    const std::string error = ErrorOf([&] { stranger.Open(path); });
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("triggers"), std::string::npos) << error;
    EXPECT_FALSE(stranger.IsConnected());

    // A count of zero shows that COUNT_VISIT wrote no row for any of the attachments above.
    TFbAttachment attachment = TFbAttachment::Attach(path, Login);
    TFbTransaction transaction = attachment.StartTransaction(TTransactionMode::ReadOnly);
    TFbStatement statement = attachment.Prepare(transaction, "SELECT COUNT(*) FROM VISITS");
    TFbMessage row = statement.OutputMessage();
    TFbResultSet cursor = statement.OpenCursor(transaction, nullptr, row);
    ASSERT_TRUE(cursor.FetchNext(row));
    EXPECT_EQ(row.GetInteger(0), 0);
}

TEST_F(StateDatabaseTest, ReadsRunInAReadOnlyTransaction) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, Compressed(Bytes("kept"))}});

    // The transaction kind the maps connection uses refuses every write.
    {
        TFbAttachment attachment = TFbAttachment::Attach(path, Login);
        TFbTransaction transaction = attachment.StartTransaction(TTransactionMode::ReadOnly);
        for (const char* write :
             {"INSERT INTO MAPS (STATEFIPS, COUNTYFIPS, MAPTYPE) VALUES (6, 1, 'NEW')",
              "UPDATE MAPS SET MAPTYPE = 'CHANGED'", "DELETE FROM MAPS", "CREATE TABLE EXTRA (A INTEGER)"}) {
            SCOPED_TRACE(write);
            // Each kind of write, including DDL, fails with a read-only message in a read-only
            // transaction.
            EXPECT_NE(ErrorOf([&] { attachment.ExecuteImmediate(transaction, write); }).find("read-only"),
                      std::string::npos);
        }
        transaction.Commit();
    }

    // And the connection's own transaction is of that kind, as the engine
    // reports it to another attachment of the same user.
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    {
        TFbAttachment monitor = TFbAttachment::Attach(path, Login);
        TFbTransaction transaction = monitor.StartTransaction(TTransactionMode::ReadOnly);
        // Lists the transactions of every attachment except the monitor's own. Exactly one is
        // expected, the reader's, and its flag must be 1 (read-only).
        TFbStatement statement = monitor.Prepare(
            transaction, "SELECT MON$READ_ONLY FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        TFbMessage row = statement.OutputMessage();
        TFbResultSet cursor = statement.OpenCursor(transaction, nullptr, row);
        std::vector<std::int64_t> readOnlyFlags;
        while (cursor.FetchNext(row)) readOnlyFlags.push_back(row.GetInteger(0));
        EXPECT_EQ(readOnlyFlags, std::vector<std::int64_t>{1});
    }
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "DBFDATA"), Bytes("kept"));
}

TEST_F(StateDatabaseTest, ReadsADatabaseMarkedReadOnly) {
    const auto path = PathOf("CA_06FE.FDB");
    // The file is marked read-only when the writer closes it.
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, Compressed(Bytes("sealed"))}}, /*markReadOnly=*/true);
    {
        // The mark holds: even a read-write transaction cannot change the file.
        TFbAttachment attachment = TFbAttachment::Attach(path, Login);
        // Starting the transaction or running the DELETE fails with a read-only message, even
        // though the transaction asks for read-write.
        const std::string error = ErrorOf([&] {
            TFbTransaction transaction = attachment.StartTransaction(TTransactionMode::ReadWrite);
            attachment.ExecuteImmediate(transaction, "DELETE FROM MAPS");
        });
        EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    }
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "DBFDATA"), Bytes("sealed"));
}

TEST_F(StateDatabaseTest, WriterRefusesAnExistingFile) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteFile(path, "not to be overwritten");
    // Constructing a writer on an existing path throws, and the file's bytes stay as they were.
    EXPECT_NE(ErrorOf([&] { TStateDatabaseWriter writer(path, Login); }), "");
    EXPECT_EQ(ReadFile(path), Bytes("not to be overwritten"));
}

// ---- Two processes ---------------------------------------------------------

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Built the same way at start-up in both processes, so the helper can compare against it without
// being sent the bytes.
const TBytes SharedLayer = [] {
    TBytes data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 / 7);
    return data;
}();

// The second process of TwoProcessesReadTheSameFile: it holds the database
// open (attachment and transaction, row located) while the first process
// reads, and reads itself once the first one has finished.
TEST(StateDatabaseHelperProcess, HoldsTheDatabaseWhileTheOtherReads) {
    const char* dirText = std::getenv(ChildDirVariable);
    // Without the variable this is a skipped test in a normal run.
    if (!dirText) GTEST_SKIP() << "runs only as the helper process of TwoProcessesReadTheSameFile";
    const std::filesystem::path dir = dirText;
    TStateDatabase db(Login);
    db.Open(dir / "CA_06FE.FDB");
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    // Marker files carry the handshake between the processes: child-ready, then parent-done.
    WriteFile(dir / "child-ready", "");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "parent-done"); }));
    // Reads only after the parent has extracted, while the parent is still attached.
    EXPECT_TRUE(db.ExtractBlobToFile("SHPDATA", dir / "child.out"));
    db.Close();
}

TEST_F(StateDatabaseTest, TwoProcessesReadTheSameFile) {
    const auto path = PathOf("CA_06FE.FDB");
    WriteDatabase(path, {{6, 1, "LKA", Compressed(SharedLayer), std::nullopt}});

    const std::string filter = "--gtest_filter=StateDatabaseHelperProcess.*";
    // Put first in the helper's environment; the rest of this process's environment follows.
    const std::string childDir = std::string(ChildDirVariable) + "=" + dir.Path().string();
    // Reruns this same test binary, limited by the filter to the helper test.
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp{const_cast<char*>(childDir.c_str())};
    for (char** variable = environ; *variable; ++variable) envp.push_back(*variable);
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    bool reaped = false;
    // However this test ends, the helper is released and waited for.
    struct TReleaseHelper {
        std::function<void()> Release;
        ~TReleaseHelper() { Release(); }
    } releaseHelper{[&] {
        WriteFile(dir.Path() / "parent-done", "");
        if (!reaped) reaped = waitpid(child, &status, 0) == child;
    }};

    const bool ready = WaitFor([&] {
        // Also reaps a helper that exits early, so a crash ends the wait at once instead of after
        // the full minute.
        if (!reaped) reaped = waitpid(child, &status, WNOHANG) == child;
        return std::filesystem::exists(dir.Path() / "child-ready") || reaped;
    });
    // A helper that exited before getting ready counts as a failure.
    ASSERT_TRUE(ready && !reaped) << "helper process did not get ready";

    // The helper holds its attachment and transaction open meanwhile.
    TStateDatabase db(Login);
    db.Open(path);
    ASSERT_TRUE(db.SelectCounty("06", "001"));
    ASSERT_TRUE(db.LocateLayer("LKA"));
    EXPECT_EQ(Extract(db, "SHPDATA"), SharedLayer);

    // Still attached here while the helper reads.
    releaseHelper.Release();
    ASSERT_TRUE(reaped);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means the helper's own gtest checks passed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(dir.Path() / "child.out"), SharedLayer);
    db.Close();
}

// ---- Engine configuration --------------------------------------------------

// Set in the helper process of TheEnvironmentIsNeverSetUpFromAWorkerThread,
// which starts without the engine's environment.
constexpr const char* UnpreparedVariable = "ORVEX_TEST_FIREBIRD_UNPREPARED";

TEST(FirebirdUnpreparedHelperProcess, RefusesAWorkerThreadAndSetsUpOnTheMainThread) {
    // Skipped unless started by TheEnvironmentIsNeverSetUpFromAWorkerThread, which removes
    // FIREBIRD from the environment.
    if (!std::getenv(UnpreparedVariable)) GTEST_SKIP() << "runs only as the helper process of a test";
    ASSERT_EQ(std::getenv("FIREBIRD"), nullptr);
    Orvex::Test::TTempDir temp;
    const auto path = temp.Path() / "CA_06FE.FDB";

    std::string workerError;
    // First use from a worker thread must throw an error naming the worker thread, and must leave
    // the environment as it was.
    std::thread([&] { workerError = ErrorOf([&] { WriteDatabase(path, {}); }); }).join();
    EXPECT_NE(workerError.find("worker thread"), std::string::npos) << workerError;
    EXPECT_EQ(std::getenv("FIREBIRD"), nullptr);  // the worker changed no environment variable

    // The main thread of a program that did not set up the environment does it on first use.
    WriteDatabase(path, {{6, 1, "LKA", std::nullopt, std::nullopt}});
    EXPECT_NE(std::getenv("FIREBIRD"), nullptr);
    TStateDatabase db(Login);
    db.Open(path);
    EXPECT_TRUE(db.SelectCounty("06", "001"));
    db.Close();
    ShutdownFirebird();
}

TEST(FirebirdDirectoryTest, TheEnvironmentIsNeverSetUpFromAWorkerThread) {
    const std::string filter = "--gtest_filter=FirebirdUnpreparedHelperProcess.*";
    const std::string marker = std::string(UnpreparedVariable) + "=1";
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp{const_cast<char*>(marker.c_str())};
    // Copies the environment without FIREBIRD and FIREBIRD_LOCK, so the helper starts with no
    // engine setup.
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text = *variable;
        if (!text.starts_with("FIREBIRD=") && !text.starts_with("FIREBIRD_LOCK=")) envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FirebirdDirectoryTest, WritesTheSharedModeConfigurationIntoAPrivateDirectory) {
    Orvex::Test::TTempDir temp;
    const auto dir = temp.Path() / "cache" / "orvex-firebird";  // the parent is made as well
    // Creates the missing parent folder as well as the folder itself.
    PrepareFirebirdDirectory(dir);
    const TBytes conf = ReadFile(dir / "firebird.conf");
    const std::string text(conf.begin(), conf.end());
    EXPECT_NE(text.find("ServerMode = SuperClassic"), std::string::npos);
    EXPECT_NE(text.find("Providers = Engine12"), std::string::npos);
    EXPECT_NE(text.find("WireCrypt = Required"), std::string::npos);
    // The folder and its lock and intl subfolders must each be real folders with mode exactly
    // 0700.
    for (const auto& folder : {dir, dir / "lock", dir / "intl"}) {
        SCOPED_TRACE(folder.string());
        struct stat info {};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // Preparing again keeps what is there.
    PrepareFirebirdDirectory(dir);
    // A second call leaves the configuration file byte for byte as it was.
    EXPECT_EQ(ReadFile(dir / "firebird.conf"), conf);
}

TEST(FirebirdDirectoryTest, RefusesAFolderThatIsNotPrivateAndLeavesItAsItIs) {
    struct TCase {
        const char* Name;
        const char* Fault;  // part of the message
        std::function<void(const std::filesystem::path&)> Spoil;
        // These cases change ownership to another user id, which only root may do; they are
        // skipped for other users.
        bool NeedsRoot = false;
    } cases[] = {
        {"open to the group", "0750", [](const auto& dir) { chmod(dir.c_str(), 0750); }},
        {"open to everyone", "0777", [](const auto& dir) { chmod(dir.c_str(), 0777); }},
        {"its lock folder open to others", "0705", [](const auto& dir) { chmod((dir / "lock").c_str(), 0705); }},
        {"a symbolic link", "symbolic link",
         [](const auto& dir) {
             // Moves the real folder aside and puts a link to it at the same path.
             std::filesystem::rename(dir, dir.string() + ".real");
             std::filesystem::create_directory_symlink(dir.string() + ".real", dir);
         }},
        {"a file", "not a folder",
         [](const auto& dir) {
             std::filesystem::remove_all(dir);
             WriteFile(dir, "");
         }},
        {"another user's folder", "another user", [](const auto& dir) { (void)chown(dir.c_str(), 65534, 65534); },
         true},
        {"another user's file in it", "firebird.conf",
         [](const auto& dir) { (void)chown((dir / "firebird.conf").c_str(), 65534, 65534); }, true},
        {"another user's lock file", "fb_init",
         [](const auto& dir) {
             WriteFile(dir / "lock" / "fb_init", "");
             (void)chown((dir / "lock" / "fb_init").c_str(), 65534, 65534);
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsRoot && geteuid() != 0) continue;
        Orvex::Test::TTempDir temp;
        const auto dir = temp.Path() / "orvex-firebird";
        // Each case starts from a freshly prepared folder, then spoils it.
        PrepareFirebirdDirectory(dir);
        c.Spoil(dir);
        struct stat before {};
        // lstat examines the link itself, so the mode and owner compared are those of the path as
        // the case left it.
        ASSERT_EQ(lstat(dir.c_str(), &before), 0);

        // Preparing again must throw, and the message must name the folder and the fault.
        const std::string error = ErrorOf([&] { PrepareFirebirdDirectory(dir); });
        EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.Fault), std::string::npos) << error;
        // Refused, not repaired.
        struct stat after {};
        ASSERT_EQ(lstat(dir.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
}

// Per the cases below, the runtime folder is used only when it is absolute, exists and has mode
// 0700. Otherwise an absolute cache home is used, and otherwise home/.cache.
TEST(FirebirdDirectoryTest, LivesInTheRuntimeFolderOrElseInTheCacheFolder) {
    Orvex::Test::TTempDir temp;
    const auto runtime = temp.Path() / "runtime";
    const auto openRuntime = temp.Path() / "open-runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::create_directory(openRuntime);
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chmod(openRuntime.c_str(), 0755), 0);
    const std::string cache = (temp.Path() / "cache").string();
    const std::string home = (temp.Path() / "home").string();
    struct TCase {
        TFirebirdConfigPlaces Places;
        std::filesystem::path Expected;
    } cases[] = {
        {{runtime.string(), cache, home}, runtime / "orvex-firebird"},
        {{openRuntime.string(), cache, home}, std::filesystem::path(cache) / "orvex-firebird"},
        {{(temp.Path() / "missing").string(), cache, home}, std::filesystem::path(cache) / "orvex-firebird"},
        {{"relative/runtime", cache, home}, std::filesystem::path(cache) / "orvex-firebird"},
        {{"", cache, home}, std::filesystem::path(cache) / "orvex-firebird"},
        {{"", "relative/cache", home}, std::filesystem::path(home) / ".cache" / "orvex-firebird"},
        {{"", "", home}, std::filesystem::path(home) / ".cache" / "orvex-firebird"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Places.RuntimeDir + " | " + c.Places.CacheHome + " | " + c.Places.Home);
        EXPECT_EQ(FirebirdConfigDirectory(c.Places), c.Expected);
    }
    // A relative home with the other two places empty leaves no usable place, so the call throws.
    EXPECT_NE(ErrorOf([] { (void)FirebirdConfigDirectory({"", "", "relative/home"}); }), "");
}

}  // namespace
}  // namespace Orvex
