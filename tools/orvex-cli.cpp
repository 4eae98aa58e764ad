// orvex-cli: the command-line side of Orvex, for scripting and for
// diagnosing data. It runs on the same plain C++ code as the viewer.

#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/SelectorTreeStream.h"
#include "app/StateDatabases.h"
#include "app/TOrvexError.h"
#include "app/TextEncoding.h"
#include "export/BuildShapeFileName.h"
#include "map/TBrlMapWinGIS.h"
#include "store/BlockStream.h"
#include "store/FirebirdClient.h"
#include "store/FirebirdConfig.h"
#include "store/TBrlShapeFile.h"
#include "store/TByteStream.h"
#include "store/TOutputFileSet.h"
#include "tools/CountySelection.h"
#include "tools/ExportProgress.h"
#include "tools/FolderChanges.h"
#include "tools/ToolStartup.h"

namespace {

using namespace Orvex;

constexpr int ExitClean = 0;
constexpr int ExitDecodeIncomplete = 1;
constexpr int ExitError = 2;
constexpr int ExitCancelled = 10;

constexpr const char* Tool = "orvex-cli";

// The selector tree of the data set, pruned to the states that have a database.
TSelectorTree LoadPrunedTree() {
    auto loaded = LoadSelectorTree(DataSetDir + SelectorTreeFileName);
    if (loaded.Status != TSelectorTreeLoad::TStatus::Loaded) throw TOrvexError(loaded.Error);
    PruneSelectorTree(loaded.Tree, {});
    return std::move(loaded.Tree);
}

// Every county node of the tree as the engine takes it, in tree order.
std::vector<TTigerLayerData> TreeCounties(TSelectorTree& tree) {
    tree.Walk([](TSelectorNode& node) { node.StateIndex = node.Text(SumLevTLC) == "50" ? StateTicked : 0; });
    return BuildSelectedCounties(tree);
}

int List() {
    TSelectorTree tree = LoadPrunedTree();
    TStateDatabase database(ToolDatabaseLogin());
    std::string lastState;
    for (const TTigerLayerData& county : TreeCounties(tree)) {
        if (county.StateFIPS + county.StateName != lastState) {
            std::cout << county.StateFIPS << "\t" << county.StateName << "\n";
            lastState = county.StateFIPS + county.StateName;
        }
        std::string layers;
        if (const auto path = StateDatabasePath(county.StateFIPS)) {
            database.Open(*path);
            if (database.SelectCounty(county.StateFIPS, county.CountyFIPS))
                for (int i = 0; i <= LastLayerIndex; ++i)
                    if (database.LocateLayer(Layers[i].Abrev)) layers += (layers.empty() ? "" : ",") + Layers[i].Abrev;
            database.Close();
        }
        std::cout << "  " << county.StateFIPS << ":" << county.CountyFIPS << "\t" << county.CountyName << "\t" << layers
                  << "\n";
    }
    return ExitClean;
}

// Set by Ctrl-C; every export worker has its own stop flag, all raised together.
std::atomic<bool> Interrupted = false;

// Receives SIGINT and SIGTERM on a thread of its own for the life of the
// object. The signals are blocked in every thread started afterwards (they
// inherit the mask), so neither a worker nor a thread of the database client
// (whose own handler would cut the connections) ever takes them.
class TInterruptWatch {
public:
    explicit TInterruptWatch(std::function<void()> onInterrupt) : onInterrupt(std::move(onInterrupt)) {
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, &previousMask);
        watcher = std::thread([this] {
            for (;;) {
                int signal = 0;
                if (sigwait(&signals, &signal) != 0) continue;
                if (finished) return;
                this->onInterrupt();
            }
        });
    }
    ~TInterruptWatch() {
        finished = true;
        pthread_kill(watcher.native_handle(), SIGTERM);
        watcher.join();
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

private:
    std::function<void()> onInterrupt;
    sigset_t signals{};
    sigset_t previousMask{};
    std::atomic<bool> finished = false;
    std::thread watcher;
};

// What an export is asked for on the command line.
struct TExportRequest {
    std::vector<std::string> Codes;
    bool All = false;
    std::string Shard;  // "K/N"; empty: the whole run
    std::string Layers;
    int Jobs = 1;
};

// The counties of the request, in its share of the run.
std::vector<TTigerLayerData> RequestedCounties(const TExportRequest& request) {
    if (request.Codes.empty() && !request.All)
        throw TOrvexError("Name the counties to export (STATEFIPS:COUNTYFIPS, STATEFIPS:* or STATEFIPS) or give --all");
    const TShard shard = request.Shard.empty() ? TShard{} : ParseShard(request.Shard);
    TSelectorTree tree = LoadPrunedTree();
    return CountiesOfShard(SelectCounties(TreeCounties(tree), request.Codes, request.All), shard);
}

int ShownLayerCount() {
    int shown = 0;
    for (int i = 0; i <= LastLayerIndex; ++i) shown += Layers[i].Show ? 1 : 0;
    return shown;
}

// The folder the engine exports a county into; empty for names that are no
// single folder name (the engine refuses those).
std::filesystem::path CountyExportFolder(const TTigerLayerData& county) {
    for (const std::string& name : {county.StateName, county.CountyName})
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
    return std::filesystem::path(ExportDir) / county.StateName / county.CountyName;
}

// Exports one county with engine, counting what it writes. A failure is
// reported and gives RunCompleted, so that the run goes on with the next
// county; RunStopped when Ctrl-C stopped it.
int ExportCounty(TBrlMapWinGIS& engine, const TTigerLayerData& county, TExportProgress& progress) {
    TFolderChanges changes(CountyExportFolder(county));
    const auto countWritten = [&] {
        const auto written = changes.TakeNew();
        if (written.Files > 0) progress.Written(written.Files, written.Bytes);
    };
    engine.OnMapStatusMessage = [&](TBrlMapWinGIS&, const std::string&, const std::string&, const std::string&,
                                    const std::string&, const std::string& abrev) {
        countWritten();
        progress.LayerStarted(county, abrev);
    };
    // The handler refers to this county's locals: taken down however the county ends.
    const std::unique_ptr<TBrlMapWinGIS, void (*)(TBrlMapWinGIS*)> handlerOwner(
        &engine, [](TBrlMapWinGIS* subscribed) { subscribed->OnMapStatusMessage = nullptr; });
    try {
        const int result = engine.ProcessLayers({county}, 0, ModeExportShape);
        countWritten();
        if (result == RunCompleted) progress.CountyFinished(county);
        return result;
    } catch (const std::exception& error) {
        countWritten();
        progress.CountyFailed(county, error.what());
        return RunCompleted;
    }
}

// A progress bar on a terminal that can redraw a line; else a line per layer.
TExportProgress::TOptions ProgressOptions() {
    TExportProgress::TOptions options;
    const char* term = std::getenv("TERM");
    if (::isatty(STDERR_FILENO) == 1 && !(term && std::string(term) == "dumb")) {
        options.Style = TExportProgress::TStyle::Bar;
        options.Width = [] { return TerminalWidth(STDERR_FILENO); };
    }
    return options;
}

int Export(const TExportRequest& request) {
    ShowOnlyLayers(request.Layers);
    const auto counties = RequestedCounties(request);
    // A database engine that cannot start fails the run here, once, rather
    // than every county in turn.
    RequireFirebirdEnvironment();
    const TDatabaseLogin login = ToolDatabaseLogin();
    // A run over no county makes the export folder: a folder that cannot be
    // made ends the export here, once, instead of failing every county.
    (void)TBrlMapWinGIS(nullptr, login).ProcessLayers({}, -1, ModeExportShape);
    const int jobs = std::clamp(request.Jobs, 1, std::max(1, static_cast<int>(counties.size())));

    std::vector<std::atomic<bool>> stopFlags(jobs);
    const auto stopAll = [&] {
        Interrupted = true;
        for (auto& flag : stopFlags) flag = true;
    };
    TInterruptWatch watch(stopAll);
    const TExportProgress::TOptions options = ProgressOptions();
    TExportProgress progress(std::cerr, static_cast<int>(counties.size()), ShownLayerCount(), options);

    std::mutex lock;
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stopped = false;
    std::string runError;
    // Each worker takes the next county until none is left; each has its own
    // engine and so its own database attachment.
    auto work = [&](int worker) {
        std::optional<TBrlMapWinGIS> engine;
        try {
            engine.emplace(nullptr, login);
        } catch (const std::exception& error) {
            const std::lock_guard<std::mutex> guard(lock);
            if (runError.empty()) runError = error.what();
            stopAll();
            return;
        }
        engine->SetStopFlag(stopFlags[worker]);
        for (std::size_t c; !Interrupted && (c = next++) < counties.size();) {
            if (ExportCounty(*engine, counties[c], progress) == RunStopped) {
                stopped = true;
                break;
            }
        }
    };
    {
        // The bar's clock and rate move on while a long layer is written.
        std::optional<TTicker> ticker;
        if (options.Style == TExportProgress::TStyle::Bar)
            ticker.emplace(std::chrono::milliseconds(250), [&] { progress.Tick(); });
        std::vector<std::thread> workers;
        for (int w = 1; w < jobs; ++w) workers.emplace_back(work, w);
        work(0);
        for (auto& worker : workers) worker.join();
    }
    progress.Finish();

    if (!runError.empty()) throw TOrvexError(runError);
    if (stopped || Interrupted) {
        std::cerr << "Cancelled by User\n";
        return ExitCancelled;
    }
    std::cerr << "Exported to " << ExportDir << "\n";
    return progress.FailedCounties().empty() ? ExitClean : ExitError;
}

int Decode(const std::string& source, const std::string& destination) {
    TFileSource input(source);
    TFileSink output(destination);
    TBlockStreamFailure failure;
    // The same bound as a blob read from a state database: a hostile file
    // cannot fill the disk.
    std::error_code sizeError;
    const std::uintmax_t compressedSize = std::filesystem::file_size(source, sizeError);
    const std::uint64_t limit = sizeError ? DecodedSizeLimit(0) : DecodedSizeLimit(compressedSize);
    const bool clean = DecompressBlockStream(input, output, StreamBlockSize, {}, &failure, limit);
    output.Close();
    if (clean) return ExitClean;
    std::cerr << "orvex-cli: " << source << ": block " << failure.BlockIndex << ": " << failure.Reason;
    if (failure.UclCode != 0) std::cerr << " (UCL code " << failure.UclCode << ")";
    std::cerr << "\n";
    return ExitDecodeIncomplete;
}

// The base of an output named on the command line: the path without its extension.
std::filesystem::path OutputBase(const std::string& file) { return std::filesystem::path(file).replace_extension(); }

// Both builds write through the file protocol and replace an earlier output:
// on any error nothing of the new one is left behind.
int Build(const std::string& shapeStream, const std::string& attributeStream, const std::string& shpFile) {
    TFileSource shapes(shapeStream);
    TFileSource attributes(attributeStream);
    TOutputFileSet::RemoveLeftovers(OutputBase(shpFile).parent_path());
    TOutputFileSet set(OutputBase(shpFile), ".shp");
    set.Write([&] {
        const auto shp = set.Member(".shp");
        (void)set.Member(".shx");
        (void)set.Member(".dbf");
        TBrlShapeFile().BuildShapefile(shapes, attributes, shp);
    });
    (void)set.Commit(TOutputFileSet::TExisting::Replace);
    return ExitClean;
}

int BuildDbf(const std::string& attributeStream, const std::string& dbfFile) {
    TFileSource attributes(attributeStream);
    TOutputFileSet::RemoveLeftovers(OutputBase(dbfFile).parent_path());
    TOutputFileSet set(OutputBase(dbfFile), ".dbf");
    set.Write([&] { TBrlShapeFile().BuildDbf(attributes, set.Member(".dbf")); });
    (void)set.Commit(TOutputFileSet::TExisting::Replace);
    return ExitClean;
}

int Name(const std::string& stateName, const std::string& stateFIPS, const std::string& countyName,
         const std::string& countyFIPS, const std::string& abrev) {
    LoadReferenceState(Tool);
    std::cout << BuildShapeFileName(stateName, stateFIPS, countyName, countyFIPS, abrev) << "\n";
    return ExitClean;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts (the export's workers, the signal watcher): the
    // database engine's environment. A failure is reported by the commands
    // that open a database.
    Orvex::PrepareFirebirdEnvironment();
    // Declared first: the database engine stops after every database is closed.
    const Orvex::TFirebirdShutdownGuard firebirdShutdown;
    CLI::App app{"orvex-cli: decode, rebuild and name TIGER/Line 2006 layers from the command line"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("orvex-cli ") + ORVEX_VERSION);
    int result = ExitClean;

    std::string source, destination;
    auto* decode =
        app.add_subcommand("decode",
                           "Decode a compressed block stream file. Exit 0 when it ends cleanly at a block boundary, "
                           "1 when it does not (DST then holds the blocks decoded before the failure)");
    decode->add_option("SRC", source, "compressed block stream")->required();
    decode->add_option("DST", destination, "decoded output")->required();
    decode->callback([&] { result = Decode(source, destination); });

    std::string shapeStream, attributeStream, outFile;
    auto* build =
        app.add_subcommand("build", "Rebuild a shapefile set from a decoded shape stream and attribute stream");
    build->add_option("SHAPESTREAM", shapeStream, "decoded compact shape stream")->required();
    build->add_option("ATTRSTREAM", attributeStream, "decoded compact attribute stream")->required();
    build->add_option("OUT.shp", outFile, "the .shp to write (its .shx and .dbf are written beside it)")->required();
    build->callback([&] { result = Build(shapeStream, attributeStream, outFile); });

    auto* buildDbf = app.add_subcommand("build-dbf", "Rebuild a lone .dbf from a decoded attribute stream");
    buildDbf->add_option("ATTRSTREAM", attributeStream, "decoded compact attribute stream")->required();
    buildDbf->add_option("OUT.dbf", outFile, "the .dbf to write")->required();
    buildDbf->callback([&] { result = BuildDbf(attributeStream, outFile); });

    std::string stateName, stateFIPS, countyName, countyFIPS, abrev;
    auto* name = app.add_subcommand("name", "Print the export base name of a layer under the stored naming settings");
    name->add_option("STATENAME", stateName)->required();
    name->add_option("STATEFIPS", stateFIPS)->required();
    name->add_option("COUNTYNAME", countyName)->required();
    name->add_option("COUNTYFIPS", countyFIPS)->required();
    name->add_option("ABREV", abrev)->required();
    name->callback([&] { result = Name(stateName, stateFIPS, countyName, countyFIPS, abrev); });

    TToolPlaces places;
    TExportRequest request;
    // Where the data comes from, for the commands that read a data set.
    const auto addDataOptions = [&places](CLI::App* command) {
        command->add_option("--data", places.DataSet,
                            "data set folder holding Orvex.sct and Data/ (default: the one the viewer opens)");
        command->add_option("--program-dir", places.ProgramDir,
                            "program folder that is itself the data set and holds Scratch/ and ShapeExport/ "
                            "(default: the tool's own)");
    };
    auto* list = app.add_subcommand(
        "list", "List the states that have a database, their counties and the layers each county holds");
    addDataOptions(list);
    list->callback([&] {
        LoadProgramState(Tool, places);
        result = List();
    });

    auto* exportCommand = app.add_subcommand(
        "export",
        "Export counties as the viewer does, into the export folder (--out; else ShapeExport/ of a writable "
        "--program-dir; else the one chosen in the viewer; else ShapeExport/ of the tool's own folder when it is "
        "the data set; else ~/ShapeExport), named by the stored naming settings. A county that fails is reported and "
        "the run goes on (exit 2, listing the failed counties); sets already exported are kept, so a run started "
        "again finishes the rest. Ctrl-C stops between layers (exit 10)");
    addDataOptions(exportCommand);
    exportCommand->add_option("--out", places.ExportDir, "export folder (created when missing)");
    exportCommand->add_option("--layers", request.Layers,
                              "comma-separated layer abbreviations (default: the layers shown in the viewer)");
    exportCommand->add_option("--jobs", request.Jobs, "counties exported in parallel")->check(CLI::PositiveNumber);
    exportCommand->add_flag("--all", request.All, "every county of the data set whose state has a database");
    exportCommand->add_option("--shard", request.Shard,
                              "K/N: only the K-th of N disjoint shares of the counties, chosen by each county's code "
                              "alone, so N machines or processes can split one run");
    exportCommand->add_option("COUNTY", request.Codes,
                              "STATEFIPS:COUNTYFIPS (35:013), or STATEFIPS:* or STATEFIPS for every county of a state");
    exportCommand->callback([&] {
        LoadProgramState(Tool, places);
        result = Export(request);
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return ExitError;
    } catch (const std::exception& error) {
        std::cerr << "orvex-cli: " << error.what() << "\n";
        return ExitError;
    }
    return result;
}
