// orvex-cli export over many counties: whole states and --all, shares of a
// run split between processes, runs started again, failed counties, and the
// progress shown on a terminal and in a pipe.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "TTestSupport.h"
#include "app/LayerCatalogue.h"
#include "app/StateTable.h"
#include "store/BlockStream.h"
#include "store/FirebirdClient.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/SourceLayerWriter.h"
#include "tools/encode/StateDatabaseWriter.h"
#include "tools/encode/StatePacker.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Every file below dir (hidden ones included) with its bytes, by relative path.
std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), dir).string()] = {std::istreambuf_iterator<char>(in), {}};
        }
    return files;
}

// The files that are missing from one side or differ, named (the contents
// would flood the report).
std::vector<std::string> Differences(const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& actual) {
    std::vector<std::string> differences;
    for (const auto& [name, bytes] : expected) {
        const auto other = actual.find(name);
        if (other == actual.end())
            differences.push_back("missing " + name);
        else if (other->second != bytes)
            differences.push_back("differs " + name);
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.contains(name)) differences.push_back("extra " + name);
    return differences;
}

// The number of counties a run's summary says it exported, -1 without one.
int ExportedCounties(const std::string& output) {
    std::smatch match;
    const std::regex summary("Summary: (\\d+) of (\\d+) counties exported");
    return std::regex_search(output, match, summary) ? std::stoi(match[1]) : -1;
}

// The visible text of each redraw of a terminal line: "\r" starts it over
// (a terminal ends its lines with "\r\n", which is no redraw).
std::vector<std::string> Redraws(const std::string& output) {
    std::vector<std::string> draws;
    for (std::size_t at = output.find('\r'); at != std::string::npos; at = output.find('\r', at + 1)) {
        if (output.compare(at, 2, "\r\n") == 0) continue;
        std::string draw = output.substr(at + 1, output.find_first_of("\r\n", at + 1) - at - 1);
        if (const auto escape = draw.find('\x1b'); escape != std::string::npos) draw.erase(escape);
        draws.push_back(draw);
    }
    return draws;
}

// Runs orvex-cli export on a data set into out, with its own settings.
class TBatchRun {
public:
    TBatchRun(fs::path dataSet, fs::path config) : dataSet(std::move(dataSet)), config(std::move(config)) {}

    [[nodiscard]] std::string Command(const fs::path& out, const std::string& arguments) const {
        return "XDG_CONFIG_HOME=" + Quoted(config) + " " ORVEX_CLI_PATH " export --data " + Quoted(dataSet) +
               " --out " + Quoted(out) + " " + arguments;
    }
    // Runs the command; its standard output and error go to output.
    int Run(const fs::path& out, const std::string& arguments, std::string* output) const {
        output->clear();
        return Orvex::Test::RunCommand(Command(out, arguments) + " 2>&1", output);
    }

private:
    fs::path dataSet;
    fs::path config;
};

// A data set of two states packed from small sources: Delaware (10:001,
// 10:003, 10:005) and New Mexico (35:001, 35:013), each county with a polygon
// layer and its metadata text.
class OrvexCliBatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitFirebirdEnvironment();
        FillStateTable();
        FillLayerCatalogue();
        suiteDir = new Orvex::Test::TTempDir();
        const fs::path source = suiteDir->Path() / "source";
        fs::create_directories(source);
        std::ofstream tree(source / "tree.tsv");
        for (const auto& [state, code, name, county, countyName] : Counties) {
            tree << state << "\t" << code << "\t" << name << "\t" << county << "\t" << countyName << "\n";
            const fs::path folder = source / code / county;
            fs::create_directories(folder);
            TSourceLayerWriter layer(folder / "CTYCU", 'P', {{"NAME", 'S', 20}});
            const double x[] = {-107, -107, -106, -106, -107}, y[] = {32, 33, 33, 32, 32};
            layer.AddShape({}, x, y);
            layer.AddRecord(std::vector<TSourceValue>{std::string(countyName)});
            std::ofstream(folder / "META.txt") << "Metadata of " << countyName << "\r\n";
        }
        tree.close();
        TPackOptions options;
        options.Sources = {source};
        options.DataDir = Set() / "Data";
        options.TreeFile = Set() / "Orvex.sct";
        options.Owner = {"PACKER", ""};
        options.Level = 1;
        PackStates(options);
    }
    static void TearDownTestSuite() {
        delete suiteDir;
        suiteDir = nullptr;
    }
    static fs::path Set() { return suiteDir->Path() / "set"; }

    struct TCounty {
        const char *State, *Code, *Name, *County, *CountyName;
    };
    static constexpr TCounty Counties[] = {{"10", "DE", "Delaware", "001", "Kent"},
                                           {"10", "DE", "Delaware", "003", "New Castle"},
                                           {"10", "DE", "Delaware", "005", "Sussex"},
                                           {"35", "NM", "New Mexico", "001", "Bernalillo"},
                                           {"35", "NM", "New Mexico", "013", "Dona Ana"}};

    static Orvex::Test::TTempDir* suiteDir;
    Orvex::Test::TTempDir work;
    Orvex::Test::TTempDir config;
    TBatchRun cli{Set(), config.Path()};
};

Orvex::Test::TTempDir* OrvexCliBatchTest::suiteDir = nullptr;

// The metadata text of a county as exported under the default naming.
fs::path MetaFile(const fs::path& out, const std::string& state, const std::string& county) {
    for (const auto& entry : fs::directory_iterator(out / state / county))
        if (entry.path().extension() == ".txt") return entry.path();
    return {};
}

TEST_F(OrvexCliBatchTest, StatesAndAllExportEveryCountyOfTheirStates) {
    struct TCase {
        const char* Arguments;
        std::vector<std::string> Folders;
    };
    const TCase cases[] = {
        {"35", {"New Mexico/Bernalillo", "New Mexico/Dona Ana"}},
        {"10:* 35:13", {"Delaware/Kent", "Delaware/New Castle", "Delaware/Sussex", "New Mexico/Dona Ana"}},
        {"--all",
         {"Delaware/Kent", "Delaware/New Castle", "Delaware/Sussex", "New Mexico/Bernalillo", "New Mexico/Dona Ana"}},
    };
    for (const auto& c : cases) {
        const fs::path out = work.Path() / "out";
        fs::remove_all(out);
        std::string output;
        EXPECT_EQ(cli.Run(out, std::string("--layers CTYCU,META ") + c.Arguments, &output), 0) << output;
        std::vector<std::string> folders;
        for (const auto& state : fs::directory_iterator(out))
            for (const auto& county : fs::directory_iterator(state))
                folders.push_back(fs::relative(county.path(), out).string());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, c.Folders) << c.Arguments;
        EXPECT_EQ(ExportedCounties(output), static_cast<int>(c.Folders.size())) << output;
    }
}

// A code that is malformed or names no county, a share out of range, or no
// county at all: refused before anything is written, naming what was wrong.
TEST_F(OrvexCliBatchTest, BadSelectionsAreRefusedBeforeAnythingIsExported) {
    struct TCase {
        const char* Arguments;
        std::vector<std::string> Named;
    };
    const TCase cases[] = {
        {"35:013 35:999 36 x:1", {"'x:1'"}}, {"35:013 35:999 36", {"no county 35:999", "no state 36"}},
        {"10:001 35:", {"'35:'"}},           {"--all --shard 3/2", {"'3/2'"}},
        {"--all --shard 0/2", {"'0/2'"}},    {"--all --shard 1/0", {"'1/0'"}},
        {"--all --shard two", {"'two'"}},    {"", {"--all"}},
    };
    for (const auto& c : cases) {
        const fs::path out = work.Path() / "out";
        std::string output;
        EXPECT_EQ(cli.Run(out, c.Arguments, &output), 2) << c.Arguments << ": " << output;
        for (const auto& name : c.Named) EXPECT_NE(output.find(name), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(out)) << c.Arguments;
    }
}

// A county that fails is reported with its reason and the run goes on to
// the others; the run ends with exit 2 and the failed counties' codes. Here
// New Mexico's database cannot be read at all and one Delaware county holds
// a damaged block stream.
TEST_F(OrvexCliBatchTest, AFailedCountyIsReportedAndTheRunGoesOn) {
    const fs::path set = work.Path() / "set";
    fs::create_directories(set / "Data");
    fs::copy_file(Set() / "Orvex.sct", set / "Orvex.sct");
    Orvex::Test::WriteText(set / "Data" / "NM_06FE.FDB", std::string(8192, 'x'));
    {
        TStateDatabaseWriter writer(set / "Data" / "DE_06FE.FDB", {"PACKER", ""},
                                    TStateDatabaseWriter::TReadAccess::Everyone);
        for (const int county : {1, 3, 5}) {
            const std::string text = "Metadata of county " + std::to_string(county) + "\r\n";
            auto packed = CompressBlockStream(std::vector<std::uint8_t>(text.begin(), text.end()), StreamBlockSize);
            if (county == 3) packed.resize(packed.size() - 1);
            TMemorySource attributes(packed);
            writer.AddMap(10, county, "META", nullptr, &attributes);
        }
        writer.Close(true);
    }
    const TBatchRun damaged(set, config.Path());
    for (const char* jobs : {"1", "2"}) {
        const fs::path out = work.Path() / (std::string("out") + jobs);
        std::string output;
        EXPECT_EQ(damaged.Run(out, std::string("--layers META --all --jobs ") + jobs, &output), 2) << output;
        EXPECT_NE(MetaFile(out, "Delaware", "Kent"), fs::path()) << output;
        EXPECT_NE(MetaFile(out, "Delaware", "Sussex"), fs::path()) << output;
        EXPECT_EQ(Orvex::Test::ReadText(MetaFile(out, "Delaware", "Sussex")), "Metadata of county 5\r\n");
        EXPECT_TRUE(!fs::exists(out / "Delaware" / "New Castle") || fs::is_empty(out / "Delaware" / "New Castle"));
        EXPECT_FALSE(fs::exists(out / "New Mexico" / "Dona Ana"));
        EXPECT_NE(output.find("orvex-cli: 10:003 New Castle, Delaware: The DBFDATA data of New Castle (10:003) is "
                              "damaged"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("orvex-cli: 35:013 Dona Ana, New Mexico: "), std::string::npos) << output;
        EXPECT_NE(output.find("Summary: 2 of 5 counties exported, 2 layers, 2 files"), std::string::npos) << output;
        EXPECT_NE(output.find(", 3 errors\n"), std::string::npos) << output;
        const auto failed = output.find("Failed counties (3):");
        ASSERT_NE(failed, std::string::npos) << output;
        const std::string list = output.substr(failed, output.find('\n', failed) - failed);
        for (const char* code : {" 10:003", " 35:001", " 35:013"})
            EXPECT_NE(list.find(code), std::string::npos) << list;
    }
}

// On a terminal one bar is redrawn in place, within the terminal's width;
// in a pipe every layer has its line. Both end with the summary.
TEST_F(OrvexCliBatchTest, ATerminalGetsOneBarAndAPipeALinePerLayer) {
    std::string output;
    const fs::path out = work.Path() / "piped";
    EXPECT_EQ(cli.Run(out, "--layers CTYCU,META --all --jobs 2", &output), 0) << output;
    EXPECT_EQ(output.find('\r'), std::string::npos) << output;
    for (int layer = 1; layer <= 10; ++layer)
        EXPECT_NE(output.find("[" + std::to_string(layer) + "/10] "), std::string::npos) << output;
    EXPECT_NE(output.find("Summary: 5 of 5 counties exported, 10 layers, 30 files"), std::string::npos) << output;

    const std::string command = cli.Command(work.Path() / "terminal", "--layers CTYCU,META --all --jobs 2");
    std::string escaped;
    for (const char c : command)
        escaped += c == '"' || c == '\\' || c == '$' || c == '`' ? std::string("\\") + c : std::string(1, c);
    output.clear();
    ASSERT_EQ(Orvex::Test::RunCommand("script -qec \"stty cols 50 rows 20; " + escaped + "\" /dev/null", &output), 0)
        << output;
    EXPECT_EQ(output.find("/10] "), std::string::npos) << output;
    EXPECT_NE(output.find("\x1b[K"), std::string::npos) << output;
    const auto draws = Redraws(output);
    ASSERT_FALSE(draws.empty()) << output;
    for (const auto& draw : draws) EXPECT_LE(draw.size(), 49u) << draw;
    EXPECT_NE(draws.back().find("5/5 counties"), std::string::npos) << output;
    EXPECT_NE(output.find("Summary: 5 of 5 counties exported, 10 layers, 30 files"), std::string::npos) << output;
    EXPECT_EQ(Differences(FilesBelow(out), FilesBelow(work.Path() / "terminal")), std::vector<std::string>{});
}

// The sample data set that scripts/sample-data.sh lays out beside the
// tool (three states, 135 counties), copied alone (without the large
// benchmark county a program folder may also hold). Runs over every county
// are compared with one whole run, made once for the suite.
class OrvexCliNationWideTest : public ::testing::Test {
protected:
    static constexpr const char* Layers = "--layers CTYCU,MET,META";

    static void SetUpTestSuite() {
        const fs::path sample = fs::path(ORVEX_CLI_PATH).parent_path();
        for (const char* file : {"Orvex.sct", "Data/DE_06FE.FDB", "Data/IA_06FE.FDB", "Data/NM_06FE.FDB"})
            if (!fs::exists(sample / file)) return;
        suiteDir = new Orvex::Test::TTempDir();
        fs::create_directories(Set() / "Data");
        fs::copy_file(sample / "Orvex.sct", Set() / "Orvex.sct");
        for (const char* state : {"DE", "IA", "NM"}) {
            const std::string file = std::string(state) + "_06FE.FDB";
            fs::copy_file(sample / "Data" / file, Set() / "Data" / file);
        }
        std::string output;
        referenceExit =
            TBatchRun(Set(), suiteDir->Path() / "config").Run(Reference(), std::string(Layers) + " --all", &output);
        referenceOutput = output;
        reference = FilesBelow(Reference());
    }
    static void TearDownTestSuite() {
        delete suiteDir;
        suiteDir = nullptr;
    }
    void SetUp() override {
        if (!suiteDir) GTEST_SKIP() << "no sample data set beside orvex-cli: run scripts/sample-data.sh build/tools";
        ASSERT_EQ(referenceExit, 0) << referenceOutput;
        ASSERT_EQ(ExportedCounties(referenceOutput), 135) << referenceOutput;
    }
    // Empty without the sample: the fixture is still made before SetUp skips.
    static fs::path Set() { return suiteDir ? suiteDir->Path() / "set" : fs::path(); }
    static fs::path Reference() { return suiteDir ? suiteDir->Path() / "reference" : fs::path(); }

    static Orvex::Test::TTempDir* suiteDir;
    static int referenceExit;
    static std::string referenceOutput;
    static std::map<std::string, std::string> reference;
    Orvex::Test::TTempDir work;
    TBatchRun cli{Set(), work.Path() / "config"};
};

Orvex::Test::TTempDir* OrvexCliNationWideTest::suiteDir = nullptr;
int OrvexCliNationWideTest::referenceExit = -1;
std::string OrvexCliNationWideTest::referenceOutput;
std::map<std::string, std::string> OrvexCliNationWideTest::reference;

// Two processes, each given one share of every county, write exactly the
// files of one whole run between them, into one folder at the same time.
TEST_F(OrvexCliNationWideTest, TwoSharesRunAtOnceWriteTheFilesOfOneRun) {
    const fs::path out = work.Path() / "out";
    std::string output;
    const std::string one = cli.Command(out, std::string(Layers) + " --all --shard 1/2");
    const std::string two = cli.Command(out, std::string(Layers) + " --all --jobs 2 --shard 2/2");
    // Each process's output and then its exit code go to its log.
    const auto logged = [&](const std::string& command, const char* log) {
        const std::string file = Quoted(work.Path() / log);
        return "(" + command + " > " + file + " 2>&1; echo $? >> " + file + ")";
    };
    ASSERT_EQ(Orvex::Test::RunCommand(logged(one, "1.log") + " & " + logged(two, "2.log") + " & wait", &output), 0);
    const std::string first = Orvex::Test::ReadText(work.Path() / "1.log");
    const std::string second = Orvex::Test::ReadText(work.Path() / "2.log");
    EXPECT_TRUE(first.ends_with("\n0\n")) << first;
    EXPECT_TRUE(second.ends_with("\n0\n")) << second;
    EXPECT_GT(ExportedCounties(first), 0) << first;
    EXPECT_GT(ExportedCounties(second), 0) << second;
    EXPECT_EQ(ExportedCounties(first) + ExportedCounties(second), 135) << first << second;
    EXPECT_EQ(Differences(reference, FilesBelow(out)), std::vector<std::string>{});
}

// A run stopped part way, by a stop signal (SIGTERM, as Ctrl-C) or killed outright, and started again
// keeps what it finished, finishes the rest and ends with the files of one
// whole run, no temporary left.
TEST_F(OrvexCliNationWideTest, ARunStoppedAndStartedAgainEndsWithTheFilesOfOneRun) {
    for (const auto& [signal, expectedExit] : {std::pair{"TERM", 10}, std::pair{"KILL", 128 + 9}}) {
        const fs::path out = work.Path() / (std::string("out-") + signal);
        std::string output;
        // Stopped once a fifth of the counties have their metadata text.
        ASSERT_EQ(Orvex::Test::RunCommand(
                      cli.Command(out, std::string(Layers) + " --all") + " > " + Quoted(work.Path() / "run.log") +
                          " 2>&1 & pid=$!; i=0; while [ $i -lt 6000 ] && [ \"$(find " + Quoted(out) +
                          " -name '*.txt' 2>/dev/null | wc -l)\" -lt 27 ]; do sleep 0.01; i=$((i+1)); done; kill -" +
                          signal + " $pid; wait $pid 2>/dev/null; echo $?",
                      &output),
                  0);
        const std::string log = Orvex::Test::ReadText(work.Path() / "run.log");
        ASSERT_EQ(std::stoi(output), expectedExit) << log;
        if (expectedExit == 10) {
            EXPECT_NE(log.find("Cancelled by User\n"), std::string::npos) << log;
            EXPECT_LT(ExportedCounties(log), 135) << log;
        }
        EXPECT_NE(Differences(reference, FilesBelow(out)), std::vector<std::string>{}) << "the run was not stopped";

        EXPECT_EQ(cli.Run(out, std::string(Layers) + " --all", &output), 0) << output;
        EXPECT_EQ(Differences(reference, FilesBelow(out)), std::vector<std::string>{}) << signal;
    }
}

}  // namespace
}  // namespace Orvex
