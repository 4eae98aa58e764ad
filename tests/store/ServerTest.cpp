/*
 * Runs the state database reader against a Firebird test server started once for the suite, which
 * holds two state databases written in SetUpTestSuite. Remote reads are compared with reads of a
 * local copy through the embedded engine, and server discovery is checked. Wrong logins,
 * unreachable or silent servers, servers stopped mid-read and servers without wire encryption must
 * each give an error naming host and port but never the password. Further tests cover local names
 * that look like server addresses and several threads reading at once, each through its own
 * TStateDatabase.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TTestServer.h"
#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "store/BlockStream.h"
#include "store/FirebirdClient.h"
#include "store/ServerDiscovery.h"
#include "store/TByteStream.h"
#include "store/TStateDatabase.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

using Test::ErrorOf;

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

const TDatabaseLogin Login{"ORVEXTEST", "pw-5eCr3t-77"};

TBytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Data that compresses only a little, so its blob spans many segments.
TBytes Noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    TBytes bytes(size);
    // Each byte is a random value below 64 plus i mod 7, so bytes range from 0 to 69.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(random() % 64 + (i % 7));
    return bytes;
}

// A state database with county 1 (a large layer) and county 3 (a small one).
void WriteStateDatabase(const fs::path& path, int state, const TBytes& large, const TBytes& small) {
    // No attribute source is given for either county.
    TStateDatabaseWriter writer(path, Login);
    const TBytes packedLarge = CompressBlockStream(large, StreamBlockSize, 1);
    const TBytes packedSmall = CompressBlockStream(small, StreamBlockSize, 10);
    TMemorySource first(packedLarge), second(packedSmall);
    writer.AddMap(state, 1, "EDGES", &first, nullptr);
    writer.AddMap(state, 3, "EDGES", &second, nullptr);
    writer.Close(true);
}

class ServerTest : public ::testing::Test {
protected:
    // Runs once for all tests of the suite. The shared server holds CA_06FE.FDB, with the large
    // layer in county 1, and OR_06FE.FDB for state 41.
    static void SetUpTestSuite() {
        InitFirebirdEnvironment();
        server = std::make_unique<Orvex::Test::TTestServer>(Login.UserName, Login.Password);
        WriteStateDatabase(server->DataDir() / "CA_06FE.FDB", 6, Large(), Bytes("napa"));
        WriteStateDatabase(server->DataDir() / "OR_06FE.FDB", 41, Bytes("oregon"), Bytes("oregon 3"));
    }
    // Stops the shared server after the last test.
    static void TearDownTestSuite() { server.reset(); }

    // Rebuilt on each call from a fixed seed, so it always equals what was written; it spans two
    // full stream blocks and part of a third.
    static TBytes Large() { return Noise(2 * StreamBlockSize + 123457, 7); }
    static TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }
    static TServerDatabase OnServer(const std::string& name) {
        return {"127.0.0.1", server->Port(), (server->DataDir() / name).string()};
    }
    static TDataServer DataServerOf(const Orvex::Test::TTestServer& of) {
        // Appending an empty path adds a trailing separator, so the data directory reads as a
        // folder.
        return {"127.0.0.1", of.Port(), (of.DataDir() / "").string()};
    }
    // Writes the located layer's SHPDATA blob to a file and reads it back; a failed extraction is
    // recorded, but the file is still read.
    TBytes Extract(TStateDatabase& db) {
        const fs::path out = dir.Path() / "extract.out";
        EXPECT_TRUE(db.ExtractBlobToFile("SHPDATA", out));
        return ReadFile(out);
    }
    // Gives host:port, the form in which the error messages are expected to name the server.
    std::string Label() const { return "127.0.0.1:" + std::to_string(server->Port()); }

    static std::unique_ptr<Orvex::Test::TTestServer> server;
    Orvex::Test::TTempDir dir;
};

std::unique_ptr<Orvex::Test::TTestServer> ServerTest::server;

TEST_F(ServerTest, ReadsWhatTheEmbeddedEngineReadsCountyAfterCounty) {
    const fs::path local = dir.Path() / "CA_06FE.FDB";
    // The embedded engine reads a local copy of the same file the server holds.
    fs::copy_file(server->DataDir() / "CA_06FE.FDB", local);
    std::vector<TBytes> embedded, remote;
    for (const bool onServer : {false, true}) {
        TStateDatabase db(Login);
        if (onServer)
            db.Open(OnServer("CA_06FE.FDB"));
        else
            db.Open(local);
        auto& read = onServer ? remote : embedded;
        for (const char* county : {"001", "003"}) {
            ASSERT_TRUE(db.SelectCounty("06", county));
            ASSERT_TRUE(db.LocateLayer("EDGES"));
            read.push_back(Extract(db));
            db.EndCounty();
            EXPECT_TRUE(db.IsConnected()) << "the state stays attached for its next county";
        }
        db.Close();
        EXPECT_FALSE(db.IsConnected());
    }
    // Both counties must read the same through either engine, and county 1 must equal the data
    // written.
    EXPECT_EQ(remote, embedded);
    EXPECT_EQ(remote.at(0), Large());
}

TEST_F(ServerTest, DiscoveryFindsTheStatesTheServerHasAndLeavesOutTheMissing) {
    const std::vector<std::string> found = FindDatabasesOnServer(
        DataServerOf(*server), {"AL_06FE.FDB", "CA_06FE.FDB", "NV_06FE.FDB", "OR_06FE.FDB", "TX_06FE.FDB"}, Login);
    // Only the two states the server has come back, in the order they were asked for.
    EXPECT_EQ(found, (std::vector<std::string>{"CA_06FE.FDB", "OR_06FE.FDB"}));
}

TEST_F(ServerTest, AWrongLoginIsRefusedNamingTheServerButNeverThePassword) {
    const TDatabaseLogin wrong{Login.UserName, "Wr0ng-pa55word"};
    TStateDatabase db(wrong);
    // Open and discovery must both fail the same way.
    for (const std::string& error : {ErrorOf([&] { db.Open(OnServer("CA_06FE.FDB")); }), ErrorOf([&] {
                                         (void)FindDatabasesOnServer(DataServerOf(*server), {"CA_06FE.FDB"}, wrong);
                                     })}) {
        EXPECT_NE(error.find(Label()), std::string::npos) << error;
        EXPECT_NE(error.find("refused the login of user ORVEXTEST"), std::string::npos) << error;
        // Neither the wrong password nor the right one may appear in the message.
        EXPECT_EQ(error.find(wrong.Password), std::string::npos) << error;
        EXPECT_EQ(error.find(Login.Password), std::string::npos) << error;
    }
}

TEST_F(ServerTest, AServerThatCannotBeReachedIsNamedAndNoStateIsTakenForMissing) {
    const unsigned port = Orvex::Test::FreeLoopbackPort();
    const std::string label = "127.0.0.1:" + std::to_string(port);
    TStateDatabase db(Login);
    const auto start = std::chrono::steady_clock::now();
    const std::string openError = ErrorOf([&] { db.Open(TServerDatabase{"127.0.0.1", port, "/x/CA_06FE.FDB"}); });
    const std::string findError = ErrorOf([&] {
        (void)FindDatabasesOnServer({"127.0.0.1", port, "/x/"}, {"CA_06FE.FDB", "OR_06FE.FDB"}, Login);
    });
    // Both attempts together must fail within 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (const std::string& error : {openError, findError}) {
        EXPECT_NE(error.find("The database server " + label + " cannot be reached"), std::string::npos) << error;
        EXPECT_EQ(error.find(Login.Password), std::string::npos) << error;
    }
}

// A server that takes the connection but never answers: the connection
// timeout ends the wait instead of the user.
TEST_F(ServerTest, AServerThatNeverAnswersTimesOut) {
    // Listens on a loopback port the system picks, from port 0 in the zeroed address, and never
    // accepts, so a connection gets no answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Reads back the port the system chose.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned port = ntohs(address.sin_port);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] {
        (void)TFbAttachment::AttachRemote({"127.0.0.1", port, "/x/CA_06FE.FDB"}, Login, 2);
    });
    ::close(listener);
    // The attach must give up well within 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

TEST_F(ServerTest, AServerStoppedInTheMiddleOfAReadIsAnErrorNamingTheServer) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "stopped");
        // Each case has its own server, so stopping or killing it leaves the shared one running.
        Orvex::Test::TTestServer own(Login.UserName, Login.Password);
        WriteStateDatabase(own.DataDir() / "CA_06FE.FDB", 6, Large(), Bytes("napa"));
        TStateDatabase db(Login);
        db.Open(TServerDatabase{"127.0.0.1", own.Port(), (own.DataDir() / "CA_06FE.FDB").string()});
        ASSERT_TRUE(db.SelectCounty("06", "001"));
        ASSERT_TRUE(db.LocateLayer("EDGES"));
        // The county and layer are located before the server goes away, so the failure falls on
        // the blob read.
        if (crash)
            own.Kill();
        else
            own.Stop();
        const std::string error = ErrorOf([&] { (void)db.ExtractBlobToFile("SHPDATA", dir.Path() / "extract.out"); });
        EXPECT_NE(error.find("127.0.0.1:" + std::to_string(own.Port())), std::string::npos) << error;
        EXPECT_EQ(error.find(Login.Password), std::string::npos) << error;
        // Close may throw on a dead connection; either way the database must report itself
        // disconnected.
        try {
            db.Close();
        } catch (const TOrvexError&) {
            // The connection is gone; Close gives its handles up all the same.
        }
        EXPECT_FALSE(db.IsConnected());
    }
}

// The network is offered only to the attachments formed from a server's
// address: a local name that reads like a server's, even one that names a
// live server and a database it has, stays a local file.
TEST_F(ServerTest, ALocalNameThatLooksLikeAServerIsNeverOpenedOverTheNetwork) {
    TStateDatabase remote(Login);
    remote.Open(OnServer("CA_06FE.FDB"));  // a remote attachment is open meanwhile
    const std::string database = (server->DataDir() / "CA_06FE.FDB").string();
    // Three local names that embed the live server's address and the path of a database it holds;
    // each must be refused as a local file.
    for (const std::string& name :
         {"127.0.0.1/" + std::to_string(server->Port()) + ":" + database, "127.0.0.1:" + database,
          "inet://127.0.0.1:" + std::to_string(server->Port()) + "/" + database}) {
        SCOPED_TRACE(name);
        TStateDatabase db(Login);
        const std::string error = ErrorOf([&] { db.Open(name); });
        // The embedded engine's own refusals: no such local file, or no local name at all.
        EXPECT_TRUE(error.find("I/O error") != std::string::npos || error == "unavailable database") << error;
        EXPECT_FALSE(db.IsConnected());
    }
    remote.Close();
}

TEST_F(ServerTest, ConnectionsWithoutWireEncryptionAreRefused) {
    // The server's own refusal is tested here, with this server started with "Disabled" as its
    // third argument.
    Orvex::Test::TTestServer plain(Login.UserName, Login.Password, "Disabled");
    WriteStateDatabase(plain.DataDir() / "CA_06FE.FDB", 6, Bytes("ca"), Bytes("napa"));
    TStateDatabase db(Login);
    const std::string error = ErrorOf([&] {
        db.Open(TServerDatabase{"127.0.0.1", plain.Port(), (plain.DataDir() / "CA_06FE.FDB").string()});
    });
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(plain.Port())), std::string::npos) << error;
    // The refusal names the server and mentions encryption.
    EXPECT_NE(error.find("encryption"), std::string::npos) << error;
}

TEST_F(ServerTest, SeveralClientsReadAtOnce) {
    const TBytes expected = Large();
    std::vector<std::thread> clients;
    // One counter per client, so no two threads ever write the same element.
    std::vector<int> good(4, 0);
    for (std::size_t c = 0; c < good.size(); ++c)
        clients.emplace_back([&, c] {
            const fs::path out = dir.Path() / ("client" + std::to_string(c));
            try {
                TStateDatabase db(Login);
                db.Open(OnServer("CA_06FE.FDB"));
                for (int round = 0; round < 3; ++round) {
                    // A county or layer not found skips the round without EndCounty, leaving that
                    // client's count short.
                    if (!db.SelectCounty("06", "001") || !db.LocateLayer("EDGES")) continue;
                    if (db.ExtractBlobToFile("SHPDATA", out) && ReadFile(out) == expected) ++good[c];
                    db.EndCounty();
                }
                db.Close();
            } catch (const TOrvexError& error) {
                // ADD_FAILURE marks the test failed from a worker thread without ending it.
                ADD_FAILURE() << error.what();
            }
        });
    for (std::thread& client : clients) client.join();
    // Every client must have read the whole layer correctly in all three rounds.
    EXPECT_EQ(good, std::vector<int>(4, 3));
}

}  // namespace
}  // namespace Orvex
