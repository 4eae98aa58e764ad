/*
 * Reports an export's progress either as one printed line per layer or as a terminal bar redrawn
 * in place, and ends with a summary. TExportProgress keeps one tally under one mutex:
 * LayerStarted, Written, CountyFinished and CountyFailed update it and redraw, while openCounties
 * counts the layers begun by counties still under way, feeding both the fraction done and the
 * layers counted as done. Finish draws the bar one last time, ends its line and prints the summary
 * and the keys of failed counties. TTicker calls a function on its own thread at an interval until
 * it is destroyed.
 */
#include "tools/ExportProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "tools/CountySelection.h"

namespace Orvex {

namespace {

// Columns a UTF-8 text takes: one per character (names of the data are
// Latin letters, never wide ones).
int Columns(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the other bytes counts
    // characters.
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The text cut to at most columns columns, never inside a character; a cut
// text ends with "...".
std::string FitColumns(const std::string& text, int columns) {
    if (Columns(text) <= columns) return text;
    if (columns <= 0) return {};
    // "..." is added only when more than three columns are allowed; with three or fewer the text
    // is cut bare.
    const bool marked = columns > 3;
    const int keep = marked ? columns - 3 : columns;
    std::size_t end = 0;
    // The loop stops on the first byte of character keep + 1, so "Bernalillo" cut to 8 columns
    // keeps 5 characters and gives "Berna...".
    for (int taken = 0; end < text.size(); ++end) {
        if ((text[end] & 0xC0) != 0x80 && taken++ == keep) break;
    }
    return text.substr(0, end) + (marked ? "..." : "");
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

constexpr int MinBarInside = 10;
constexpr int MaxBarInside = 30;

std::string CountyName(const TTigerLayerData& county) { return county.CountyName + ", " + county.StateName; }

}  // namespace

std::string FormatBytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // The unit index stops at 3, so very large sizes stay in TiB; 1536 bytes give "1.5 KiB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string FormatDuration(TProgressClock::duration duration) {
    // A negative duration is shown as zero.
    const long long seconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    char text[32];
    // 3725 seconds print as "1:02:05", and below an hour 125 seconds print as "2:05".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string FormatProgressBar(const TExportTally& tally, int width) {
    const int room = std::max(1, width - 1);
    const double fraction = std::clamp(tally.Fraction, 0.0, 1.0);
    const double seconds = std::chrono::duration<double>(tally.Elapsed).count();

    // Each part with the rank at which it is left out (lowest first); 0 stays.
    struct TPart {
        std::string Text;
        int Drop;
    };
    std::vector<TPart> parts;
    // The cast truncates, so 99.9% shows as 99% until the fraction reaches 1.
    parts.push_back({std::to_string(static_cast<int>(fraction * 100)) + "%", 5});
    parts.push_back(
        {std::to_string(tally.CountiesDone + tally.CountiesFailed) + "/" + std::to_string(tally.Counties) + " counties",
         0});
    if (tally.CountiesFailed > 0) parts.push_back({std::to_string(tally.CountiesFailed) + " failed", 0});
    parts.push_back({Counted(tally.Layers, "layer", "layers"), 2});
    parts.push_back({FormatBytes(tally.Bytes), 3});
    if (seconds >= 1) parts.push_back({FormatBytes(static_cast<std::uint64_t>(tally.Bytes / seconds)) + "/s", 1});
    if (seconds >= 1 && fraction > 0 && fraction < 1) {
        // The remaining time assumes the rate so far holds: 60 seconds at 25% done gives 180
        // seconds left.
        const auto left = std::chrono::duration<double>(seconds * (1 - fraction) / fraction);
        parts.push_back({FormatDuration(std::chrono::duration_cast<TProgressClock::duration>(left)) + " left", 4});
    }

    const auto joined = [&] {
        std::string text;
        for (const auto& part : parts) text += (text.empty() ? "" : "  ") + part.Text;
        return text;
    };
    // The bar keeps one width for a terminal width, so that it does not jump
    // as the numbers beside it grow; the parts beside it give way first.
    const int inside = std::clamp(room / 4, MinBarInside, MaxBarInside);
    const int besideBar = room - inside - 3;
    std::string text = joined();
    // Parts are dropped in rank order (rate, layers, bytes, time left, then percent); parts of
    // rank 0, the county counts and failures, are never dropped.
    for (int rank = 1; rank <= 5 && Columns(text) > besideBar; ++rank) {
        std::erase_if(parts, [rank](const TPart& part) { return part.Drop == rank; });
        text = joined();
    }
    std::string line;
    if (Columns(text) <= besideBar) {
        const int filled = static_cast<int>(fraction * inside);
        line = "[" + std::string(filled, '#') + std::string(inside - filled, '-') + "] " + text;
    } else {
        // When even the kept parts do not fit beside the bar, the bar is left out and the text is
        // cut to the whole room.
        line = FitColumns(text, room);
    }
    const int left = room - Columns(line) - 2;
    // The current county is added after a two-space gap only when at least six columns remain for
    // it.
    if (!tally.Current.empty() && left >= 6) line += "  " + FitColumns(tally.Current, left);
    return line;
}

std::string FormatSummary(const TExportTally& tally) {
    return "Summary: " + std::to_string(tally.CountiesDone) + " of " + Counted(tally.Counties, "county", "counties") +
           " exported, " + Counted(tally.LayersDone, "layer", "layers") + ", " + Counted(tally.Files, "file", "files") +
           " (" + FormatBytes(tally.Bytes) + ") written in " + FormatDuration(tally.Elapsed) + ", " +
           Counted(tally.CountiesFailed, "error", "errors");
}

int TerminalWidth(int fd) {
    if (::isatty(fd) != 1) return 0;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

TExportProgress::TExportProgress(std::ostream& out, int counties, int shownLayers, TOptions options)
    : out(out), options(std::move(options)), shownLayers(shownLayers) {
    tally.Counties = counties;
    start = this->options.Now();
}

void TExportProgress::LayerStarted(const TTigerLayerData& county, const std::string& abrev) {
    const std::lock_guard<std::mutex> guard(lock);
    ++tally.Layers;
    // Layers begun are counted per county key until that county finishes or fails.
    ++openCounties[CountyKey(county)];
    tally.Current = CountyName(county);
    if (options.Style == TStyle::Lines) {
        // The product is taken in long long so that a large number of counties times layers cannot
        // overflow int.
        out << "[" << tally.Layers << "/" << static_cast<long long>(tally.Counties) * shownLayers << "] "
            << county.StateName << " (" << county.StateFIPS << ") / " << county.CountyName << " (" << county.CountyFIPS
            << "): " << LayerAbrevToLongName(abrev) << "\n";
        return;
    }
    DrawLocked(false);
}

void TExportProgress::Written(int files, std::uint64_t bytes) {
    const std::lock_guard<std::mutex> guard(lock);
    tally.Files += files;
    tally.Bytes += bytes;
    DrawLocked(false);
}

void TExportProgress::CountyFinished(const TTigerLayerData& county) {
    const std::lock_guard<std::mutex> guard(lock);
    // exchange reads the county's count of begun layers, and the erase that follows removes the
    // entry that operator[] creates for a county that never began a layer.
    tally.LayersDone += std::exchange(openCounties[CountyKey(county)], 0);
    openCounties.erase(CountyKey(county));
    ++tally.CountiesDone;
    DrawLocked(false);
}

void TExportProgress::CountyFailed(const TTigerLayerData& county, const std::string& message) {
    const std::lock_guard<std::mutex> guard(lock);
    // The layer begun last is the one that failed.
    tally.LayersDone += std::max(0, std::exchange(openCounties[CountyKey(county)], 0) - 1);
    openCounties.erase(CountyKey(county));
    ++tally.CountiesFailed;
    failed.push_back(CountyKey(county) + " " + CountyName(county));
    // PrintLineLocked clears the bar's line before printing and draws the bar again below the
    // message.
    PrintLineLocked("orvex-cli: " + failed.back() + ": " + message);
}

void TExportProgress::Tick() {
    const std::lock_guard<std::mutex> guard(lock);
    DrawLocked(false);
}

void TExportProgress::Finish() {
    const std::lock_guard<std::mutex> guard(lock);
    if (options.Style == TStyle::Bar) {
        DrawLocked(true);
        out << "\n";
        // With barShown cleared, later lines are not preceded by an erase of the line just ended.
        barShown = false;
    }
    TExportTally summary = TallyLocked();
    // Counties still under way were stopped before the layer they began last.
    for (const auto& [key, layers] : openCounties) summary.LayersDone += std::max(0, layers - 1);
    out << FormatSummary(summary) << "\n";
    if (!failed.empty()) {
        out << "Failed counties (" << failed.size() << "):";
        // Only the text before the first space is printed, which for numeric codes is the whole
        // "SS:CCC" key.
        for (const auto& county : failed) out << " " << county.substr(0, county.find(' '));
        out << "\n";
    }
    out.flush();
}

TExportTally TExportProgress::Tally() const {
    const std::lock_guard<std::mutex> guard(lock);
    return TallyLocked();
}

std::vector<std::string> TExportProgress::FailedCounties() const {
    const std::lock_guard<std::mutex> guard(lock);
    return failed;
}

TExportTally TExportProgress::TallyLocked() const {
    TExportTally now = tally;
    now.Elapsed = options.Now() - start;
    // Counties under way count by the share of their layers begun.
    double open = 0;
    for (const auto& [key, layers] : openCounties)
        open += shownLayers > 0 ? std::min(1.0, static_cast<double>(layers) / shownLayers) : 0;
    now.Fraction =
        tally.Counties > 0 ? std::min(1.0, (tally.CountiesDone + tally.CountiesFailed + open) / tally.Counties) : 1.0;
    return now;
}

void TExportProgress::DrawLocked(bool force) {
    if (options.Style != TStyle::Bar) return;
    const auto now = options.Now();
    // Redraws closer together than RedrawInterval are skipped unless forced, as Finish and
    // PrintLineLocked force them.
    if (!force && lastDraw && now - *lastDraw < options.RedrawInterval) return;
    int width = options.Width ? options.Width() : 0;
    if (width <= 0) width = 80;
    // "\r" returns to the start of the line and the escape sequence erases what an earlier, longer
    // bar left after it.
    out << "\r" << FormatProgressBar(TallyLocked(), width) << "\x1b[K" << std::flush;
    lastDraw = now;
    barShown = true;
}

void TExportProgress::PrintLineLocked(const std::string& line) {
    if (barShown) out << "\r\x1b[K";
    barShown = false;
    out << line << "\n";
    DrawLocked(true);
}

TTicker::TTicker(std::chrono::milliseconds interval, std::function<void()> call) {
    thread = std::thread([this, interval, call = std::move(call)] {
        std::unique_lock<std::mutex> guard(lock);
        // wait_for returns true once stopping is set and false on each timeout, which runs the
        // call; the lock is released around the call so the destructor is not kept waiting on it.
        while (!wake.wait_for(guard, interval, [this] { return stopping; })) {
            guard.unlock();
            call();
            guard.lock();
        }
    });
}

TTicker::~TTicker() {
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Setting the flag under the lock means the thread cannot check the flag and then start
        // waiting without seeing it.
        stopping = true;
    }
    wake.notify_all();
    // join also waits for a call that is still running to return.
    thread.join();
}

}  // namespace Orvex
