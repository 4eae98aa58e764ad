// Throughput of the compressed block stream decoder, file to file, against
// UCL's decoder alone over the same blocks already in memory (the baseline).
// Both report decompressed bytes per second of wall time.

#include <benchmark/benchmark.h>
#include <ucl/ucl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "store/BlockStream.h"
#include "store/TByteStream.h"
#include "tools/encode/BlockStreamEncoder.h"

namespace {

using namespace Orvex;
using TBytes = std::vector<std::uint8_t>;

constexpr std::size_t PlainSize = 20u << 20;

void PutInt32(TBytes& out, std::int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

void PutText(TBytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Something like a decoded layer: shape records (part and vertex counts, then
// little-endian int32 coordinates in millionths of a degree that wander in
// small steps, now and then running along an earlier record's vertices as
// neighbouring features share boundaries) mixed with attribute lines of text.
TBytes ShapeLikeData(std::size_t size, std::uint32_t seed) {
    static const char* const names[] = {"MAIN",   "OAK",     "PINE",      "MAPLE",   "LINCOLN",     "WASHINGTON",
                                        "SUNSET", "MISSION", "EL CAMINO", "PACIFIC", "VALLEY VIEW", "CANYON"};
    static const char* const kinds[] = {"St", "Ave", "Rd", "Blvd", "Dr", "Ln", "Way", "Ct"};
    std::mt19937 random(seed);
    TBytes out;
    out.reserve(size + 4096);
    std::vector<std::pair<std::int32_t, std::int32_t>> vertices;  // every vertex written so far
    std::int32_t x = -118250000, y = 34050000;
    std::uint32_t record = 0;
    while (out.size() < size) {
        if (random() % 3 == 0) {
            PutText(out, std::to_string(76000000 + record) + "," + names[random() % std::size(names)] + " " +
                             kinds[random() % std::size(kinds)] + ",A" + std::to_string(41 + random() % 4) +
                             ",06,037," + std::to_string(90001 + random() % 300) + "," +
                             std::to_string(100 + random() % 900) + "\r\n");
            continue;
        }
        ++record;
        const int count = 2 + static_cast<int>(random() % 24);
        PutInt32(out, 1);
        PutInt32(out, count);
        const bool shared = vertices.size() > 1000 && random() % 2 == 0;
        std::size_t from = shared ? vertices.size() - 1 - random() % 1000 : 0;
        for (int i = 0; i < count; ++i) {
            if (shared && from < vertices.size()) {
                std::tie(x, y) = vertices[from++];
            } else {
                x += static_cast<std::int32_t>(random() % 161) - 80;
                y += static_cast<std::int32_t>(random() % 161) - 80;
            }
            vertices.emplace_back(x, y);
            PutInt32(out, x);
            PutInt32(out, y);
        }
    }
    out.resize(size);
    return out;
}

// The stream and its blocks, made once per process; the compressed stream also
// lies in a file under the temporary directory for the file-to-file run.
struct TBenchData {
    TBytes Plain = ShapeLikeData(PlainSize, 20060101);
    TBytes Packed = CompressBlockStream(Plain, StreamBlockSize);
    std::vector<std::span<const std::uint8_t>> Blocks;
    std::filesystem::path PackedPath, PlainPath;

    TBenchData() {
        for (std::size_t at = 0; at + 4 <= Packed.size();) {
            const std::uint32_t length = Packed[at] | Packed[at + 1] << 8 | Packed[at + 2] << 16 |
                                         static_cast<std::uint32_t>(Packed[at + 3]) << 24;
            Blocks.emplace_back(Packed.data() + at + 4, length);
            at += 4 + length;
        }
        const std::string stem = "orvex-bench-blockstream-" + std::to_string(getpid());
        PackedPath = std::filesystem::temp_directory_path() / (stem + ".bin");
        PlainPath = std::filesystem::temp_directory_path() / (stem + ".out");
        std::ofstream(PackedPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(Packed.data()), static_cast<std::streamsize>(Packed.size()));
    }
    ~TBenchData() {
        std::error_code ignored;
        std::filesystem::remove(PackedPath, ignored);
        std::filesystem::remove(PlainPath, ignored);
    }
};

const TBenchData& Data() {
    static const TBenchData data;
    return data;
}

void BM_BareUclDecoderBaseline(benchmark::State& state) {
    const auto& data = Data();
    ucl_init();
    const std::uint32_t bufferSize = BlockBufferSize(StreamBlockSize);
    std::vector<std::uint8_t> output(bufferSize);
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto block : data.Blocks) {
            ucl_uint produced = bufferSize;
            if (ucl_nrv2e_decompress_safe_8(block.data(), static_cast<ucl_uint>(block.size()), output.data(), &produced,
                                            nullptr) != UCL_E_OK) {
                state.SkipWithError("a block did not decode");
                return;
            }
            benchmark::DoNotOptimize(output.data());
            total += produced;
        }
        if (total != data.Plain.size()) state.SkipWithError("wrong decoded size");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.Plain.size()));
    state.counters["compression"] = static_cast<double>(data.Plain.size()) / static_cast<double>(data.Packed.size());
}

void DecodeFileToFile(benchmark::State& state, bool replaceExisting) {
    const auto& data = Data();
    for (auto _ : state) {
        if (!replaceExisting) {
            state.PauseTiming();
            std::filesystem::remove(data.PlainPath);
            state.ResumeTiming();
        }
        TFileSource source(data.PackedPath);
        TFileSink sink(data.PlainPath);
        if (!DecompressBlockStream(source, sink, StreamBlockSize)) state.SkipWithError("the stream did not decode");
        sink.Close();
    }
    TFileSource written(data.PlainPath);
    if (ReadAll(written) != data.Plain) state.SkipWithError("the decoded file differs from the data");
    // Write the files out now, so that their write-back does not land in the
    // time of whichever benchmark runs next.
    ::sync();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.Plain.size()));
}

// The target file does not exist yet, as in the draw cache (the removal is not timed).
void BM_DecompressBlockStreamFileToNewFile(benchmark::State& state) { DecodeFileToFile(state, false); }

// The target file exists and is replaced (truncated), as when a metadata file is written again;
// the file system's work of discarding the old content is timed.
void BM_DecompressBlockStreamFileOverExistingFile(benchmark::State& state) { DecodeFileToFile(state, true); }

BENCHMARK(BM_BareUclDecoderBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecompressBlockStreamFileToNewFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecompressBlockStreamFileOverExistingFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
