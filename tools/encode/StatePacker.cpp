/*
 * Packs county source directories into one database file per state plus a selector tree file.
 * PackStates reads each source's list through ReadPackTree and builds one tree over all counties
 * with BuildPackTree, which also checks the listing. It then groups the counties by state and
 * calls PackState for each group. PackState builds the state's database under a .part name with
 * WriteStateDatabase. That function finds each county's catalogue layers, converts them to compact
 * streams and compresses them in blocks with CompressBlockStreamParallel. It stores one MAPS row
 * per layer and one TREELIST row per state. Counts and sizes gather in one TPackSummary, and the
 * tree file is written last.
 */
#include "tools/encode/StatePacker.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/C_Global.h"
#include "app/SelectorTreeStream.h"
#include "app/TOrvexError.h"
#include "app/TextEncoding.h"
#include "store/BlockStream.h"
#include "store/TByteStream.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// Name of the county list each source directory must hold; ReadPackTree opens it.
constexpr const char* TreeFileName = "tree.tsv";
// Abrev of the catalogue layer whose content is a .txt file rather than a dBASE table.
constexpr const char* MetaAbrev = "META";
// TREELIST rows: the state's own part of the selector tree, by state FIPS.
constexpr int TreeListCategory = 1;

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Decimal text of 1 to width digits, returned zero-padded to width.
std::optional<std::string> PadCode(const std::string& text, std::size_t width) {
    // PadCode("7", 2) gives "07", while PadCode("123", 2) and PadCode("7a", 2) give no value; a
    // sign or a space also fails AllDigits.
    if (!AllDigits(text) || text.size() > width) return std::nullopt;
    return std::string(width - text.size(), '0') + text;
}

// Returns the UTF-8 name unchanged after checking it; the conversion here only tests that
// Windows-1252 can hold it, and BuildPackTree converts it again for the tree nodes.
std::string CheckedName(const std::string& name, const std::string& where) {
    if (name.empty()) throw TOrvexError(where + ": empty name");
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7F) throw TOrvexError(where + ": control character in name \"" + name + "\"");
    const std::string singleByte = Utf8ToCp1252(name);
    // A round trip through Windows-1252 that changes the text means some character has no
    // single-byte form.
    if (Cp1252ToUtf8(singleByte) != name)
        throw TOrvexError(where + ": \"" + name + "\" cannot be written in Windows-1252");
    return name;
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, and "a\t" gives two
// with the last one empty.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

TBytes ReadFileBytes(const fs::path& path) {
    TFileSource source(path);
    return ReadAll(source);
}

// Writes path + ".part" and then renames it over path, so path holds either the previous file or
// the whole new one; the sink is closed in its own scope before the rename.
void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const fs::path temporary = fs::path(path).concat(".part");
    {
        TFileSink sink(temporary);
        if (sink.Write(bytes.data(), bytes.size()) != bytes.size())
            throw TOrvexError("Cannot write file " + temporary.string());
        sink.Close();
    }
    fs::rename(temporary, path);
}

// Reads the 32-bit little-endian word at byte offset 8 of a compact shape stream; a stream shorter
// than 12 bytes gives 0.
std::int32_t ShapeTypeOfStream(const TBytes& shapeStream) {
    if (shapeStream.size() < 12) return 0;
    // Byte 11 is widened to uint32 before the shift by 24, so a value above 0x7F is not shifted
    // into an int's sign bit.
    const std::uint32_t word = shapeStream[8] | shapeStream[9] << 8 | shapeStream[10] << 16 |
                               static_cast<std::uint32_t>(shapeStream[11]) << 24;
    return static_cast<std::int32_t>(word);
}

// Gives the code that ReadLayerStreams compares with ShapeTypeOfStream's result for a layer's kind
// letter; any other kind, 'D' included, gives 0.
int ShapeTypeOfKind(char kind) {
    switch (kind) {
        case 'P':
            return 5;
        case 'L':
            return 3;
        case 'X':
            return 1;
        default:
            return 0;
    }
}

// Report is optional; with no callback, warnings and progress lines are dropped.
void Report(const TPackOptions& options, const std::string& line) {
    if (options.Report) options.Report(line);
}

// One layer of one county as found in the source tree.
struct TLayerFiles {
    int Index = 0;  // catalogue index
    fs::path Shp;   // empty for data-only layers
    fs::path Dbf;   // empty for META
    fs::path Txt;   // META only
};

// The catalogue layers present in a county directory, in catalogue order.
// Files that belong to no catalogue layer are reported and left out.
std::vector<TLayerFiles> FindLayers(const fs::path& dir, const TPackOptions& options) {
    std::vector<TLayerFiles> found;
    std::set<std::string> used;
    // Walks the catalogue from index 0 to LastLayerIndex inclusive, so found keeps catalogue order
    // whatever the directory order.
    for (int index = 0; index <= LastLayerIndex; ++index) {
        const TLayerData& layer = Layers[index];
        const fs::path shp = dir / (layer.Abrev + ".shp");
        const fs::path dbf = dir / (layer.Abrev + ".dbf");
        const fs::path txt = dir / (layer.Abrev + ".txt");
        // META needs only its .txt and a data-only layer only its .dbf. A shape layer needs both
        // .shp and .dbf, and a .dbf without its .shp stops the whole pack.
        if (layer.Abrev == MetaAbrev) {
            if (fs::is_regular_file(txt)) found.push_back({index, {}, {}, txt});
        } else if (layer.ShapeKind == 'D') {
            if (fs::is_regular_file(dbf)) found.push_back({index, {}, dbf, {}});
        } else if (fs::is_regular_file(shp)) {
            if (!fs::is_regular_file(dbf)) throw TOrvexError(shp.string() + " has no .dbf beside it");
            found.push_back({index, shp, dbf, {}});
        } else if (fs::is_regular_file(dbf)) {
            throw TOrvexError(dbf.string() + " belongs to a shape layer but has no .shp beside it");
        }
    }
    // Collects the file names that some found layer accounts for; a shape layer also claims its
    // .shx, .prj and .cpg, which are never read here.
    for (const auto& layer : found) {
        const std::string& abrev = Layers[layer.Index].Abrev;
        if (!layer.Txt.empty()) used.insert(abrev + ".txt");
        if (!layer.Dbf.empty()) used.insert(abrev + ".dbf");
        if (!layer.Shp.empty()) {
            for (const char* extension : {".shp", ".shx", ".prj", ".cpg"}) used.insert(abrev + extension);
        }
    }
    std::vector<std::string> ignored;
    // Every other directory entry, subdirectories included, is reported as not packed, sorted so
    // the warnings do not depend on directory order.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!used.count(name)) ignored.push_back(name);
    }
    std::sort(ignored.begin(), ignored.end());
    for (const auto& name : ignored) Report(options, "warning: " + (dir / name).string() + " is not packed");
    return found;
}

// Shp is empty for META and data-only layers; Dbf holds the compact attribute stream or, for META,
// the text itself.
struct TLayerStreams {
    std::optional<TBytes> Shp;
    TBytes Dbf;
};

TLayerStreams ReadLayerStreams(const TLayerFiles& files, const TPackOptions& options) {
    TLayerStreams streams;
    const TLayerData& layer = Layers[files.Index];
    // META text is read as UTF-8 and stored as Windows-1252 bytes; text that does not survive the
    // round trip is rejected rather than stored altered.
    if (!files.Txt.empty()) {
        const TBytes utf8 = ReadFileBytes(files.Txt);
        const std::string text(utf8.begin(), utf8.end());
        const std::string singleByte = Utf8ToCp1252(text);
        if (Cp1252ToUtf8(singleByte) != text)
            throw TOrvexError(files.Txt.string() + " holds text that cannot be written in Windows-1252");
        streams.Dbf.assign(singleByte.begin(), singleByte.end());
    } else if (files.Shp.empty()) {
        TMemorySink attributes;
        ConvertDbfToCompactAttributeStream(files.Dbf, attributes);
        streams.Dbf = attributes.Bytes();
    } else {
        TMemorySink shapes;
        TMemorySink attributes;
        ConvertShapefileToCompactStreams(files.Shp, shapes, attributes);
        streams.Shp = shapes.Bytes();
        streams.Dbf = attributes.Bytes();
        // A shape type that differs from the layer's kind only raises a warning; the layer is
        // still packed.
        const int expected = ShapeTypeOfKind(layer.ShapeKind);
        const int actual = ShapeTypeOfStream(*streams.Shp);
        if (actual != expected) {
            Report(options, "warning: " + files.Shp.string() + " holds shape type " + std::to_string(actual) +
                                " but layer " + layer.Abrev + " is drawn as kind " + layer.ShapeKind);
        }
    }
    return streams;
}

// Counties points into the vector that PackStates holds, so a group must not outlive it.
struct TStateGroup {
    std::string StateFIPS;
    std::string StateCode;
    std::vector<const TPackCounty*> Counties;
};

// States in tree order with their counties; BuildPackTree has checked that
// each state's counties are contiguous.
std::vector<TStateGroup> GroupByState(std::span<const TPackCounty> counties) {
    std::vector<TStateGroup> groups;
    for (const auto& county : counties) {
        // A new group starts whenever the state FIPS differs from the previous county's; states
        // 01, 01, 02 give two groups, of two counties and one.
        if (groups.empty() || groups.back().StateFIPS != county.StateFIPS)
            groups.push_back({county.StateFIPS, county.StateCode, {}});
        groups.back().Counties.push_back(&county);
    }
    return groups;
}

// The TREELIST content of a state: its node and its counties as a tree of their own.
TBytes StateTreeStream(const TSelectorTree& tree, const std::string& stateFIPS) {
    // Adds one top-level node for each state child whose StateNumTLC text equals stateFIPS,
    // copying the state node and its direct children field by field.
    TSelectorTree single;
    const TSelectorNode& root = tree.TopLevel(0);
    for (std::size_t i = 0; i < root.ChildCount(); ++i) {
        const TSelectorNode& state = root.Child(i);
        if (state.Text(StateNumTLC) != stateFIPS) continue;
        TSelectorNode& copy = single.AddTopLevel();
        const auto copyNode = [](const TSelectorNode& from, TSelectorNode& to) {
            to.SetTexts(from.Texts());
            to.ImageIndex = from.ImageIndex;
            to.SelectedIndex = from.SelectedIndex;
            to.StateIndex = from.StateIndex;
            to.Data = from.Data;
        };
        copyNode(state, copy);
        // Only one level below the state is copied; BuildPackTree adds no nodes under a county.
        for (std::size_t c = 0; c < state.ChildCount(); ++c) copyNode(state.Child(c), copy.AddChild());
    }
    return WriteSelectorTree(single);
}

// Writes the state's database to path (which must not exist) and returns its row count.
int WriteStateDatabase(const fs::path& path, const TStateGroup& group, const TSelectorTree& tree,
                       const TPackOptions& options, TPackSummary& summary) {
    // The writer lives in its own scope, and its Close detaches before the file is attached again
    // for the grants below.
    int rows = 0;
    {
        TStateDatabaseWriter writer(path, options.Owner);
        // The codes are zero-padded digits from ReadPackTree, so stoi reads "07" as 7.
        const int stateFIPS = std::stoi(group.StateFIPS);
        for (const TPackCounty* county : group.Counties) {
            // Counted whether or not the county's directory exists.
            ++summary.Counties;
            const fs::path dir = county->Source / county->StateCode / county->CountyFIPS;
            if (!fs::is_directory(dir)) {
                Report(options, "warning: " + dir.string() + " is missing; " + county->CountyName + " has no layers");
                continue;
            }
            const int countyFIPS = std::stoi(county->CountyFIPS);
            // One MAPS row per layer found, in catalogue order; a county with no layers adds no
            // row.
            for (const TLayerFiles& files : FindLayers(dir, options)) {
                const TLayerStreams streams = ReadLayerStreams(files, options);
                std::optional<TBytes> shpData;
                if (streams.Shp) {
                    shpData =
                        CompressBlockStreamParallel(*streams.Shp, StreamBlockSize, options.Level, options.Threads);
                    // StreamBytes adds the uncompressed stream sizes, and CompressedBytes adds the
                    // block-compressed sizes of both blobs.
                    summary.StreamBytes += streams.Shp->size();
                }
                const TBytes dbfData =
                    CompressBlockStreamParallel(streams.Dbf, StreamBlockSize, options.Level, options.Threads);
                summary.StreamBytes += streams.Dbf.size();
                summary.CompressedBytes += dbfData.size() + (shpData ? shpData->size() : 0);

                // AddMap writes both blobs before returning, so the sources may refer to these
                // local buffers.
                std::optional<TMemorySource> shpSource;
                if (shpData) shpSource.emplace(*shpData);
                TMemorySource dbfSource(dbfData);
                // A layer without a shape stream gets NULL in SHPDATA.
                writer.AddMap(stateFIPS, countyFIPS, Layers[files.Index].Abrev, shpSource ? &*shpSource : nullptr,
                              &dbfSource);
                ++rows;
            }
        }
        // One TREELIST row per state, keyed by category 1 and the state FIPS number.
        const TBytes stateTree = StateTreeStream(tree, group.StateFIPS);
        TMemorySource treeSource(stateTree);
        writer.AddTree(TreeListCategory, stateFIPS, &treeSource);
        // Closed without markReadOnly, because the grants below still have to write to the file.
        writer.Close();
    }
    {
        // Shipped data is read under whatever login the viewer is set to.
        TFbAttachment attachment = TFbAttachment::Attach(path, options.Owner);
        TFbTransaction transaction = attachment.StartTransaction(TTransactionMode::ReadWrite);
        attachment.ExecuteImmediate(transaction, "GRANT SELECT ON MAPS TO PUBLIC");
        attachment.ExecuteImmediate(transaction, "GRANT SELECT ON TREELIST TO PUBLIC");
        transaction.Commit();
        attachment.Detach();
    }
    // Read-only marking comes only after the grants, which write to the database.
    if (options.MarkReadOnly) MarkDatabaseReadOnly(path, options.Owner);
    // The engine creates files for its own user only; the data is public and
    // read by whoever runs the viewer.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return rows;
}

// Builds the state's database under a temporary name and renames it over the
// previous one; a failure removes the temporary file and keeps the previous one.
void PackState(const TStateGroup& group, const TSelectorTree& tree, const TPackOptions& options,
               TPackSummary& summary) {
    // The file is named by the postal code and EditionCode, and is built under that name plus
    // .part.
    const fs::path target = options.DataDir / (group.StateCode + "_" + EditionCode + ".FDB");
    const fs::path temporary = fs::path(target).concat(".part");
    // A .part left by an earlier failed run is removed first, because the writer refuses an
    // existing file.
    fs::remove(temporary);
    int rows = 0;
    try {
        rows = WriteStateDatabase(temporary, group, tree, options, summary);
        fs::rename(temporary, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
    // States and Rows grow only for a state that reached its final name; Counties and the byte
    // counts were already added inside WriteStateDatabase.
    summary.Rows += rows;
    ++summary.States;
    Report(options, target.filename().string() + ": " + std::to_string(group.Counties.size()) + " counties, " +
                        std::to_string(rows) + " rows, " + std::to_string(fs::file_size(target)) + " bytes");
}

}  // namespace

std::vector<TPackCounty> ReadPackTree(const fs::path& sourceDir) {
    const fs::path path = sourceDir / TreeFileName;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw TOrvexError("Cannot open file " + path.string());
    std::vector<TPackCounty> counties;
    std::string line;
    for (int number = 1; std::getline(stream, line); ++number) {
        // The CR is stripped so CRLF files parse; number counts every line, blank and comment
        // lines included, so messages point at the real line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::string where = path.string() + ":" + std::to_string(number);
        const std::vector<std::string> fields = SplitTabs(line);
        // Each line holds five tab-separated fields: state FIPS, postal code, state name, county
        // FIPS and county name.
        if (fields.size() != 5)
            throw TOrvexError(where + ": " + std::to_string(fields.size()) + " fields where 5 belong");
        const auto stateFIPS = PadCode(fields[0], 2);
        // State codes pad to two digits, and "0" or "00" is rejected; county codes pad to three,
        // so "5" becomes "005", and "000" is accepted.
        if (!stateFIPS || *stateFIPS == "00") throw TOrvexError(where + ": bad state FIPS code \"" + fields[0] + "\"");
        const auto countyFIPS = PadCode(fields[3], 3);
        if (!countyFIPS) throw TOrvexError(where + ": bad county FIPS code \"" + fields[3] + "\"");
        // The postal code names the database file; it must be the state table's
        // code, which the viewer turns back into the state FIPS code.
        const std::string code = StateFIPSToCode(std::stoi(*stateFIPS));
        if (code.empty()) throw TOrvexError(where + ": no state has the FIPS code " + *stateFIPS);
        if (fields[1] != code)
            throw TOrvexError(where + ": state " + *stateFIPS + " has the postal code " + code + ", not \"" +
                              fields[1] + "\"");
        // Names stay UTF-8 here; Source records which directory the county's layers are read from.
        counties.push_back(TPackCounty{*stateFIPS, code, CheckedName(fields[2], where), *countyFIPS,
                                       CheckedName(fields[4], where), sourceDir});
    }
    // An empty list in any one source is an error, even when other sources list counties.
    if (counties.empty()) throw TOrvexError(path.string() + " lists no county");
    return counties;
}

TSelectorTree BuildPackTree(std::span<const TPackCounty> counties) {
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    root.SetTexts({"United States", "010", "", "", "0"});
    root.ImageIndex = 0;
    root.SelectedIndex = 1;
    root.StateIndex = StateRoot;

    // closedStates holds every state whose run has ended, so meeting one again means its counties
    // were split, as in 01, 02, 01; sources are concatenated first, so a state split across two
    // sources also fails here.
    std::set<std::string> closedStates;
    std::set<std::string> countiesSeen;
    TSelectorNode* state = nullptr;
    const TPackCounty* first = nullptr;  // the first line of the current state
    for (const auto& county : counties) {
        if (!first || first->StateFIPS != county.StateFIPS) {
            if (first) closedStates.insert(first->StateFIPS);
            if (closedStates.count(county.StateFIPS))
                throw TOrvexError("The counties of state " + county.StateFIPS + " are not listed together");
            first = &county;
            state = &root.AddChild();
            state->SetTexts({Utf8ToCp1252(county.StateName), "40", county.StateFIPS, "", "0"});
            state->SelectedIndex = 1;
        } else if (county.StateCode != first->StateCode || county.StateName != first->StateName) {
            throw TOrvexError("State " + county.StateFIPS + " is listed with two names or postal codes");
        }
        // The padded FIPS codes have fixed widths of 2 and 3, so their concatenation, such as
        // "01005", is a unique key.
        if (!countiesSeen.insert(county.StateFIPS + county.CountyFIPS).second)
            throw TOrvexError("County " + county.StateFIPS + county.CountyFIPS + " is listed twice");
        TSelectorNode& node = state->AddChild();
        // Node texts are converted to Windows-1252, which CheckedName already verified can hold
        // them.
        node.SetTexts({Utf8ToCp1252(county.CountyName), "50", county.StateFIPS, county.CountyFIPS, "0"});
        node.SelectedIndex = 1;
    }
    return tree;
}

std::vector<std::uint8_t> CompressBlockStreamParallel(std::span<const std::uint8_t> input, std::uint32_t blockSize,
                                                      int level, unsigned threads) {
    // Rounds up: 10 bytes in blocks of 4 give 3 blocks of 4, 4 and 2 bytes, and empty input gives
    // no blocks and an empty stream.
    const std::size_t blockCount = (input.size() + blockSize - 1) / blockSize;
    std::vector<TBytes> blocks(blockCount);
    // Workers take block indices from this counter, so each block is compressed once into its own
    // slot and the output keeps input order.
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        for (std::size_t index; (index = next++) < blockCount;) {
            try {
                const std::size_t offset = index * blockSize;
                blocks[index] = CompressBlock(
                    input.subspan(offset, std::min<std::size_t>(blockSize, input.size() - offset)), level);
            } catch (...) {
                // Only the first failure is kept; the other workers go on with the remaining
                // blocks, and it is rethrown after all of them have joined.
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    // 0 asks for one thread per hardware thread, with at least one.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread also works, so helpers is one less than the thread count capped by the
    // block count: 8 threads and 3 blocks give 2 helpers, and 1 block gives none.
    const std::size_t helpers =
        std::min<std::size_t>(threads, blockCount) > 1 ? std::min<std::size_t>(threads, blockCount) - 1 : 0;
    {
        // The jthreads join when the pool leaves scope, so every block is done before failure and
        // blocks are read.
        std::vector<std::jthread> pool;
        for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);

    TBytes stream;
    // Each block is written as its compressed length in 4 little-endian bytes, followed by its
    // bytes.
    for (const TBytes& block : blocks) {
        const auto length = static_cast<std::uint32_t>(block.size());
        const std::uint8_t word[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
        stream.insert(stream.end(), std::begin(word), std::end(word));
        stream.insert(stream.end(), block.begin(), block.end());
    }
    return stream;
}

TPackSummary PackStates(const TPackOptions& options) {
    // The level is checked before any source is read.
    if (options.Level < 1 || options.Level > 10) throw TOrvexError("The compression level must be 1 to 10");
    std::vector<TPackCounty> counties;
    for (const auto& source : options.Sources) {
        auto more = ReadPackTree(source);
        // Counties from all sources are concatenated in source order before BuildPackTree, so its
        // checks span sources.
        counties.insert(counties.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    const TSelectorTree tree = BuildPackTree(counties);

    fs::create_directories(options.DataDir);
    TPackSummary summary;
    // States are packed one after another in tree order; a failing state stops the run, and states
    // packed before it keep their new files.
    for (const TStateGroup& group : GroupByState(counties)) PackState(group, tree, options, summary);

    if (options.TreeFile.has_parent_path()) fs::create_directories(options.TreeFile.parent_path());
    // The tree file is written only after every state succeeded, and it covers all counties,
    // including those whose directory was missing.
    WriteFileAtomically(options.TreeFile, WriteSelectorTree(tree));
    Report(options, options.TreeFile.filename().string() + ": " + std::to_string(summary.States) + " states, " +
                        std::to_string(summary.Counties) + " counties");
    return summary;
}

}  // namespace Orvex
