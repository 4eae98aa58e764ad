#include "app/TSettingsKey.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/TFileDescriptor.h"
#include "app/TOrvexError.h"

namespace Orvex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FileHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view DwordPrefix = "dword:";
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Removes a temporary file unless it was kept.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string path) : path(std::move(path)) {}
    ~TTemporaryFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    void Keep() { path.clear(); }

private:
    std::string path;
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// Reads a quoted text at the start of text (which starts with '"'), undoing
// Quote(). Returns false when the closing quote is missing; rest is what follows it.
bool Unquote(std::string_view text, std::string& value, std::string_view& rest) {
    value.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            rest = text.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            switch (next) {
                case '\\':
                case '"':
                    value += next;
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                // A lone backslash, as in a hand-typed path, stands for itself.
                default:
                    value += '\\';
                    value += next;
            }
        } else {
            value += c;
        }
    }
    return false;
}

// "dword:" followed by 1 to 8 hexadecimal digits and nothing else.
bool ParseDword(std::string_view text, std::uint32_t& value) {
    if (!StartsWithIgnoringCase(text, DwordPrefix)) return false;
    const std::string_view digits = text.substr(DwordPrefix.size());
    if (digits.empty() || digits.size() > 8) return false;
    value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// One value line: "name"=<data>. False for anything else.
bool ParseValueLine(std::string_view line, TSettingsKey::TValue& value) {
    if (line.empty() || line.front() != '"') return false;
    std::string_view rest;
    if (!Unquote(line, value.Name, rest)) return false;
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') return false;
    const std::string_view data = Trim(rest.substr(1));

    std::string_view after;
    if (!data.empty() && data.front() == '"' && Unquote(data, value.Text, after) && Trim(after).empty()) {
        value.Type = TSettingsKey::TValueType::String;
    } else if (ParseDword(data, value.Integer)) {
        value.Type = TSettingsKey::TValueType::Integer;
    } else {
        // Another registry type (hex:, hex(2):, ...) or a malformed value:
        // present, but not one this program can use. Kept verbatim.
        value.Type = TSettingsKey::TValueType::Other;
        value.Text = std::string(data);
    }
    return true;
}

// The values of the section named section, in file order; a name repeated
// later in the file replaces the earlier value in its place.
TSettingsKey::TValueList ParseKeyFile(std::string_view text, std::string_view section) {
    TSettingsKey::TValueList values;
    if (text.starts_with(Utf8ByteOrderMark)) text.remove_prefix(Utf8ByteOrderMark.size());
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (!line.empty() && line.front() == '[') {
            inSection = line.back() == ']' && EqualIgnoringCase(line.substr(1, line.size() - 2), section);
            continue;
        }
        TSettingsKey::TValue value;
        if (inSection && ParseValueLine(line, value)) values.Assign(value.Name) = std::move(value);
    }
    return values;
}

std::string FormatKeyFile(const std::vector<TSettingsKey::TValue>& values, std::string_view section) {
    std::string text;
    text += FileHeader;
    text += "\n\n[";
    text += section;
    text += "]\n";
    for (const auto& value : values) {
        text += Quote(value.Name);
        text += '=';
        switch (value.Type) {
            case TSettingsKey::TValueType::String:
                text += Quote(value.Text);
                break;
            case TSettingsKey::TValueType::Integer: {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.Integer));
                text += DwordPrefix;
                text += digits;
                break;
            }
            case TSettingsKey::TValueType::Other:
                text += value.Text;
                break;
        }
        text += '\n';
    }
    return text;
}

bool ReadWhole(int fd, std::string& text) {
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool DirectoryWritable(const fs::path& directory) { return ::access(directory.c_str(), W_OK | X_OK) == 0; }

enum class TPlacement {
    Replace,     // the new file replaces target
    CreateOnly,  // the new file takes target's name only while that name is free
};

// The one way a key file is written. The text goes to a temporary file beside
// target, created private (0600) by mkostemp and then given mode when one is
// set, reaches the disk, and only then takes target's name in one step: a
// failure at any point (full disk, crash) leaves target as it was, and no one
// ever sees a half-written file or a wider mode than the final one. Returns 0
// or the errno of the step that failed (EEXIST: CreateOnly found target taken).
int WriteFileSafely(const fs::path& target, std::string_view text, TPlacement placement, std::optional<mode_t> mode) {
    const fs::path directory = target.parent_path();
    std::string temporaryName = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    TFileDescriptor file(::mkostemp(temporaryName.data(), O_CLOEXEC));
    if (!file) return errno;
    TTemporaryFile temporary(temporaryName);

    // Should the mode not take, the file stays private, which is safe.
    if (mode) (void)::fchmod(file.Get(), *mode);
    if (!WriteWhole(file.Get(), text) || ::fsync(file.Get()) != 0) return errno;
    if (!file.Close()) return errno;
    // link() refuses a name that is taken, where rename() would replace it;
    // the temporary name is removed either way by its owner.
    const bool placed = placement == TPlacement::Replace ? ::rename(temporaryName.c_str(), target.c_str()) == 0
                                                         : ::link(temporaryName.c_str(), target.c_str()) == 0;
    if (!placed) return errno;
    if (placement == TPlacement::Replace) temporary.Keep();  // the name is gone: nothing to remove

    // Make the new name itself durable; the data is already safe either way.
    const TFileDescriptor directoryHandle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryHandle) ::fsync(directoryHandle.Get());
    return 0;
}

}  // namespace

TSettingsKey::TSettingsKey(const std::string& keyPath) {
    std::vector<std::string> components;
    std::string component;
    for (std::size_t i = 0; i <= keyPath.size(); ++i) {
        if (i == keyPath.size() || keyPath[i] == '/' || keyPath[i] == '\\') {
            if (component == "." || component == "..") throw TOrvexError("Invalid settings key '" + keyPath + "'");
            if (!component.empty()) components.push_back(component);
            component.clear();
        } else {
            component += keyPath[i];
        }
    }
    if (components.empty()) throw TOrvexError("Invalid settings key '" + keyPath + "'");

    section = RootName;
    for (const auto& part : components) section += "\\" + part;

    const fs::path root = ConfigRoot();
    if (root.empty()) return;
    filePath = root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) filePath /= components[i];
    filePath /= components.back() + ".reg";
    targetPath = filePath;
}

TSettingsKey::~TSettingsKey() {
    if (access != TAccess::ReadWrite || !dirty) return;
    try {
        Save(values.Items());
    } catch (const TOrvexError&) {
        // A destructor cannot report; the previous file is still in place.
    }
}

fs::path TSettingsKey::ConfigRoot() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return fs::path(config);
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return fs::path(home) / ".config";
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] != '\0')
        return fs::path(entry->pw_dir) / ".config";
    return {};
}

bool TSettingsKey::Exists() const {
    if (filePath.empty()) return false;
    std::error_code error;
    return fs::exists(fs::status(filePath, error));
}

bool TSettingsKey::Open(bool create) {
    if (IsOpen()) return true;
    if (filePath.empty()) return false;

    std::error_code error;
    const fs::file_status status = fs::status(filePath, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) return false;
        // A symbolic link (a managed dotfile, say) stays a link: saving replaces its target.
        targetPath = fs::is_symlink(fs::symlink_status(filePath, error)) ? fs::canonical(filePath, error) : filePath;
        if (error || !DirectoryWritable(targetPath.parent_path()) || !ReadFile(O_RDWR)) return false;
        dirty = false;
    } else {
        if (status.type() != fs::file_type::not_found || !create) return false;
        targetPath = filePath;
        const fs::path directory = filePath.parent_path();
        fs::create_directories(directory, error);
        if (error || !fs::is_directory(directory, error) || !DirectoryWritable(directory)) return false;
        (void)values.Take();
        dirty = true;
    }
    access = TAccess::ReadWrite;
    return true;
}

bool TSettingsKey::OpenForReading() {
    if (IsOpen()) return true;
    if (filePath.empty()) return false;
    std::error_code error;
    if (!fs::is_regular_file(fs::status(filePath, error)) || !ReadFile(O_RDONLY)) return false;
    dirty = false;
    access = TAccess::ReadOnly;
    return true;
}

// Opens the key's file with the access mode given, which the caller needs
// (write access is tested by opening for it), and parses it into values.
bool TSettingsKey::ReadFile(int accessMode) {
    const TFileDescriptor file(::open(filePath.c_str(), accessMode | O_CLOEXEC));
    std::string text;
    if (!file || !ReadWhole(file.Get(), text)) return false;
    values = ParseKeyFile(text, section);
    return true;
}

void TSettingsKey::CreateAsCopyOf(const fs::path& source) const {
    if (filePath.empty()) return;
    const auto fail = [this](int error) {
        throw TOrvexError("Cannot create '" + filePath.string() + "': " + std::strerror(error));
    };
    const TFileDescriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!file || !ReadWhole(file.Get(), text)) fail(errno);
    std::error_code error;
    fs::create_directories(filePath.parent_path(), error);
    if (error) fail(error.value());
    // A key that appeared meanwhile wins: the copy only fills a gap.
    const int written = WriteFileSafely(filePath, text, TPlacement::CreateOnly, std::nullopt);
    if (written != 0 && written != EEXIST) fail(written);
}

const TSettingsKey::TValue* TSettingsKey::TValueList::Find(std::string_view name) const {
    const auto found = positions.find(LowerCase(name));
    return found == positions.end() ? nullptr : &items[found->second];
}

TSettingsKey::TValue& TSettingsKey::TValueList::Assign(const std::string& name) {
    const auto [position, added] = positions.try_emplace(LowerCase(name), items.size());
    if (added) items.emplace_back();
    TValue& value = items[position->second];
    value.Name = name;
    return value;
}

std::vector<TSettingsKey::TValue> TSettingsKey::TValueList::Take() {
    positions.clear();
    return std::exchange(items, {});
}

const TSettingsKey::TValue* TSettingsKey::Find(const std::string& name) const {
    return IsOpen() ? values.Find(name) : nullptr;
}

TSettingsRead<std::string> TSettingsKey::ReadString(const std::string& name) const {
    const TValue* value = Find(name);
    if (!value) return {};
    if (value->Type != TValueType::String) return {TSettingsStatus::WrongType, {}};
    return {TSettingsStatus::Found, value->Text};
}

TSettingsRead<std::int32_t> TSettingsKey::ReadInteger(const std::string& name) const {
    const TValue* value = Find(name);
    if (!value) return {};
    if (value->Type != TValueType::Integer) return {TSettingsStatus::WrongType, 0};
    return {TSettingsStatus::Found, static_cast<std::int32_t>(value->Integer)};
}

TSettingsKey::TValue& TSettingsKey::Assign(const std::string& name) {
    if (access != TAccess::ReadWrite) throw TOrvexError("Settings key '" + section + "' is not open for writing");
    dirty = true;
    return values.Assign(name);
}

void TSettingsKey::WriteString(const std::string& name, const std::string& text) {
    TValue& value = Assign(name);
    value.Type = TValueType::String;
    value.Text = text;
    value.Integer = 0;
}

void TSettingsKey::WriteInteger(const std::string& name, std::int32_t integer) {
    TValue& value = Assign(name);
    value.Type = TValueType::Integer;
    value.Text.clear();
    value.Integer = static_cast<std::uint32_t>(integer);
}

std::vector<std::string> TSettingsKey::ValueNames() const {
    std::vector<std::string> names;
    if (!IsOpen()) return names;
    names.reserve(values.Items().size());
    for (const auto& value : values.Items()) names.push_back(value.Name);
    return names;
}

void TSettingsKey::Close() {
    if (!IsOpen()) return;
    const std::vector<TValue> written = values.Take();
    const bool save = access == TAccess::ReadWrite && dirty;
    access = TAccess::Closed;
    dirty = false;
    if (save) Save(written);
}

void TSettingsKey::Save(const std::vector<TValue>& written) const {
    std::optional<mode_t> mode;
    if (struct stat previous{}; ::stat(targetPath.c_str(), &previous) == 0) mode = previous.st_mode & 07777;
    if (const int error = WriteFileSafely(targetPath, FormatKeyFile(written, section), TPlacement::Replace, mode))
        throw TOrvexError("Failed to save settings to '" + targetPath.string() + "': " + std::strerror(error));
}

}  // namespace Orvex
