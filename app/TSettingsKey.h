#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Orvex {

// Outcome of reading one value of a settings key.
enum class TSettingsStatus {
    Found,      // the value exists with the type asked for
    Absent,     // no value of that name
    WrongType,  // the value exists with another type
};

// A value read from a settings key; Value holds T's zero value unless Status is Found.
template <typename T>
struct TSettingsRead {
    TSettingsStatus Status = TSettingsStatus::Absent;
    T Value{};

    [[nodiscard]] bool Found() const { return Status == TSettingsStatus::Found; }
};

// One per-user settings key, kept as a text file in the registry-export form:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Brellon\TIGERLines\UI]
//   "SFPrefix"="TIGER"
//   "SFYear"=dword:00000001
//
// The key path "Software/Brellon/TIGERLines/UI" lives in the file
// $XDG_CONFIG_HOME/Software/Brellon/TIGERLines/UI.reg ($HOME/.config when
// XDG_CONFIG_HOME is unset, empty or relative). Values hold a string or a
// 32-bit integer and keep the order in which they were first written; names
// match without regard to ASCII case, as registry value names do. Strings escape
// \ as \\, " as \", and line breaks as \n and \r so that a value cannot spill
// onto a line of its own.
//
// Reading tolerates CRLF line ends, a UTF-8 byte order mark, blank lines and
// lines it does not understand (ignored, and dropped at the next save); values
// of other registry types are kept as written and read as the wrong type.
// Writes are held in memory and saved by Close(), which replaces the file
// atomically: the previous file stays intact until the new one is complete.
class TSettingsKey {
public:
    // keyPath: components separated by '/' or '\'; a leading separator is allowed.
    // Throws TOrvexError when the path is empty or has a "." or ".." component.
    explicit TSettingsKey(const std::string& keyPath);
    // A key still open is closed; its unsaved writes are saved as Close() would,
    // and a failure to save leaves the previous file in place unreported.
    ~TSettingsKey();
    TSettingsKey(const TSettingsKey&) = delete;
    TSettingsKey& operator=(const TSettingsKey&) = delete;

    // The per-user settings root: XDG_CONFIG_HOME when it is an absolute path,
    // else the home directory + "/.config"; empty when no home directory is known.
    [[nodiscard]] static std::filesystem::path ConfigRoot();

    // The file that holds the key; empty when there is no settings root.
    [[nodiscard]] const std::filesystem::path& FilePath() const { return filePath; }

    // Whether the key is there at all, whether or not it can be opened.
    [[nodiscard]] bool Exists() const;

    // Opens the key for reading and writing, creating it (and the directories
    // above it) when missing and create is set. False when the key is missing
    // and create is not set, or when it cannot be both read and replaced: the
    // file or its directory not accessible, the path a directory, a directory on
    // the way a file. A key created here is written at Close() even when empty.
    [[nodiscard]] bool Open(bool create);
    // Opens an existing key for reading only: it needs read access to the
    // file and none to write to it or its directory. Writes then throw and
    // Close() saves nothing. False when the key is missing or unreadable.
    [[nodiscard]] bool OpenForReading();
    [[nodiscard]] bool IsOpen() const { return access != TAccess::Closed; }

    // Makes a missing key a copy of the file source, with the directories
    // above it. The copy is readable and writable by its owner only (mode
    // 0600) from the moment it appears, and it appears whole or not at all;
    // a key that exists, or appears meanwhile, is left as it is. Throws
    // TOrvexError "Cannot create '<file>': <reason>" when source cannot be
    // read or the copy cannot be made; nothing is left behind then.
    void CreateAsCopyOf(const std::filesystem::path& source) const;

    // Reading a key that is not open gives Absent.
    [[nodiscard]] TSettingsRead<std::string> ReadString(const std::string& name) const;
    [[nodiscard]] TSettingsRead<std::int32_t> ReadInteger(const std::string& name) const;

    // Sets a value, replacing one of the same name in its place or appending a
    // new one. Throws TOrvexError when the key is not open for writing.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, std::int32_t value);

    // Names of the values in stored order.
    [[nodiscard]] std::vector<std::string> ValueNames() const;

    // Closes the key, saving it when something was written or it was created.
    // Throws TOrvexError "Failed to save settings to '<file>': <reason>" when
    // the new file cannot be written; the previous file is then unchanged. The
    // key is closed either way.
    void Close();

    enum class TValueType { String, Integer, Other };
    struct TValue {
        std::string Name;
        TValueType Type = TValueType::Other;
        std::string Text;           // String: the text; Other: the raw text after '='
        std::uint32_t Integer = 0;  // Integer: the value
    };

    // The values in stored order, found by name without regard to ASCII case
    // in constant time, so that reading a long or repetitive file stays linear.
    class TValueList {
    public:
        [[nodiscard]] const TValue* Find(std::string_view name) const;
        // The value of that name, renamed to name, or a new one at the end.
        TValue& Assign(const std::string& name);
        [[nodiscard]] const std::vector<TValue>& Items() const { return items; }
        // Hands over the values and leaves the list empty.
        [[nodiscard]] std::vector<TValue> Take();

    private:
        std::vector<TValue> items;
        std::unordered_map<std::string, std::size_t> positions;  // by lower-case name
    };

private:
    enum class TAccess { Closed, ReadOnly, ReadWrite };

    [[nodiscard]] bool ReadFile(int accessMode);
    [[nodiscard]] const TValue* Find(const std::string& name) const;
    TValue& Assign(const std::string& name);
    void Save(const std::vector<TValue>& values) const;

    std::string section;               // "HKEY_CURRENT_USER\..." without brackets
    std::filesystem::path filePath;    // where the key is looked for
    std::filesystem::path targetPath;  // the file that a save replaces (a symbolic link's target)
    TValueList values;
    TAccess access = TAccess::Closed;
    bool dirty = false;  // ReadWrite only: Close() must save
};

}  // namespace Orvex
