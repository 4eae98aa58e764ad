/*
 * Tests the export progress display. A tally of counts, bytes, share done and elapsed time feeds
 * pure formatters (sizes, durations, the one-line bar), and TExportProgress turns layer, write and
 * county events into that tally. It prints either a line per layer or a bar redrawn in place. A
 * fixture injects the clock and terminal width through lambdas over its own fields, so tests move
 * time and resize the terminal just by assigning them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/LayerCatalogue.h"
#include "tools/ExportProgress.h"

namespace Orvex {
namespace {

using namespace std::chrono_literals;

// Columns of UTF-8 text; fails the test on a character cut in two.
int ColumnsOf(const std::string& text) {
    // Each UTF-8 character counts as one column. Example: "Doña" is five bytes but four columns,
    // because 0xC3 starts a two-byte character.
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); ++columns) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length: below 0x80 is one byte, 0xE0 or above is three,
        // 0xF0 or above is four, and the rest are two.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // A byte of the form 10xxxxxx can only continue a character, so landing on one means the
        // previous character was cut.
        EXPECT_NE(lead & 0xC0, 0x80) << "a character cut in two in '" << text << "'";
        EXPECT_LE(i + length, text.size()) << "a character cut in two in '" << text << "'";
        i += length;
    }
    return columns;
}

// These numbers are chosen so every derived field can be worked out by hand. 1200 done plus 3
// failed shows as 1203/3234. 123 GiB over 7507 s is about 16.8 MiB/s. 7507 s at 0.375 done
// projects 20018.7 s in all, leaving 12511.7 s, shown as 3:28:31.
TExportTally BusyTally() {
    TExportTally tally;
    tally.Counties = 3234;
    tally.CountiesDone = 1200;
    tally.CountiesFailed = 3;
    tally.Layers = 123456;
    tally.Files = 400000;
    tally.Bytes = 123ull << 30;
    tally.Fraction = 0.375;
    tally.Elapsed = 2h + 5min + 7s;
    tally.Current =
        "Do\xC3\xB1"
        "a Ana, New Mexico";
    return tally;
}

TEST(ExportProgressTest, NumbersAndTimesReadShort) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KiB"}, {12'900'000, "12.3 MiB"}, {2ull << 30, "2.0 GiB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatBytes(bytes), text);
    const std::pair<TProgressClock::duration, const char*> times[] = {
        {0s, "0:00"}, {7s, "0:07"}, {754s, "12:34"}, {3723s, "1:02:03"}, {1999ms, "0:01"}, {-5s, "0:00"}};
    for (const auto& [duration, text] : times) EXPECT_EQ(FormatDuration(duration), text);
}

// The bar never takes the last column (a terminal would wrap it onto a new
// line, and every redraw would then add one), never cuts a character, and
// gives up the least needed parts first.
TEST(ExportProgressTest, TheBarFitsEveryTerminalWidth) {
    const TExportTally tally = BusyTally();
    for (int width = 1; width <= 220; ++width) {
        const std::string line = FormatProgressBar(tally, width);
        // At width 1 there is no room to leave a column free, so one column is allowed.
        EXPECT_LE(ColumnsOf(line), std::max(1, width - 1)) << width << ": " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (width >= 30) {
            EXPECT_NE(line.find("1203/3234 counties"), std::string::npos) << width << ": " << line;
        }
    }
    const std::string wide = FormatProgressBar(tally, 200);
    for (const char* part : {"37%", "3 failed", "123456 layers", "123.0 GiB", "16.8 MiB/s", "3:28:31 left",
                             "Do\xC3\xB1"
                             "a Ana, New Mexico"})
        EXPECT_NE(wide.find(part), std::string::npos) << part << " in " << wide;
    // The rate goes before the time left.
    const std::string narrow = FormatProgressBar(tally, 70);
    // At width 70 the rate has been dropped while the time left remains.
    EXPECT_EQ(narrow.find("/s"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find(" left"), std::string::npos) << narrow;
}

TEST(ExportProgressTest, TheBarFillsWithTheShareDone) {
    TExportTally tally;
    tally.Counties = 4;
    for (const double fraction : {0.0, 0.25, 0.5, 1.0}) {
        tally.Fraction = fraction;
        const std::string line = FormatProgressBar(tally, 80);
        const auto open = line.find('['), close = line.find(']');
        ASSERT_NE(close, std::string::npos) << line;
        const std::string bar = line.substr(open + 1, close - open - 1);
        // The bar is filled with floor(fraction × bar width) '#' characters, and the percentage is
        // truncated the same way.
        EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), static_cast<long>(fraction * bar.size())) << line;
        EXPECT_NE(line.find(std::to_string(static_cast<int>(fraction * 100)) + "%"), std::string::npos) << line;
    }
}

class TExportProgressRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FillLayerCatalogue(); }

    // The lambdas capture this, so later changes to width and now reach the progress object at
    // every draw.
    TExportProgress::TOptions Options(TExportProgress::TStyle style) {
        TExportProgress::TOptions options;
        options.Style = style;
        options.Width = [this] { return width; };
        options.Now = [this] { return now; };
        options.RedrawInterval = 250ms;
        return options;
    }

    const TTigerLayerData kent{"10", "Delaware", "001", "Kent"};
    const TTigerLayerData sussex{"10", "Delaware", "005", "Sussex"};
    std::ostringstream out;
    TProgressClock::time_point now{};
    int width = 60;
};

// Not on a terminal: the line per layer of earlier versions, the failure as it
// happens, and the summary with the failed counties' codes to run again.
TEST_F(TExportProgressRun, LinesStyleKeepsALinePerLayer) {
    // Two counties of two layers each give the "/4" layer total in each line.
    TExportProgress progress(out, 2, 2, Options(TExportProgress::TStyle::Lines));
    progress.LayerStarted(kent, "CTYCU");
    progress.Written(5, 2048);
    progress.LayerStarted(kent, "META");
    progress.Written(1, 100);
    progress.CountyFinished(kent);
    progress.LayerStarted(sussex, "CTYCU");
    now += 65s;
    progress.CountyFailed(sussex, "The SHPDATA data of Sussex (10:005) is damaged");
    progress.Finish();
    // The summary counts two layers although three were started: the one in failed Sussex is left
    // out. 2048 + 100 bytes = 2148, which is 2.1 KiB.
    EXPECT_EQ(out.str(),
              "[1/4] Delaware (10) / Kent (001): Counties 2006\n"
              "[2/4] Delaware (10) / Kent (001): FGDC Compliant Metadata\n"
              "[3/4] Delaware (10) / Sussex (005): Counties 2006\n"
              "orvex-cli: 10:005 Sussex, Delaware: The SHPDATA data of Sussex (10:005) is damaged\n"
              "Summary: 1 of 2 counties exported, 2 layers, 6 files (2.1 KiB) written in 1:05, 1 error\n"
              "Failed counties (1): 10:005\n");
    EXPECT_EQ(progress.FailedCounties(), std::vector<std::string>{"10:005 Sussex, Delaware"});
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
}

// The lines a terminal shows after the output: each "\r" starts the line over.
std::vector<std::string> Redraws(const std::string& output) {
    std::vector<std::string> draws;
    std::size_t at = 0;
    // A draw runs from a '\r' to the next '\r' or '\n'. A failure line therefore shows up as a
    // draw starting with the clear-line escape.
    while ((at = output.find('\r', at)) != std::string::npos) {
        const auto end = output.find_first_of("\r\n", at + 1);
        draws.push_back(output.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end == std::string::npos ? output.size() : end;
    }
    return draws;
}

TEST_F(TExportProgressRun, BarStyleRedrawsOneLineAFewTimesASecond) {
    TExportProgress progress(out, 2, 2, Options(TExportProgress::TStyle::Bar));
    progress.LayerStarted(kent, "CTYCU");  // the first event draws at once
    for (int i = 0; i < 10; ++i) {
        // 200 ms after the first draw is still inside the 250 ms interval, so these ticks must not
        // redraw.
        now += 20ms;  // 200 ms of events, all within one interval
        progress.Written(1, 10);
        progress.Tick();
    }
    EXPECT_EQ(Redraws(out.str()).size(), 1u) << out.str();
    // This brings the total to 250 ms since the first draw, which is due for one more redraw.
    now += 50ms;
    progress.Tick();
    EXPECT_EQ(Redraws(out.str()).size(), 2u) << out.str();
    EXPECT_EQ(out.str().find('\n'), std::string::npos) << "the bar must stay on one line";
    EXPECT_NE(Redraws(out.str()).back().find("100 B"), std::string::npos) << out.str();

    // A failure is printed on a line of its own over the bar, and the bar comes back below it.
    width = 40;
    progress.CountyFinished(kent);
    progress.CountyFailed(sussex, "Cannot open database");
    const std::string text = out.str();
    const std::string failureLine = "\r\x1b[Korvex-cli: 10:005 Sussex, Delaware: Cannot open database\n";
    const auto failure = text.find(failureLine);
    ASSERT_NE(failure, std::string::npos) << text;
    // The next '\r' follows the failure line directly, so the bar is redrawn without waiting for
    // the interval.
    EXPECT_EQ(text.find('\r', failure + 1), failure + failureLine.size()) << "the bar is drawn again at once";

    progress.Finish();
    const auto draws = Redraws(out.str());
    for (const auto& draw : draws) {
        EXPECT_TRUE(draw.empty() || draw.ends_with("\x1b[K") || draw.starts_with("\x1b[Korvex-cli:")) << draw;
        // Only the text before the first escape is visible. For a failure draw this is empty.
        EXPECT_LE(ColumnsOf(draw.substr(0, draw.find('\x1b'))), 59) << draw;
    }
    // A failed county counts toward the "2/2" as well as in "1 failed".
    EXPECT_NE(draws.back().find("2/2 counties"), std::string::npos) << out.str();
    EXPECT_NE(draws.back().find("1 failed"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\x1b[K\nSummary: 1 of 2 counties exported, 1 layer, 10 files (100 B) written in "
                             "0:00, 1 error\nFailed counties (1): 10:005\n"),
              std::string::npos)
        << out.str();
}

// The share done counts the layers begun in counties under way, so the bar
// and the time left move within a long county.
TEST_F(TExportProgressRun, TheShareDoneCountsLayersOfCountiesUnderWay) {
    // Two counties of four layers make eight layers in all.
    TExportProgress progress(out, 2, 4, Options(TExportProgress::TStyle::Lines));
    EXPECT_DOUBLE_EQ(progress.Tally().Fraction, 0.0);
    progress.LayerStarted(kent, "CTYCU");
    progress.LayerStarted(sussex, "CTYCU");
    progress.LayerStarted(sussex, "LKA");
    EXPECT_DOUBLE_EQ(progress.Tally().Fraction, 3.0 / 8);
    progress.CountyFinished(kent);
    // A finished county counts its whole half, however few layers it began. Sussex's two begun
    // layers add 2/8.
    EXPECT_DOUBLE_EQ(progress.Tally().Fraction, 0.5 + 2.0 / 8);
    progress.CountyFailed(sussex, "x");
    // A failed county counts as done, so the share reaches 1.
    EXPECT_DOUBLE_EQ(progress.Tally().Fraction, 1.0);
    now += 3s;
    // Elapsed time comes from the injected clock, measured from construction.
    EXPECT_EQ(progress.Tally().Elapsed, 3s);
}

}  // namespace
}  // namespace Orvex
