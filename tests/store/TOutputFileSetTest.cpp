#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "TTestSupport.h"
#include "store/TOutputFileSet.h"

namespace Orvex {
namespace {

using Orvex::Test::ReadText;
using Orvex::Test::WriteText;

namespace fs = std::filesystem;

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Two writers build the same set; the one that finishes second finds the
// first one's .shp and keeps it: nothing of the two is mixed, and once the
// writers are done no temporary is left.
TEST(TOutputFileSetTest, AWriterThatFinishesSecondKeepsTheFirstSetAndLeavesNoTemporary) {
    Orvex::Test::TTempDir dir;
    const fs::path base = dir.Path() / "layer";
    {
        TOutputFileSet first(base, ".shp");
        TOutputFileSet second(base, ".shp");
        for (auto* set : {&first, &second}) {
            const std::string text = set == &first ? "first" : "second";
            set->WriteText(".dbf", text);
            set->WriteText(".shp", text);
        }
        (void)second.Member(".dbz", TOutputFileSet::TRole::Scratch);
        EXPECT_TRUE(second.Commit(TOutputFileSet::TExisting::Keep));
        EXPECT_FALSE(first.Commit(TOutputFileSet::TExisting::Keep));
    }
    EXPECT_EQ(ReadText(dir.Path() / "layer.shp"), "second");
    EXPECT_EQ(ReadText(dir.Path() / "layer.dbf"), "second");
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"layer.dbf", "layer.shp"}));
}

// A writer's failure names the final file: the member's own, or for a
// decoded stream the marker's.
TEST(TOutputFileSetTest, FailuresOfTheWriterNameTheFinalFiles) {
    Orvex::Test::TTempDir dir;
    TOutputFileSet set(dir.Path() / "layer", ".shp");
    const fs::path shx = set.Member(".shx");
    const fs::path shz = set.Member(".shz", TOutputFileSet::TRole::Scratch);
    const auto errorOf = [&](const fs::path& file) {
        try {
            set.Write([&] { throw TOrvexError("Cannot write file " + file.string() + ": No space left on device"); });
        } catch (const TOrvexError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(errorOf(shx), "Cannot write file " + (dir.Path() / "layer.shx").string() + ": No space left on device");
    EXPECT_EQ(errorOf(shz), "Cannot write file " + (dir.Path() / "layer.shp").string() + ": No space left on device");
}

}  // namespace
}  // namespace Orvex
