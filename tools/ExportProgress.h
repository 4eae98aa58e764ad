#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/LayerCatalogue.h"

// What orvex-cli export shows while it runs: one line per layer, or on a
// terminal one progress bar redrawn in place, and a summary at the end.
namespace Orvex {

using TProgressClock = std::chrono::steady_clock;

// What a run has done so far.
struct TExportTally {
    int Counties = 0;        // chosen for the run
    int CountiesDone = 0;    // exported to their end
    int CountiesFailed = 0;  // given up after an error
    int Layers = 0;          // layers begun
    int LayersDone = 0;      // layers exported: begun, and followed by another or by the county's end
    int Files = 0;           // files written (new or replaced)
    std::uint64_t Bytes = 0;
    double Fraction = 0;  // share of the run gone through, 0 to 1
    TProgressClock::duration Elapsed{};
    std::string Current;  // the county begun last, "Dona Ana, New Mexico"
};

// "0 B", "999 B", "1.5 KiB", "12.3 MiB", "2.0 GiB".
[[nodiscard]] std::string FormatBytes(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03" (whole seconds, rounded down).
[[nodiscard]] std::string FormatDuration(TProgressClock::duration duration);
// The progress bar as one line of at most width - 1 columns (the last column
// of a terminal would wrap): a bar, the share done, counties, layers,
// bytes, rate and time left, then the current county as far as room allows.
// The least needed parts are left out first on a narrow terminal.
[[nodiscard]] std::string FormatProgressBar(const TExportTally& tally, int width);
// The summary line: counties, layers, files, bytes, time and errors.
[[nodiscard]] std::string FormatSummary(const TExportTally& tally);

// The width in columns of the terminal on fd; 0 when fd is no terminal or
// tells none.
[[nodiscard]] int TerminalWidth(int fd);

// The progress of one export run, fed by its workers from any thread. In
// the Lines style every layer begun prints "[n/total] State (SS) / County
// (CCC): Layer"; in the Bar style one line is redrawn in place, at most once
// per RedrawInterval. Failed counties are printed as they happen, in both
// styles, as "orvex-cli: SS:CCC County, State: message".
class TExportProgress {
public:
    enum class TStyle { Lines, Bar };
    struct TOptions {
        TStyle Style = TStyle::Lines;
        // The terminal's width at each redraw (it may change); 0 (unknown): 80.
        std::function<int()> Width;
        std::function<TProgressClock::time_point()> Now = [] { return TProgressClock::now(); };
        std::chrono::milliseconds RedrawInterval{250};
    };

    // counties chosen, shownLayers layers asked for in each.
    TExportProgress(std::ostream& out, int counties, int shownLayers, TOptions options);
    TExportProgress(const TExportProgress&) = delete;
    TExportProgress& operator=(const TExportProgress&) = delete;

    void LayerStarted(const TTigerLayerData& county, const std::string& abrev);
    void Written(int files, std::uint64_t bytes);
    void CountyFinished(const TTigerLayerData& county);
    void CountyFailed(const TTigerLayerData& county, const std::string& message);
    // Redraws the bar when its interval has passed (time and rate move on
    // while a long layer is written).
    void Tick();
    // Draws the bar a last time and ends its line, then prints the summary
    // and the failed counties.
    void Finish();

    [[nodiscard]] TExportTally Tally() const;
    // The failed counties, "SS:CCC County, State", in the order they failed.
    [[nodiscard]] std::vector<std::string> FailedCounties() const;

private:
    [[nodiscard]] TExportTally TallyLocked() const;
    void DrawLocked(bool force);
    void PrintLineLocked(const std::string& line);

    mutable std::mutex lock;
    std::ostream& out;
    TOptions options;
    TExportTally tally;
    int shownLayers;
    TProgressClock::time_point start;
    std::optional<TProgressClock::time_point> lastDraw;
    bool barShown = false;
    // Layers begun in each county under way, by county key: all of them but
    // the last are done.
    std::map<std::string, int> openCounties;
    std::vector<std::string> failed;
};

// Calls a function every interval on a thread of its own until destroyed.
class TTicker {
public:
    TTicker(std::chrono::milliseconds interval, std::function<void()> call);
    ~TTicker();
    TTicker(const TTicker&) = delete;
    TTicker& operator=(const TTicker&) = delete;

private:
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

}  // namespace Orvex
