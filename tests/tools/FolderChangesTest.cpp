#include <gtest/gtest.h>

#include "TTestSupport.h"
#include "tools/FolderChanges.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;

// What an export writes into a county's folder counts once; what it leaves
// alone (a finished set) and its hidden temporaries do not.
TEST(FolderChangesTest, CountsNewAndReplacedFilesOnce) {
    Orvex::Test::TTempDir dir;
    const fs::path folder = dir.Path() / "New Mexico" / "Dona Ana";
    TFolderChanges changes(folder);  // not there yet
    EXPECT_EQ(changes.TakeNew().Files, 0);

    Orvex::Test::WriteText(folder / "kept.shp", std::string(100, 'k'));
    TFolderChanges later(folder);  // kept.shp was there before: a finished set
    Orvex::Test::WriteText(folder / "set.shp", std::string(1000, 's'));
    Orvex::Test::WriteText(folder / "set.dbf", std::string(24, 'd'));
    Orvex::Test::WriteText(folder / ".orvex-1-1.shx", std::string(5000, 't'));
    fs::create_directory(folder / "sub");
    auto written = later.TakeNew();
    EXPECT_EQ(written.Files, 2);
    EXPECT_EQ(written.Bytes, 1024u);
    written = later.TakeNew();
    EXPECT_EQ(written.Files, 0) << "counted twice";

    // A table written anew under the same name and size (as the file
    // protocol does, by renaming a new file over it) counts again.
    Orvex::Test::WriteText(folder / "new.dbf", std::string(24, 'n'));
    fs::rename(folder / "new.dbf", folder / "set.dbf");
    written = later.TakeNew();
    EXPECT_EQ(written.Files, 1);
    EXPECT_EQ(written.Bytes, 24u);

    // The first watcher saw kept.shp missing too, so it counts it.
    EXPECT_EQ(changes.TakeNew().Files, 3);
}

}  // namespace
}  // namespace Orvex
