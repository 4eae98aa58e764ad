#include "app/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "app/C_Global.h"
#include "app/TOrvexError.h"
#include "app/TSettingsKey.h"

namespace Orvex {

namespace {

constexpr const char* DataDirName = "Data/";
constexpr const char* DefaultSFPrefix = "TIGER";
// A picked shape's colours stand apart from every default layer colour.
constexpr TColor DefaultSelectedFillColor = 0xFF00FF;  // magenta
constexpr TColor DefaultSelectedLineColor = 0xFFFF00;  // cyan

// The settings loops cover the fixed rows 0 to 72, whatever LastLayerIndex holds.
constexpr int LastStoredLayer = 72;
// ResetLayerSettings touches rows 0 to 60 only.
constexpr int LastResetLayer = 60;
constexpr int ResetColorRange = 10000;

// The values a stored integer may take. One outside them is not used: the
// value takes its default and is reported as not read.
struct TIntegerRange {
    std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    std::int32_t Max = std::numeric_limits<std::int32_t>::max();

    [[nodiscard]] bool Contains(std::int32_t value) const { return value >= Min && value <= Max; }
};

// Colours: any 32-bit value; every use keeps the low 24 bits (0x00BBGGRR).
constexpr TIntegerRange ColorRange{};
// Height of the layer grid in pixels, 0 for the designed height. The window
// adds margins to it and hands it to the splitter, so it must leave room in an
// int; no window system shows more than 32767 pixels (X11 geometry is 16-bit),
// and a negative height is never written.
constexpr TIntegerRange PanelHeightRange{0, 32767};

// Up to this many unreadable values are named in the message; more mean a
// damaged or foreign file, and a count says it better than a list.
constexpr std::size_t MaxNamedProblems = 5;

std::string ShowValueName(int index) { return "L_" + std::to_string(index) + "_Show"; }
std::string ColorValueName(int index) { return "L" + std::to_string(index) + "_Color"; }

// Walks every stored value in its fixed order, handing the visitor the value's
// name, the variable in memory and its default. "DataDirPath" is special (read
// into DataDir, written from ProgramDir, no default in memory) and comes alone.
template <typename TVisitor>
void VisitSettings(TVisitor& visitor) {
    visitor.DataDirectory("DataDirPath");
    visitor.Text("SFPrefix", SFPrefix, DefaultSFPrefix);
    visitor.Flag("SFYear", SFYear, true);
    visitor.Flag("SFEdition", SFEdition, true);
    visitor.Flag("SFUseStateFIPS", SFUseStateFIPS, false);
    visitor.Flag("SFUseStateName", SFUseStateName, false);
    visitor.Flag("SFUseCountyFIPS", SFUseCountyFIPS, false);
    visitor.Flag("SFUseLayerAbrev", SFUseLayerAbrev, false);
    for (int index = 0; index <= LastStoredLayer; ++index) {
        visitor.Flag(ShowValueName(index), Layers[index].Show, index == 0);
        visitor.Number(ColorValueName(index), Layers[index].Color, DefaultLayerColor(index), ColorRange);
    }
    visitor.Number("SelectedFillColor", SelectedFillColor, DefaultSelectedFillColor, ColorRange);
    visitor.Number("SelectedLineColor", SelectedLineColor, DefaultSelectedLineColor, ColorRange);
    visitor.Number("SGPanelHeight", SGPanelHeight, 0, PanelHeightRange);
}

std::string DefaultDataDir() { return ProgramDir + DataDirName; }

// Puts the defaults into memory; DataDir is left alone.
class TDefaultsSetter {
public:
    void DataDirectory(const std::string&) {}
    void Text(const std::string&, std::string& variable, const char* fallback) { variable = fallback; }
    void Flag(const std::string&, bool& variable, bool fallback) { variable = fallback; }
    template <typename TNumber>
    void Number(const std::string&, TNumber& variable, TNumber fallback, TIntegerRange) {
        variable = fallback;
    }
};

// Reads every value; a value that cannot be used takes its default, and what
// went wrong with it is collected in problems, one entry per value.
class TSettingsReader {
public:
    TSettingsReader(const TSettingsKey& key, std::vector<std::string>& problems) : key(key), problems(problems) {}

    // An empty or missing path is what a first start leaves before the key is
    // written: the program's own data directory.
    void DataDirectory(const std::string& name) {
        DataDir = ReadText(name, DefaultDataDir());
        if (DataDir.empty()) DataDir = DefaultDataDir();
    }
    void Text(const std::string& name, std::string& variable, const char* fallback) {
        variable = ReadText(name, fallback);
    }
    // Any value other than 0 reads as true.
    void Flag(const std::string& name, bool& variable, bool fallback) {
        variable = ReadInteger(name, fallback ? 1 : 0, {}) != 0;
    }
    template <typename TNumber>
    void Number(const std::string& name, TNumber& variable, TNumber fallback, TIntegerRange range) {
        variable = static_cast<TNumber>(ReadInteger(name, static_cast<std::int32_t>(fallback), range));
    }

private:
    // A missing string reads as the empty text; only a wrong type is an error.
    std::string ReadText(const std::string& name, const std::string& fallback) {
        const auto read = key.ReadString(name);
        if (read.Status == TSettingsStatus::WrongType) {
            problems.push_back("Invalid data type for '" + name + "'");
            return fallback;
        }
        return read.Value;
    }

    std::int32_t ReadInteger(const std::string& name, std::int32_t fallback, TIntegerRange range) {
        const auto read = key.ReadInteger(name);
        switch (read.Status) {
            case TSettingsStatus::Found:
                if (range.Contains(read.Value)) return read.Value;
                problems.push_back("Value out of range for '" + name + "'");
                break;
            case TSettingsStatus::Absent:
                problems.push_back("Failed to get data for '" + name + "'");
                break;
            case TSettingsStatus::WrongType:
                problems.push_back("Invalid data type for '" + name + "'");
                break;
        }
        return fallback;
    }

    const TSettingsKey& key;
    std::vector<std::string>& problems;
};

// One message for all the values that could not be read, naming them when
// they are few: "2 values could not be read; defaults are used (...)".
std::string ProblemsMessage(const std::vector<std::string>& problems) {
    std::string message = problems.size() == 1
                              ? "1 value could not be read; its default is used"
                              : std::to_string(problems.size()) + " values could not be read; defaults are used";
    if (problems.size() > MaxNamedProblems) return message;
    for (std::size_t i = 0; i < problems.size(); ++i) message += (i == 0 ? " (" : ", ") + problems[i];
    return message + ")";
}

class TSettingsWriter {
public:
    explicit TSettingsWriter(TSettingsKey& key) : key(key) {}

    // Always the program's own data directory: a hand-edited path serves one
    // run and is replaced here.
    void DataDirectory(const std::string& name) { key.WriteString(name, DefaultDataDir()); }
    void Text(const std::string& name, const std::string& variable, const char*) { key.WriteString(name, variable); }
    void Flag(const std::string& name, bool variable, bool) { key.WriteInteger(name, variable ? 1 : 0); }
    template <typename TNumber>
    void Number(const std::string& name, TNumber variable, TNumber, TIntegerRange) {
        key.WriteInteger(name, static_cast<std::int32_t>(variable));
    }

private:
    TSettingsKey& key;
};

}  // namespace

std::vector<std::string> LoadSettings() {
    std::vector<std::string> messages;
    TSettingsKey key(SettingsKeyPath);
    if (!key.Exists()) {
        // First start: defaults into memory and into a new key. Should writing
        // fail, the defaults still stand and the open below finds no key.
        try {
            SaveSettings();
        } catch (const TOrvexError& error) {
            messages.push_back(error.what());
        }
    }
    if (!key.Open(false)) {
        ResetLayerSettings();
        return messages;
    }
    std::vector<std::string> problems;
    TSettingsReader reader(key, problems);
    VisitSettings(reader);
    key.Close();  // nothing was written: the file is not touched
    if (!problems.empty()) messages.push_back(ProblemsMessage(problems));
    return messages;
}

void SaveSettings() {
    TSettingsKey key(SettingsKeyPath);
    if (!key.Exists()) {
        TDefaultsSetter defaults;
        VisitSettings(defaults);
    }
    if (!key.Open(true)) return;
    TSettingsWriter writer(key);
    VisitSettings(writer);
    key.Close();
}

void ResetLayerSettings() {
    for (int index = 0; index <= LastResetLayer; ++index) {
        Layers[index].Show = false;
        Layers[index].Color = static_cast<TColor>(std::rand() % ResetColorRange);
    }
}

}  // namespace Orvex
