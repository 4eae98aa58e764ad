/*
 * Tests loading and saving the program's settings through a TSettingsKey store kept as a key file
 * in a temporary config home. The fixture resets the global settings to zero values, as in a fresh
 * process. Calling SetUp again inside a test models a new run against the same key file. Helpers
 * rewrite single value lines so that values are missing, of the wrong type or out of range. Then
 * LoadSettings, which returns messages for the user, is checked against the in-memory globals, and
 * SaveSettings against the stored values. ExpectedValueNames fixes the 157 names and their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TConfigHome.h"
#include "TFileSizeLimit.h"
#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/Settings.h"
#include "app/TOrvexError.h"
#include "app/TSettingsKey.h"

namespace Orvex {
namespace {

using Test::ColorDistance;

using Orvex::Test::ReadText;
using Orvex::Test::WriteText;

namespace fs = std::filesystem;
using Test::TConfigHome;
using Test::TFileSizeLimit;

// Every entry below root with the contents of its files, to see that nothing changed.
std::map<std::string, std::string> TreeContents(const fs::path& root) {
    // Directories map to "<directory>" and files to their text, so an added or removed entry of
    // either kind changes the map.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[entry.path().string()] = entry.is_regular_file() ? ReadText(entry.path()) : "<directory>";
    return tree;
}

// The 157 value names in their stored order.
std::vector<std::string> ExpectedValueNames() {
    // Eight leading names, two per layer for layers 0 to 72 (146), then three more make 157, the
    // count checked against SettingsValueCount.
    std::vector<std::string> names = {"DataDirPath",    "SFPrefix",       "SFYear",          "SFEdition",
                                      "SFUseStateFIPS", "SFUseStateName", "SFUseCountyFIPS", "SFUseLayerAbrev"};
    for (int n = 0; n <= 72; ++n) {
        names.push_back("L_" + std::to_string(n) + "_Show");
        names.push_back("L" + std::to_string(n) + "_Color");
    }
    names.insert(names.end(), {"SelectedFillColor", "SelectedLineColor", "SGPanelHeight"});
    return names;
}

// The integer settings in memory, by value name.
std::map<std::string, std::int64_t> IntegerSettingsInMemory() {
    // Flags widen to 0 or 1 and colours to their unsigned value, so one map comparison covers
    // every integer setting and names any value that differs.
    std::map<std::string, std::int64_t> values = {
        {"SFYear", SFYear},
        {"SFEdition", SFEdition},
        {"SFUseStateFIPS", SFUseStateFIPS},
        {"SFUseStateName", SFUseStateName},
        {"SFUseCountyFIPS", SFUseCountyFIPS},
        {"SFUseLayerAbrev", SFUseLayerAbrev},
        {"SelectedFillColor", SelectedFillColor},
        {"SelectedLineColor", SelectedLineColor},
        {"SGPanelHeight", SGPanelHeight},
    };
    for (int n = 0; n <= 72; ++n) {
        values["L_" + std::to_string(n) + "_Show"] = Layers[n].Show;
        values["L" + std::to_string(n) + "_Color"] = Layers[n].Color;
    }
    return values;
}

// A fresh process: catalogue filled, settings at their zero values.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The catalogue is filled first, and then each layer's Show and Color are zeroed, so every
        // test starts from the same memory whatever ran before.
        FillLayerCatalogue();
        for (auto& layer : Layers) {
            layer.Show = false;
            layer.Color = 0;
        }
        // DataDir is cleared too, so a test sees only the value that LoadSettings derives.
        ProgramDir.clear();
        DataDir.clear();
        SFPrefix.clear();
        SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = SFUseLayerAbrev = false;
        SelectedFillColor = SelectedLineColor = 0;
        SGPanelHeight = 0;
    }

    // Stores every setting with a value unlike its default.
    void StoreNonDefaultSettings() {
        ASSERT_TRUE(LoadSettings().empty());  // the key must exist, or saving would set the defaults
        // With this ProgramDir the saved DataDirPath becomes "/stored/Data/", the data directory
        // the later cases expect as stored.
        ProgramDir = "/stored/";
        SFPrefix = "STORED";
        SFYear = SFEdition = false;
        SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = SFUseLayerAbrev = true;
        for (int n = 0; n <= 72; ++n) {
            Layers[n].Show = n != 0;
            // Layer n gets 0x010000 + n, for example 0x010005 for layer 5, so a value read from
            // the wrong row would show.
            Layers[n].Color = 0x010000u + static_cast<TColor>(n);
        }
        SelectedFillColor = 0x111111;
        SelectedLineColor = 0x222222;
        SGPanelHeight = 321;
        SaveSettings();
        // The saved file must not hold the quoted default prefix any more, which confirms that the
        // stored prefix replaced it.
        ASSERT_EQ(ReadText(home.UIKeyFile()).find("\"TIGER\""), std::string::npos);
    }

    // Replaces the line of value name in the key file (removes it when line is empty).
    void ReplaceValueLine(const std::string& name, const std::string& line) {
        // A line matches when it starts with the quoted name followed by '='. The file is rebuilt
        // line by line, each ending in a newline.
        std::istringstream in(ReadText(home.UIKeyFile()));
        std::string text, current;
        bool found = false;
        while (std::getline(in, current)) {
            if (current.rfind("\"" + name + "\"=", 0) == 0) {
                found = true;
                if (line.empty()) continue;
                current = line;
            }
            text += current + "\n";
        }
        // An ASSERT in a void helper only returns from the helper; the calling test goes on.
        ASSERT_TRUE(found) << name;
        WriteText(home.UIKeyFile(), text);
    }

    [[nodiscard]] TSettingsRead<std::int32_t> StoredInteger(const std::string& name) const {
        // Reads straight from the store, apart from the globals; opening the key must succeed.
        TSettingsKey key(SettingsKeyPath);
        EXPECT_TRUE(key.Open(false));
        return key.ReadInteger(name);
    }
    [[nodiscard]] std::string StoredString(const std::string& name) const {
        TSettingsKey key(SettingsKeyPath);
        EXPECT_TRUE(key.Open(false));
        return key.ReadString(name).Value;
    }

    TConfigHome home;
};

TEST_F(SettingsTest, FirstStartStoresAndReadsTheDefaults) {
    // The fresh home has no key file, so this first start writes the defaults and reports nothing.
    EXPECT_TRUE(LoadSettings().empty());

    TSettingsKey key(SettingsKeyPath);
    ASSERT_TRUE(key.Open(false));
    // Values must be stored in exactly the fixed order.
    EXPECT_EQ(key.ValueNames(), ExpectedValueNames());
    EXPECT_EQ(key.ValueNames().size(), static_cast<std::size_t>(SettingsValueCount));
    EXPECT_EQ(key.ReadString("DataDirPath").Value, "Data/");
    EXPECT_EQ(key.ReadString("SFPrefix").Value, "TIGER");
    EXPECT_EQ(key.ReadInteger("L_0_Show").Value, 1);
    for (int n = 1; n <= 72; ++n) EXPECT_EQ(key.ReadInteger("L_" + std::to_string(n) + "_Show").Value, 0) << n;
    EXPECT_EQ(key.ReadInteger("L0_Color").Value, 0x008080);
    // Default colours repeat: layer 45 shares layer 1's colour, as DefaultLayerColor(45) must also
    // give in memory.
    EXPECT_EQ(key.ReadInteger("L45_Color").Value, key.ReadInteger("L1_Color").Value);
    EXPECT_EQ(key.ReadInteger("L72_Color").Value, 0xFF901E);
    EXPECT_EQ(key.ReadInteger("SelectedFillColor").Value, 0xFF00FF);
    EXPECT_EQ(key.ReadInteger("SelectedLineColor").Value, 0xFFFF00);
    EXPECT_EQ(key.ReadInteger("SGPanelHeight").Value, 0);

    // ... and read back into memory.
    EXPECT_EQ(DataDir, "Data/");
    EXPECT_EQ(SFPrefix, "TIGER");
    // SFYear and SFEdition default to true, the four use flags to false.
    EXPECT_TRUE(SFYear);
    EXPECT_TRUE(SFEdition);
    EXPECT_FALSE(SFUseStateFIPS || SFUseStateName || SFUseCountyFIPS || SFUseLayerAbrev);
    EXPECT_TRUE(Layers[0].Show);
    EXPECT_FALSE(Layers[1].Show);
    EXPECT_EQ(Layers[45].Color, DefaultLayerColor(1));
    EXPECT_EQ(SelectedFillColor, 0xFF00FFu);
    EXPECT_EQ(SelectedLineColor, 0xFFFF00u);
}

TEST_F(SettingsTest, DefaultPickColoursStandApartFromEveryDefaultLayerColour) {
    ASSERT_TRUE(LoadSettings().empty());
    // Clearly apart: yellow over the gold layers comes to 80.
    constexpr double Apart = 120;
    // Every one of the 73 default layer colours must lie at least Apart from both pick colours by
    // ColorDistance.
    for (int i = 0; i <= 72; ++i) {
        EXPECT_GE(ColorDistance(SelectedFillColor, DefaultLayerColor(i)), Apart) << "fill against layer " << i;
        EXPECT_GE(ColorDistance(SelectedLineColor, DefaultLayerColor(i)), Apart) << "line against layer " << i;
    }
}

TEST_F(SettingsTest, SaveWritesMemoryAndTheProgramsDataDirectory) {
    ASSERT_TRUE(LoadSettings().empty());
    ProgramDir = "/opt/orvex/";
    // The prefix contains quotes and a backslash, which must be stored and read back unchanged.
    SFPrefix = "My \"TIGER\" \\ files";
    SFYear = false;
    SFUseLayerAbrev = true;
    Layers[0].Show = false;
    Layers[72].Show = true;
    Layers[12].Color = 0x00ABCDEF;
    // A full 32-bit value must survive the round trip; colours are not masked on save.
    SelectedFillColor = 0xFFFFFFFF;
    SGPanelHeight = 240;
    DataDir = "/somewhere/else/";  // never written
    SaveSettings();

    // DataDirPath is saved as ProgramDir plus "Data/", whatever DataDir holds.
    EXPECT_EQ(StoredString("DataDirPath"), "/opt/orvex/Data/");
    EXPECT_EQ(StoredInteger("L_72_Show").Value, 1);

    // A new run reads back what the last one saved.
    const auto saved = IntegerSettingsInMemory();
    const std::string savedPrefix = SFPrefix;
    // SetUp followed by LoadSettings models a restart that reads back the saved file.
    SetUp();
    EXPECT_TRUE(LoadSettings().empty());
    EXPECT_EQ(IntegerSettingsInMemory(), saved);
    EXPECT_EQ(SFPrefix, savedPrefix);
    EXPECT_EQ(DataDir, "/opt/orvex/Data/");

    TSettingsKey key(SettingsKeyPath);
    ASSERT_TRUE(key.Open(false));
    EXPECT_EQ(key.ValueNames(), ExpectedValueNames());
}

TEST_F(SettingsTest, SaveWithoutAKeySetsTheDefaultsFirst) {
    SFPrefix = "junk";
    SFEdition = false;
    SFUseStateName = true;
    Layers[0].Show = false;
    Layers[30].Show = true;
    Layers[30].Color = 1;
    SGPanelHeight = 99;
    DataDir = "/kept/";
    // With no key file, saving first writes the defaults and resets memory to them, but DataDir
    // keeps its value. SetUp cleared ProgramDir, so the stored DataDirPath is just "Data/".
    SaveSettings();

    EXPECT_EQ(SFPrefix, "TIGER");
    EXPECT_TRUE(SFEdition);
    EXPECT_FALSE(SFUseStateName);
    EXPECT_TRUE(Layers[0].Show);
    EXPECT_FALSE(Layers[30].Show);
    EXPECT_EQ(Layers[30].Color, DefaultLayerColor(30));
    EXPECT_EQ(SGPanelHeight, 0);
    EXPECT_EQ(DataDir, "/kept/");
    EXPECT_EQ(StoredString("SFPrefix"), "TIGER");
    EXPECT_EQ(StoredString("DataDirPath"), "Data/");
}

TEST_F(SettingsTest, HandEditedDataDirPathServesOneRun) {
    ASSERT_TRUE(LoadSettings().empty());
    ReplaceValueLine("DataDirPath", "\"DataDirPath\"=\"/mnt/tiger/\"");

    SetUp();
    EXPECT_TRUE(LoadSettings().empty());
    // The hand-edited path is used for this run.
    EXPECT_EQ(DataDir, "/mnt/tiger/");

    ProgramDir = "/opt/orvex/";
    // The next save replaces the hand-edited path with ProgramDir plus "Data/".
    SaveSettings();
    EXPECT_EQ(StoredString("DataDirPath"), "/opt/orvex/Data/");
}

TEST_F(SettingsTest, AnyNonZeroIntegerReadsTrueAndIsWrittenBackAsOne) {
    ASSERT_TRUE(LoadSettings().empty());
    struct TCase {
        const char* Name;
        const char* Stored;
        const bool* Variable;
    };
    const TCase cases[] = {
        {"SFYear", "00000005", &SFYear},
        {"SFUseStateFIPS", "ffffffff", &SFUseStateFIPS},
        {"L_3_Show", "80000000", &Layers[3].Show},
        {"SFUseLayerAbrev", "00000000", &SFUseLayerAbrev},
    };
    // Each case rewrites its value as a dword of eight hex digits.
    for (const auto& c : cases) ReplaceValueLine(c.Name, "\"" + std::string(c.Name) + "\"=dword:" + c.Stored);

    SetUp();
    EXPECT_TRUE(LoadSettings().empty());
    // A flag is true unless the stored dword is zero, even when only the sign bit is set.
    for (const auto& c : cases) EXPECT_EQ(*c.Variable, std::string(c.Stored) != "00000000") << c.Name;

    SaveSettings();
    // The save writes each flag back as exactly 1 or 0.
    for (const auto& c : cases)
        EXPECT_EQ(StoredInteger(c.Name).Value, std::string(c.Stored) != "00000000" ? 1 : 0) << c.Name;
}

TEST_F(SettingsTest, UnusableValuesTakeTheirDefaultsAndAreReported) {
    struct TEdit {
        const char* Name;
        const char* Line;  // "" removes the value
    };
    struct TCase {
        std::vector<TEdit> Edits;
        std::vector<std::string> Messages;
        std::map<std::string, std::int64_t> Defaults;  // integer values that fall back
        std::string Prefix = "STORED";
        std::string DataDirectory = "/stored/Data/";
    };
    // A removed line gives "Failed to get data", a value of the wrong type (including a dword with
    // no digits) gives "Invalid data type". One failure reads "1 value ... its default is used",
    // several read "N values ... defaults are used", with the reasons in stored order, joined by
    // ", ". A missing string reads as empty without a message, and a missing or empty DataDirPath
    // silently becomes "/run/Data/".
    const TCase cases[] = {
        {{{"SFYear", ""}},
         {"1 value could not be read; its default is used (Failed to get data for 'SFYear')"},
         {{"SFYear", 1}}},
        {{{"SFUseStateFIPS", "\"SFUseStateFIPS\"=\"1\""}},
         {"1 value could not be read; its default is used (Invalid data type for 'SFUseStateFIPS')"},
         {{"SFUseStateFIPS", 0}}},
        {{{"L_0_Show", "\"L_0_Show\"=\"0\""}},
         {"1 value could not be read; its default is used (Invalid data type for 'L_0_Show')"},
         {{"L_0_Show", 1}}},
        {{{"L0_Color", ""}},
         {"1 value could not be read; its default is used (Failed to get data for 'L0_Color')"},
         {{"L0_Color", 0x008080}}},
        {{{"L45_Color", "\"L45_Color\"=hex:01,00,00,00"}},
         {"1 value could not be read; its default is used (Invalid data type for 'L45_Color')"},
         {{"L45_Color", 0x6BB7BD}}},
        {{{"SGPanelHeight", ""}},
         {"1 value could not be read; its default is used (Failed to get data for 'SGPanelHeight')"},
         {{"SGPanelHeight", 0}}},
        {{{"SFEdition", ""}, {"L72_Color", "\"L72_Color\"=dword:"}},
         {"2 values could not be read; defaults are used (Failed to get data for 'SFEdition', Invalid data type for "
          "'L72_Color')"},
         {{"SFEdition", 1}, {"L72_Color", 0xFF901E}}},
        // A missing string reads as the empty text and is no error; a mistyped one is.
        {{{"SFPrefix", ""}}, {}, {}, ""},
        {{{"SFPrefix", "\"SFPrefix\"=dword:00000001"}},
         {"1 value could not be read; its default is used (Invalid data type for 'SFPrefix')"},
         {},
         "TIGER"},
        // A missing or empty data directory is the program's own, as at the first start.
        {{{"DataDirPath", ""}}, {}, {}, "STORED", "/run/Data/"},
        {{{"DataDirPath", "\"DataDirPath\"=\"\""}}, {}, {}, "STORED", "/run/Data/"},
        {{{"DataDirPath", "\"DataDirPath\"=dword:00000001"}},
         {"1 value could not be read; its default is used (Invalid data type for 'DataDirPath')"},
         {},
         "STORED",
         "/run/Data/"},
    };
    for (const auto& c : cases) {
        SetUp();
        // Deleting the key file makes StoreNonDefaultSettings start from a first start, so every
        // case begins from the same stored file.
        fs::remove(home.UIKeyFile());
        StoreNonDefaultSettings();
        const auto stored = IntegerSettingsInMemory();
        for (const auto& edit : c.Edits) ReplaceValueLine(edit.Name, edit.Line);

        SetUp();
        // With this ProgramDir, a fallback to the program's own data directory shows as
        // "/run/Data/".
        ProgramDir = "/run/";
        const std::string label = c.Edits.front().Name;
        EXPECT_EQ(LoadSettings(), c.Messages) << label;
        // The broken values take their defaults; every other value, before
        // and after them, is read as stored.
        auto expected = stored;
        // The expected memory is the stored values with only the listed names replaced by their
        // defaults.
        for (const auto& [name, value] : c.Defaults) expected[name] = value;
        EXPECT_EQ(IntegerSettingsInMemory(), expected) << label;
        EXPECT_EQ(SFPrefix, c.Prefix) << label;
        EXPECT_EQ(DataDir, c.DataDirectory) << label;
    }
}

TEST_F(SettingsTest, OutOfRangeValuesTakeTheirDefaultsAndAreReported) {
    struct TCase {
        const char* Name;
        const char* Stored;  // dword digits
        std::int64_t Expected;
        bool Reported;
    };
    const TCase cases[] = {
        // The window computes with the grid height: it must leave room in an int.
        {"SGPanelHeight", "7fffffff", 0, true},
        {"SGPanelHeight", "7fffffec", 0, true},
        {"SGPanelHeight", "00008000", 0, true},
        {"SGPanelHeight", "80000000", 0, true},
        {"SGPanelHeight", "ffffffff", 0, true},
        {"SGPanelHeight", "00007fff", 32767, false},
        {"SGPanelHeight", "00000000", 0, false},
        // Colours use their low 24 bits only, flags only zero or not: any value will do.
        {"L5_Color", "ffffffff", 0xFFFFFFFF, false},
        {"SelectedFillColor", "80000000", 0x80000000, false},
        {"SFYear", "7fffffff", 1, false},
    };
    for (const auto& c : cases) {
        SetUp();
        fs::remove(home.UIKeyFile());
        StoreNonDefaultSettings();
        ReplaceValueLine(c.Name, "\"" + std::string(c.Name) + "\"=dword:" + c.Stored);

        SetUp();
        // The label names the value and the stored digits, so a failure shows which case it was.
        const std::string label = std::string(c.Name) + "=" + c.Stored;
        const std::vector<std::string> expected =
            c.Reported ? std::vector<std::string>{"1 value could not be read; its default is used (Value out of range "
                                                  "for '" +
                                                  std::string(c.Name) + "')"}
                       : std::vector<std::string>{};
        EXPECT_EQ(LoadSettings(), expected) << label;
        // The prefix check below shows that one bad value leaves the other values as stored.
        EXPECT_EQ(IntegerSettingsInMemory().at(c.Name), c.Expected) << label;
        EXPECT_EQ(SFPrefix, "STORED") << label;
    }
}

TEST_F(SettingsTest, EmptyOrDamagedFileGivesOneMessage) {
    ASSERT_TRUE(LoadSettings().empty());
    // The cut ends five characters into the quoted L_20_Show name, so the file stops inside that
    // line.
    const std::string valid = ReadText(home.UIKeyFile());
    // Up to L_20_Show: DataDirPath, SFPrefix, six flags and rows 0 to 19 are left.
    const std::string cut = valid.substr(0, valid.find("\"L_20_Show\"") + 5);
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Message;
        bool RowsReadAsStored;  // the values before the cut keep their stored contents
    };
    // The two strings read as empty without a message, so a file with nothing readable reports the
    // 155 integers. The cut keeps six flags and rows 0 to 19, which is 46 integers, so 155 − 46 =
    // 109 are reported.
    const TCase cases[] = {
        {"empty file", "", "155 values could not be read; defaults are used", false},
        {"binary junk", std::string("\x00\xFF\x13\x37\n\"\x01", 7) + std::string(3000, '\xE9'),
         "155 values could not be read; defaults are used", false},
        {"another key",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n" +
             valid.substr(valid.find('"')),
         "155 values could not be read; defaults are used", false},
        {"cut inside a line", cut, "109 values could not be read; defaults are used", true},
    };
    for (const auto& c : cases) {
        SetUp();
        // Each case restores the valid file. The edits keep every line's length, so cutting the
        // edited file at the length of c.Text still ends inside the L_20_Show line. Layer 3 lies
        // in the kept part and layer 50 in the lost part.
        WriteText(home.UIKeyFile(), valid);
        // Non-default values in the stored part, to see them read.
        ReplaceValueLine("L_3_Show", "\"L_3_Show\"=dword:00000001");
        ReplaceValueLine("L3_Color", "\"L3_Color\"=dword:00123456");
        ReplaceValueLine("L50_Color", "\"L50_Color\"=dword:00654321");
        const std::string text = c.RowsReadAsStored ? ReadText(home.UIKeyFile()).substr(0, c.Text.size()) : c.Text;
        WriteText(home.UIKeyFile(), text);

        SetUp();
        ProgramDir = "/run/";
        EXPECT_EQ(LoadSettings(), std::vector<std::string>{c.Message}) << c.Name;
        // When nothing is read, the missing DataDirPath falls back to "/run/Data/". In the cut
        // case the "Data/" stored at the first start is read.
        EXPECT_EQ(DataDir, c.RowsReadAsStored ? "Data/" : "/run/Data/") << c.Name;  // as stored at the first start
        EXPECT_TRUE(SFYear && SFEdition) << c.Name;
        EXPECT_EQ(Layers[3].Show, c.RowsReadAsStored) << c.Name;
        EXPECT_EQ(Layers[3].Color, c.RowsReadAsStored ? 0x123456u : DefaultLayerColor(3)) << c.Name;
        // Layer 50 lies past the cut, or in a file read as nothing, so it always takes its default
        // colour.
        EXPECT_EQ(Layers[50].Color, DefaultLayerColor(50)) << c.Name;
        EXPECT_EQ(SelectedLineColor, 0xFFFF00u) << c.Name;
        EXPECT_EQ(SGPanelHeight, 0) << c.Name;
    }
}

TEST_F(SettingsTest, StoreThatCannotBeOpenedResetsTheLayersOnly) {
    struct TCase {
        const char* Name;
        std::function<void(const TConfigHome&)> Block;
        bool KeyAbsent;  // then the defaults are set in memory before the fallback
    };
    const TCase cases[] = {
        {"key file is a directory", [](const TConfigHome& home) { fs::create_directories(home.UIKeyFile() / "sub"); },
         false},
        {"Brellon is a file",
         [](const TConfigHome& home) {
             // A regular file sits where a directory on the key path is needed, so the key cannot
             // be found or created, and the defaults are set first.
             fs::create_directories(home.Path() / "Software");
             WriteText(home.Path() / "Software/Brellon", "a file");
         },
         true},
    };
    for (const auto& c : cases) {
        // Each case gets its own config home, which its Block function blocks before the fixture
        // resets memory.
        TConfigHome blocked;
        c.Block(blocked);
        SetUp();
        SFPrefix = "BEFORE";
        for (int n = 0; n <= 72; ++n) {
            Layers[n].Show = true;
            Layers[n].Color = 0xABCDEF;
        }

        // An unusable store gives no message. Rows 0 to 60 are reset as ResetLayerSettings does,
        // while rows 61 to 72 keep their values or take their defaults, depending on whether the
        // defaults were set first.
        EXPECT_TRUE(LoadSettings().empty()) << c.Name;
        EXPECT_EQ(SFPrefix, c.KeyAbsent ? "TIGER" : "BEFORE") << c.Name;
        for (int n = 0; n <= 60; ++n) {
            EXPECT_FALSE(Layers[n].Show) << c.Name << " row " << n;
            EXPECT_LT(Layers[n].Color, 10000u) << c.Name << " row " << n;
        }
        for (int n = 61; n <= 72; ++n) {
            EXPECT_EQ(Layers[n].Show, !c.KeyAbsent) << c.Name << " row " << n;
            EXPECT_EQ(Layers[n].Color, c.KeyAbsent ? DefaultLayerColor(n) : 0xABCDEFu) << c.Name << " row " << n;
        }

        // Saving writes nothing and reports nothing.
        const auto before = TreeContents(blocked.Path());
        // Saving must neither throw nor change any file or directory under the blocked home.
        EXPECT_NO_THROW(SaveSettings()) << c.Name;
        EXPECT_EQ(TreeContents(blocked.Path()), before) << c.Name;
    }
}

TEST_F(SettingsTest, ResetLayerSettingsDrawsFromTheLibraryGenerator) {
    for (int n = 0; n <= 72; ++n) {
        Layers[n].Show = true;
        Layers[n].Color = 0xABCDEF;
    }
    // Seeding with 7 twice makes std::rand repeat the same sequence, so the 61 draws below predict
    // the colours for rows 0 to 60, in row order, each reduced modulo 10000.
    std::srand(7);
    std::vector<TColor> expected;
    for (int n = 0; n <= 60; ++n) expected.push_back(static_cast<TColor>(std::rand() % 10000));
    std::srand(7);
    ResetLayerSettings();
    for (int n = 0; n <= 60; ++n) {
        EXPECT_FALSE(Layers[n].Show) << n;
        EXPECT_EQ(Layers[n].Color, expected[n]) << n;
    }
    // Rows 61 to 72 must keep both their Show flag and their colour.
    for (int n = 61; n <= 72; ++n) EXPECT_TRUE(Layers[n].Show && Layers[n].Color == 0xABCDEF) << n;
}

TEST_F(SettingsTest, FirstStartThatCannotWriteReportsItAndGoesOnWithDefaults) {
    std::vector<std::string> messages;
    {
        // Within this scope, writes are capped at 512 bytes, so the first-start save of 157 values
        // fails.
        const TFileSizeLimit limit(512);  // too small for 157 values
        messages = LoadSettings();
    }
    ASSERT_EQ(messages.size(), 1u);
    // The single message must begin with the failure text and the key file's path.
    EXPECT_EQ(messages[0].rfind("Failed to save settings to '" + home.UIKeyFile().string() + "'", 0), 0u)
        << messages[0];
    // The failed save leaves no partial key file behind.
    EXPECT_FALSE(fs::exists(home.UIKeyFile()));
    EXPECT_EQ(SFPrefix, "TIGER");
    EXPECT_TRUE(SFYear);
    EXPECT_FALSE(Layers[0].Show);  // the layer rows fall back as for any store that cannot be opened
    EXPECT_EQ(SelectedFillColor, 0xFF00FFu);
}

}  // namespace
}  // namespace Orvex
