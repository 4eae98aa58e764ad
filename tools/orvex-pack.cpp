// orvex-pack: builds the state databases (<ST>_06FE.FDB) and the selector
// tree file (Orvex.sct) from source trees of shapefiles. See
// tools/encode/StatePacker.h for the layout of a source tree.
//
//   orvex-pack --data-dir PROGRAM/Data --tree PROGRAM/Orvex.sct SOURCE [SOURCE...]
//
// Rebuilding replaces the outputs. Exit code 0 on success, 2 on failure.

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/C_Global.h"
#include "app/TOrvexError.h"
#include "store/FirebirdClient.h"
#include "tools/encode/StatePacker.h"

int main(int argc, char** argv) {
    using namespace Orvex;
    // Before the compression threads start: the database engine's environment.
    PrepareFirebirdEnvironment();
    // Held for the whole of main, so its destructor runs on every way out: the success return, the
    // exit code 2 path, and an early return from CLI11_PARSE.
    const TFirebirdShutdownGuard firebirdShutdown;
    CLI::App app{"Packs shapefile source trees into Orvex state databases and the selector tree file"};
    std::vector<std::string> sources;
    std::string dataDir;
    std::string treeFile;
    TPackOptions options;
    bool writable = false;
    bool quiet = false;
    // SOURCE is positional and may repeat; CLI11 rejects any entry that is not an existing
    // directory before anything is packed.
    app.add_option("SOURCE", sources, "source directories (tree.tsv and <ST>/<CCC>/<ABREV>.shp|.dbf|.txt)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--data-dir", dataDir, "directory that receives <ST>_06FE.FDB per state")->required();
    app.add_option("--tree", treeFile, "selector tree file to write (Orvex.sct)")->required();
    // The level must lie between 1 and 10; capture_default_str lets the help text show the default
    // that TPackOptions already holds.
    app.add_option("--level", options.Level, "UCL NRV2E compression level (1 fastest to 10 smallest)")
        ->check(CLI::Range(1, 10))
        ->capture_default_str();
    app.add_option("--threads", options.Threads, "compression threads (0: one per core)")->capture_default_str();
    app.add_option("--owner", options.Owner.UserName, "database owner's user name (every user may read)")
        ->capture_default_str();
    app.add_flag("--writable", writable, "leave the databases writable instead of switching them to read-only");
    app.add_flag("-q,--quiet", quiet, "report warnings only");
    // On a parse error or --help, this returns from main with CLI11's own exit code, so bad
    // arguments do not end with code 2.
    CLI11_PARSE(app, argc, argv);

    // The flag only ever turns read-only off, so without --writable the databases are marked
    // read-only.
    options.MarkReadOnly = !writable;
    options.DataDir = dataDir;
    options.TreeFile = treeFile;
    for (const auto& source : sources) options.Sources.emplace_back(source);
    // The lambda captures quiet by value; in quiet mode only lines starting with "warning:" get
    // through, and every line passed goes to stderr with the tool's prefix.
    options.Report = [quiet](const std::string& line) {
        if (!quiet || line.starts_with("warning:")) std::cerr << "orvex-pack: " << line << "\n";
    };

    try {
        // Both tables are filled inside the try, so a failure while loading them also ends with
        // the message and exit code 2.
        FillStateTable();
        FillLayerCatalogue();
        const auto start = std::chrono::steady_clock::now();
        const TPackSummary summary = PackStates(options);
        // Only PackStates is timed, and a steady clock is used so changes to the wall clock cannot
        // distort the seconds.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!quiet) {
            // The byte counters are cast to unsigned long long to match %llu, whatever their
            // declared type.
            std::fprintf(stderr,
                         "orvex-pack: %d states, %d counties, %d rows; %llu stream bytes stored as %llu "
                         "(%.1f s)\n",
                         summary.States, summary.Counties, summary.Rows,
                         static_cast<unsigned long long>(summary.StreamBytes),
                         static_cast<unsigned long long>(summary.CompressedBytes), seconds);
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "orvex-pack: " << error.what() << "\n";
        return 2;
    }
}
