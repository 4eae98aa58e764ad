#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/TSelectorTree.h"
#include "store/FirebirdClient.h"

// The data packer: builds state databases and the selector tree file from a
// source tree of shapefiles, the inverse road of the viewer's reader:
//   shapefile -> compact shape and attribute streams -> compressed block
//   streams -> MAPS rows of <ST>_06FE.FDB, plus the tree file.
//
// A source directory holds
//   tree.tsv                     one line per county, in tree order, UTF-8:
//                                state FIPS, postal code, state name, county FIPS, county name
//                                (tab-separated; empty lines and lines starting with # are skipped)
//   <ST>/<CCC>/<ABREV>.shp|.shx|.dbf   a shape layer of the county (ABREV from the layer catalogue)
//   <ST>/<CCC>/<ABREV>.dbf       a data-only layer
//   <ST>/<CCC>/META.txt          the metadata text (UTF-8), stored as the META row's DBFDATA
// Names and the META text are converted to Windows-1252, the single-byte
// code page of the data; text the code page cannot hold is refused.
namespace Orvex {

// One county line of a source's tree.tsv, checked and normalised.
struct TPackCounty {
    std::string StateFIPS;         // two digits ("06")
    std::string StateCode;         // postal code, as the state table has it for StateFIPS
    std::string StateName;         // UTF-8
    std::string CountyFIPS;        // three digits ("001")
    std::string CountyName;        // UTF-8
    std::filesystem::path Source;  // the source directory whose tree.tsv lists the county
};

// Reads sourceDir/tree.tsv. Throws TOrvexError naming the line when a line
// does not have five fields, a FIPS code is not 1 to 2 (state) or 1 to 3
// (county) digits, the postal code is not the state table's code of the
// state, a name is empty, holds a control character or cannot be written in
// Windows-1252. Needs the state table (FillStateTable).
[[nodiscard]] std::vector<TPackCounty> ReadPackTree(const std::filesystem::path& sourceDir);

// The selector tree of the counties: a root node "United States" (summary
// level "010", state image 3), one node per state (label, "40", state FIPS)
// and below it one node per county (label, "50", state FIPS, county FIPS),
// in the order given; every node carries the flag column "0", image 0,
// selected image 1. Labels are in Windows-1252. Throws TOrvexError when the
// counties of one state are not contiguous, a county appears twice, or one
// state comes with two postal codes or names.
[[nodiscard]] TSelectorTree BuildPackTree(std::span<const TPackCounty> counties);

// A compressed block stream of input, identical to CompressBlockStream's,
// with the blocks compressed on up to threads threads (0: one per core).
[[nodiscard]] std::vector<std::uint8_t> CompressBlockStreamParallel(std::span<const std::uint8_t> input,
                                                                    std::uint32_t blockSize, int level,
                                                                    unsigned threads);

struct TPackOptions {
    std::vector<std::filesystem::path> Sources;  // their tree.tsv files are read in this order
    std::filesystem::path DataDir;               // gets <ST>_06FE.FDB per state (created when missing)
    std::filesystem::path TreeFile;              // the selector tree file to write (Orvex.sct)
    // Owner of the new databases. Every user may read them: SELECT on MAPS
    // and TREELIST is granted to PUBLIC, so the viewer's login need not match.
    TDatabaseLogin Owner{"KORVADIN", ""};
    int Level = 10;            // UCL compression level, 1 to 10
    unsigned Threads = 0;      // compression threads, 0: one per core
    bool MarkReadOnly = true;  // switch each database to read-only mode when written
    // Receives progress lines and warnings (a file that is no catalogue layer,
    // a county without a directory); may be empty.
    std::function<void(const std::string&)> Report;
};

struct TPackSummary {
    int States = 0;
    int Counties = 0;
    int Rows = 0;                       // MAPS rows written
    std::uint64_t StreamBytes = 0;      // compact streams and META texts before compression
    std::uint64_t CompressedBytes = 0;  // blob bytes stored
};

// Packs every state of the sources into DataDir and writes TreeFile. Each
// database is written under a temporary name and then renamed over the old
// one, so that rebuilding replaces the outputs and a failed run leaves the
// previous file of that state in place. Rows are per county in tree order,
// per layer in catalogue order. Throws TOrvexError on the first failure.
// Needs the state table and the layer catalogue (FillStateTable, FillLayerCatalogue).
TPackSummary PackStates(const TPackOptions& options);

}  // namespace Orvex
