// Feeds arbitrary bytes to the settings store as the user's settings file,
// which is outside input: edited by hand, cut short, left by another version.
// Loading must leave every setting within the range the program computes
// with and give at most one message; what it loaded must survive a save and
// load again unchanged and without a message; and the save must keep every
// value of the file that is not a setting, in its place, as it was read.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/C_Global.h"
#include "app/LayerCatalogue.h"
#include "app/Settings.h"
#include "app/TSettingsKey.h"

namespace {

namespace fs = std::filesystem;

// Points the settings root at a directory of the run's own, on the memory file
// system where there is one (every input is written and saved there), removed at exit.
void UseOwnConfigRoot() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / "orvex-settings-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    ::setenv("XDG_CONFIG_HOME", name.c_str(), 1);
    static fs::path root = name;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    });
}

// The settings in memory as a fresh process has them.
void ClearSettings() {
    using namespace Orvex;
    ProgramDir.clear();
    DataDir.clear();
    SFPrefix.clear();
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = SFUseLayerAbrev = false;
    for (auto& layer : Layers) {
        layer.Show = false;
        layer.Color = 0;
    }
    SelectedFillColor = SelectedLineColor = 0;
    SGPanelHeight = 0;
}

// Every setting but DataDir (which a save replaces by the program's own), as text.
std::string SettingsInMemory() {
    using namespace Orvex;
    std::string text = SFPrefix + '\n';
    for (const bool flag : {SFYear, SFEdition, SFUseStateFIPS, SFUseStateName, SFUseCountyFIPS, SFUseLayerAbrev})
        text += flag ? '1' : '0';
    for (int n = 0; n <= 72; ++n) text += std::to_string(Layers[n].Show) + ":" + std::to_string(Layers[n].Color) + ",";
    return text + std::to_string(SelectedFillColor) + "," + std::to_string(SelectedLineColor) + "," +
           std::to_string(SGPanelHeight);
}

struct TStoredValue {
    std::string Name;
    std::string Content;  // type and contents as read
    bool operator==(const TStoredValue&) const = default;
};

// Every value of the key, in stored order.
std::vector<TStoredValue> KeyContents() {
    Orvex::TSettingsKey key(Orvex::SettingsKeyPath);
    if (!key.OpenForReading()) std::abort();
    std::vector<TStoredValue> contents;
    for (const auto& name : key.ValueNames()) {
        const auto text = key.ReadString(name);
        const auto number = key.ReadInteger(name);
        if (text.Found())
            contents.push_back({name, "string " + text.Value});
        else if (number.Found())
            contents.push_back({name, "integer " + std::to_string(number.Value)});
        else
            contents.push_back({name, "other"});
    }
    return contents;
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The values of contents that are not among the 157 settings (names match
// without regard to case).
std::vector<TStoredValue> ForeignValues(const std::vector<TStoredValue>& contents) {
    static const std::unordered_set<std::string> settings = [] {
        std::unordered_set<std::string> names = {"datadirpath",       "sfprefix",        "sfyear",
                                                 "sfedition",         "sfusestatefips",  "sfusestatename",
                                                 "sfusecountyfips",   "sfuselayerabrev", "selectedfillcolor",
                                                 "selectedlinecolor", "sgpanelheight"};
        for (int n = 0; n <= 72; ++n) {
            names.insert("l_" + std::to_string(n) + "_show");
            names.insert("l" + std::to_string(n) + "_color");
        }
        return names;
    }();
    std::vector<TStoredValue> foreign;
    for (const auto& value : contents)
        if (!settings.contains(LowerCase(value.Name))) foreign.push_back(value);
    return foreign;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path file = [] {
        UseOwnConfigRoot();
        Orvex::FillLayerCatalogue();
        const fs::path path = Orvex::TSettingsKey(Orvex::SettingsKeyPath).FilePath();
        fs::create_directories(path.parent_path());
        return path;
    }();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::vector<TStoredValue> before = KeyContents();

    ClearSettings();
    if (Orvex::LoadSettings().size() > 1) std::abort();
    if (Orvex::SGPanelHeight < 0 || Orvex::SGPanelHeight > 32767 || Orvex::DataDir.empty()) std::abort();
    const std::string loaded = SettingsInMemory();

    Orvex::SaveSettings();
    ClearSettings();
    if (!Orvex::LoadSettings().empty() || SettingsInMemory() != loaded || Orvex::DataDir != "Data/") std::abort();

    // The values that are not settings come through the save as they were
    // read, in the same order; the save holds every setting besides.
    const std::vector<TStoredValue> after = KeyContents();
    if (ForeignValues(after) != ForeignValues(before) ||
        after.size() != ForeignValues(after).size() + static_cast<std::size_t>(Orvex::SettingsValueCount))
        std::abort();
    return 0;
}
