/*
 * Tests TSettingsKey, which keeps a settings key as a text file in the registry export format
 * under the user's configuration root. Each test that touches disk holds a TConfigHome, so
 * XDG_CONFIG_HOME points at a temporary directory while it runs. After Open, writes are held in
 * memory and reach disk only at Close; a Close that fails leaves the old file as it was. The cases
 * cover where the file lies, the exact text written, round trips of awkward strings and numbers,
 * lenient reading of hand-edited files, keeping unparsed lines on rewrite, failed opens, read-only
 * opening, symbolic links and a save that fails on a full disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TConfigHome.h"
#include "TFileSizeLimit.h"
#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "app/TSettingsKey.h"

namespace Orvex {
namespace {

using Orvex::Test::ReadText;
using Orvex::Test::WriteText;

namespace fs = std::filesystem;
using Test::TConfigHome;
using Test::TFileSizeLimit;

// A key path in slash form; its file is this path plus ".reg" under the config root.
constexpr const char* UIKey = "Software/Brellon/TIGERLines/UI";

// Names of the entries directly in directory, in iteration order. Callers compare against a single
// name, so the order does not matter.
std::vector<std::string> FilesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

// Restores an environment variable when the test ends.
class TEnvironmentGuard {
public:
    // Records whether the variable was set separately from its value, so that a variable set to an
    // empty string is restored as set rather than removed.
    explicit TEnvironmentGuard(const char* name) : name(name) {
        if (const char* value = std::getenv(name)) previous = value;
        hadValue = std::getenv(name) != nullptr;
    }
    ~TEnvironmentGuard() {
        if (hadValue)
            ::setenv(name, previous.c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::string previous;
    bool hadValue = false;
};

// HOME is fixed so that the fallback path is known. XDG_CONFIG_HOME is used only when it is set,
// non-empty and absolute; otherwise the root is $HOME/.config. A key path with backslashes and a
// leading separator gives the same layout as a slash path.
TEST(TSettingsKeyTest, FileLiesUnderTheConfigRoot) {
    TEnvironmentGuard configGuard("XDG_CONFIG_HOME");
    TEnvironmentGuard homeGuard("HOME");
    ::setenv("HOME", "/home/someone", 1);
    struct TCase {
        const char* Config;  // nullptr: unset
        const char* KeyPath;
        const char* Expected;
    };
    const TCase cases[] = {
        {"/tmp/cfg", UIKey, "/tmp/cfg/Software/Brellon/TIGERLines/UI.reg"},
        {"/tmp/cfg", "\\Software\\Brellon\\TIGERLines\\Database", "/tmp/cfg/Software/Brellon/TIGERLines/Database.reg"},
        {nullptr, UIKey, "/home/someone/.config/Software/Brellon/TIGERLines/UI.reg"},
        {"", UIKey, "/home/someone/.config/Software/Brellon/TIGERLines/UI.reg"},
        {"relative/cfg", UIKey, "/home/someone/.config/Software/Brellon/TIGERLines/UI.reg"},
    };
    for (const auto& c : cases) {
        if (c.Config)
            ::setenv("XDG_CONFIG_HOME", c.Config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(TSettingsKey(c.KeyPath).FilePath(), fs::path(c.Expected)) << (c.Config ? c.Config : "(unset)");
    }
}

TEST(TSettingsKeyTest, RejectsEmptyAndClimbingKeyPaths) {
    // An empty path, a bare separator, or a '.' or '..' component makes the constructor throw
    // TOrvexError.
    for (const char* path : {"", "/", "Software/../UI", "./UI"}) EXPECT_THROW(TSettingsKey{path}, TOrvexError) << path;
}

TEST(TSettingsKeyTest, WritesTheRegistryExportForm) {
    TConfigHome home;
    TSettingsKey key(UIKey);
    EXPECT_FALSE(key.Exists());
    ASSERT_TRUE(key.Open(true));
    // Nothing is on disk until the key is closed.
    EXPECT_FALSE(key.Exists());
    key.WriteString("DataDirPath", "C:\\Orvex\\Data\\");
    key.WriteString("SFPrefix", "say \"hi\"");
    // Integers are written as eight lower-case hex digits of their 32-bit pattern, so -1 becomes
    // ffffffff and 0x00FFFF becomes 0000ffff.
    key.WriteInteger("SFYear", 1);
    key.WriteInteger("SelectedFillColor", 0x00FFFF);
    key.WriteInteger("SGPanelHeight", -1);
    key.Close();

    // The header and a blank line come first, then the section line, then the values in the order
    // they were written. Backslash and double quote in strings are escaped with a backslash.
    EXPECT_EQ(ReadText(home.UIKeyFile()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Brellon\\TIGERLines\\UI]\n"
              "\"DataDirPath\"=\"C:\\\\Orvex\\\\Data\\\\\"\n"
              "\"SFPrefix\"=\"say \\\"hi\\\"\"\n"
              "\"SFYear\"=dword:00000001\n"
              "\"SelectedFillColor\"=dword:0000ffff\n"
              "\"SGPanelHeight\"=dword:ffffffff\n");
}

TEST(TSettingsKeyTest, StringsAndIntegersSurviveARoundTrip) {
    TConfigHome home;
    const std::vector<std::string> texts = {
        "",
        "plain",
        "C:\\Data\\",
        "\\\\server\\\"share\"",
        "ends with a backslash\\",
        "\"",
        // A line break must not let a value add lines of its own to the file.
        "two\nlines\r\n\"SFYear\"=dword:00000000",
        "\\n is not a line break",
        "caf\xC3\xA9 \t tab",
    };
    // INT32_MIN and INT32_MAX check that the hex form round-trips the sign and the full width.
    const std::vector<std::int32_t> numbers = {0, 1, 5, -1, INT32_MAX, INT32_MIN, 0x6BB7BD};
    {
        TSettingsKey key(UIKey);
        ASSERT_TRUE(key.Open(true));
        // The name itself holds a quote and a backslash, so value names must be escaped the same
        // way as values for the read-back to find them.
        for (std::size_t i = 0; i < texts.size(); ++i) key.WriteString("S\"\\" + std::to_string(i), texts[i]);
        for (std::size_t i = 0; i < numbers.size(); ++i) key.WriteInteger("N" + std::to_string(i), numbers[i]);
        key.Close();
    }
    TSettingsKey key(UIKey);
    ASSERT_TRUE(key.Open(false));
    // Each name is listed once: 9 strings plus 7 numbers give 16.
    EXPECT_EQ(key.ValueNames().size(), texts.size() + numbers.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto read = key.ReadString("S\"\\" + std::to_string(i));
        EXPECT_EQ(read.Status, TSettingsStatus::Found) << i;
        EXPECT_EQ(read.Value, texts[i]) << i;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto read = key.ReadInteger("N" + std::to_string(i));
        EXPECT_EQ(read.Status, TSettingsStatus::Found) << i;
        EXPECT_EQ(read.Value, numbers[i]) << i;
    }
    // The "SFYear" line inside one of the string values did not become a value of its own.
    EXPECT_EQ(key.ReadInteger("SFYear").Status, TSettingsStatus::Absent);
}

// A file as a person might leave it after editing it by hand.
const char* const HandEditedFile =
    "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
    "\"Foreign\"=\"not ours\"\r\n"
    "[hkey_current_user\\software\\brellon\\tigerlines\\ui]\r\n"
    "\"DataDirPath\"=\"/srv/tiger/Data/\"\r\n"
    "\r\n"
    "garbage line\r\n"
    "\"SFYear\"=dword:5\r\n"
    "\"Upper\"=DWORD:0000FFFF\r\n"
    "  \"Spaced\" = \"x\"  \r\n"
    "\"Binary\"=hex:01,02\r\n"
    "\"TooLong\"=dword:123456789\r\n"
    "\"BadDigits\"=dword:00zz\r\n"
    "\"Unterminated\"=\"abc\r\n"
    "\"Dup\"=\"first\"\r\n"
    "\"Dup\"=\"second\"\r\n"
    "@=\"default value\"\r\n"
    "\"LoneBackslash\"=\"C:\\Data\"\r\n"
    "\"NoNewlineAtEnd\"=dword:00000002";

// The reader skips a byte-order mark, CRLF endings, comment and junk lines, and sections for other
// keys. It matches the key section and the value names without regard to case, trims spaces around
// the name and the value, and keeps the last of duplicate names.
TEST(TSettingsKeyTest, ReadsAHandEditedFile) {
    TConfigHome home;
    WriteText(home.UIKeyFile(), HandEditedFile);
    TSettingsKey key(UIKey);
    ASSERT_TRUE(key.Exists());
    ASSERT_TRUE(key.Open(false));

    struct TCase {
        const char* Name;
        bool AsInteger;
        TSettingsStatus Status;
        std::string Text;
        std::int32_t Number;
    };
    using enum TSettingsStatus;
    // WrongType covers both a value of the other kind and a malformed one: a dword with more than
    // eight digits or with non-hex digits, hex data, and an unterminated string. "dword:5" with
    // fewer than eight digits is still read as 5, and a lone backslash before a letter is kept as
    // written.
    const TCase cases[] = {
        {"DataDirPath", false, Found, "/srv/tiger/Data/", 0},
        {"DataDirPath", true, WrongType, "", 0},
        {"SFYear", true, Found, "", 5},
        {"sfyear", true, Found, "", 5},
        {"SFYear", false, WrongType, "", 0},
        {"Upper", true, Found, "", 0xFFFF},
        {"Spaced", false, Found, "x", 0},
        {"Binary", true, WrongType, "", 0},
        {"Binary", false, WrongType, "", 0},
        {"TooLong", true, WrongType, "", 0},
        {"BadDigits", true, WrongType, "", 0},
        {"Unterminated", false, WrongType, "", 0},
        {"Dup", false, Found, "second", 0},
        {"LoneBackslash", false, Found, "C:\\Data", 0},
        {"NoNewlineAtEnd", true, Found, "", 2},
        {"Foreign", false, Absent, "", 0},
        {"Missing", true, Absent, "", 0},
    };
    for (const auto& c : cases) {
        if (c.AsInteger) {
            const auto read = key.ReadInteger(c.Name);
            EXPECT_EQ(read.Status, c.Status) << c.Name;
            EXPECT_EQ(read.Value, c.Number) << c.Name;
        } else {
            const auto read = key.ReadString(c.Name);
            EXPECT_EQ(read.Status, c.Status) << c.Name;
            EXPECT_EQ(read.Value, c.Text) << c.Name;
        }
    }

    // Reading alone leaves the file exactly as it was.
    key.Close();
    EXPECT_EQ(ReadText(home.UIKeyFile()), HandEditedFile);
}

// A write whose name matches an existing one without regard to case replaces it in place under the
// new spelling, and a new name is appended. Lines the reader could not parse are written back as
// they were, parsed values come back in normal form (SFYear padded to eight digits), lines now end
// in LF, and other keys' sections and junk lines are dropped.
TEST(TSettingsKeyTest, RewriteKeepsOrderAndValuesOfOtherTypes) {
    TConfigHome home;
    WriteText(home.UIKeyFile(), HandEditedFile);
    {
        TSettingsKey key(UIKey);
        ASSERT_TRUE(key.Open(false));
        key.WriteString("DUP", "third");  // replaces "Dup" in its place
        key.WriteInteger("New", 1);       // appended
        key.Close();
    }
    const std::string text = ReadText(home.UIKeyFile());
    EXPECT_NE(text.find("\"Binary\"=hex:01,02\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Unterminated\"=\"abc\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SFYear\"=dword:00000005\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Foreign"), std::string::npos) << text;
    EXPECT_EQ(text.find("garbage"), std::string::npos) << text;

    TSettingsKey key(UIKey);
    ASSERT_TRUE(key.Open(false));
    // Both Dup lines have collapsed into the single DUP entry, and the malformed values keep their
    // places in the list.
    const std::vector<std::string> expected = {"DataDirPath", "SFYear",        "Upper",          "Spaced",
                                               "Binary",      "TooLong",       "BadDigits",      "Unterminated",
                                               "DUP",         "LoneBackslash", "NoNewlineAtEnd", "New"};
    EXPECT_EQ(key.ValueNames(), expected);
    EXPECT_EQ(key.ReadString("Dup").Value, "third");
    // TooLong was carried over as text and still reads as WrongType.
    EXPECT_EQ(key.ReadInteger("TooLong").Status, TSettingsStatus::WrongType);
}

// Exists reports any entry at the key path, even a directory. Open fails when that path is a
// directory or when a parent is a regular file, and Open(true) creates a missing file along with
// its directories. A key that failed to open reads every value as Absent and throws on any write.
TEST(TSettingsKeyTest, OpenNeedsAKeyThatCanBeReadAndReplaced) {
    struct TCase {
        const char* Name;
        void (*Prepare)(const TConfigHome&);
        bool Exists;
        bool OpenExisting;
        bool OpenCreating;
    };
    const TCase cases[] = {
        {"missing", [](const TConfigHome&) {}, false, false, true},
        {"key file is a directory", [](const TConfigHome& home) { fs::create_directories(home.UIKeyFile()); }, true,
         false, false},
        {"a directory on the way is a file",
         [](const TConfigHome& home) {
             fs::create_directories(home.Path() / "Software");
             WriteText(home.Path() / "Software/Brellon", "not a directory");
         },
         false, false, false},
    };
    for (const auto& c : cases) {
        TConfigHome home;
        c.Prepare(home);
        TSettingsKey key(UIKey);
        EXPECT_EQ(key.Exists(), c.Exists) << c.Name;
        EXPECT_EQ(key.Open(false), c.OpenExisting) << c.Name;
        EXPECT_EQ(key.Open(true), c.OpenCreating) << c.Name;
        EXPECT_EQ(key.IsOpen(), c.OpenCreating) << c.Name;
        if (!key.IsOpen()) {
            EXPECT_EQ(key.ReadString("SFPrefix").Status, TSettingsStatus::Absent) << c.Name;
            EXPECT_THROW(key.WriteString("SFPrefix", "x"), TOrvexError) << c.Name;
        }
    }
}

// OpenForReading fails on a missing file and on a directory, and it rejects every write. Close
// after it leaves the file byte for byte as it was, with no other file beside it.
TEST(TSettingsKeyTest, KeyOpenedForReadingIsNeverWritten) {
    TConfigHome home;
    TSettingsKey missing(UIKey);
    EXPECT_FALSE(missing.OpenForReading());
    fs::create_directories(home.UIKeyFile());
    EXPECT_FALSE(missing.OpenForReading());  // a directory
    fs::remove(home.UIKeyFile());

    WriteText(home.UIKeyFile(), HandEditedFile);
    TSettingsKey key(UIKey);
    ASSERT_TRUE(key.OpenForReading());
    EXPECT_EQ(key.ReadString("DataDirPath").Value, "/srv/tiger/Data/");
    EXPECT_THROW(key.WriteString("SFPrefix", "x"), TOrvexError);
    EXPECT_THROW(key.WriteInteger("SFYear", 0), TOrvexError);
    key.Close();
    EXPECT_EQ(ReadText(home.UIKeyFile()), HandEditedFile);
    EXPECT_EQ(FilesIn(home.UIKeyFile().parent_path()), std::vector<std::string>{"UI.reg"});
}

// Opening with creation and closing at once writes only the header, a blank line and the section
// line.
TEST(TSettingsKeyTest, CreatingWritesAnEmptyKeyAndTheDirectories) {
    TConfigHome home;
    {
        TSettingsKey key(UIKey);
        ASSERT_TRUE(key.Open(true));
        key.Close();
    }
    EXPECT_EQ(ReadText(home.UIKeyFile()),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brellon\\TIGERLines\\UI]\n");
}

// Saving writes through the link to its target and leaves the link in place instead of swapping in
// a regular file.
TEST(TSettingsKeyTest, SavingThroughASymbolicLinkUpdatesItsTarget) {
    TConfigHome home;
    const fs::path target = home.Path() / "dotfiles/UI.reg";
    WriteText(target, "");
    fs::create_directories(home.UIKeyFile().parent_path());
    fs::create_symlink(target, home.UIKeyFile());
    {
        TSettingsKey key(UIKey);
        ASSERT_TRUE(key.Open(false));
        key.WriteString("SFPrefix", "LINKED");
        key.Close();
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home.UIKeyFile())));
    EXPECT_NE(ReadText(target).find("\"SFPrefix\"=\"LINKED\""), std::string::npos);
}

// The 64 KiB value cannot fit under the 4096-byte file size cap, so Close throws. The key still
// ends up closed, and the old file keeps its content.
TEST(TSettingsKeyTest, FailedSaveLeavesThePreviousFileWhole) {
    TConfigHome home;
    const std::string previous =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brellon\\TIGERLines\\UI]\n"
        "\"SFPrefix\"=\"OLD\"\n";
    WriteText(home.UIKeyFile(), previous);

    TSettingsKey key(UIKey);
    ASSERT_TRUE(key.Open(false));
    key.WriteString("SFPrefix", std::string(64 * 1024, 'x'));
    {
        const TFileSizeLimit limit(4096);  // the new file cannot be written out
        try {
            key.Close();
            ADD_FAILURE() << "Close reported success";
        } catch (const TOrvexError& error) {
            // rfind from position 0 is a prefix test: it returns 0 only when the message begins
            // with the given text, which names the key file's path.
            EXPECT_EQ(
                std::string(error.what()).rfind("Failed to save settings to '" + home.UIKeyFile().string() + "': ", 0),
                0u)
                << error.what();
        }
    }
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(ReadText(home.UIKeyFile()), previous);
    // No temporary file is left behind.
    EXPECT_EQ(FilesIn(home.UIKeyFile().parent_path()), std::vector<std::string>{"UI.reg"});
}

}  // namespace
}  // namespace Orvex
