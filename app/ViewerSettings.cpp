/*
 * Reads and writes single values of the viewer's settings key, each call building, opening and
 * dropping its own TSettingsKey so that nothing stays open between calls; a read opens read-only
 * and turns every failure into an empty result, while a write opens with create and saves at once.
 */
#include "app/ViewerSettings.h"

#include "app/TOrvexError.h"
#include "app/TSettingsKey.h"

namespace Orvex {

namespace {

// Close() is called here so that a failure to save throws to the caller; the destructor would
// leave it unreported.
template <typename TWrite>
void WriteValue(const TWrite& write) {
    TSettingsKey key(ViewerKeyPath);
    if (!key.Open(true)) throw TOrvexError("Cannot write the settings file " + key.FilePath().string());
    write(key);
    key.Close();
}

}  // namespace

std::optional<std::string> ReadViewerString(const std::string& name) {
    TSettingsKey key(ViewerKeyPath);
    if (!key.OpenForReading()) return std::nullopt;
    const auto value = key.ReadString(name);
    if (!value.Found()) return std::nullopt;
    return value.Value;
}

std::optional<std::int32_t> ReadViewerInteger(const std::string& name) {
    TSettingsKey key(ViewerKeyPath);
    if (!key.OpenForReading()) return std::nullopt;
    const auto value = key.ReadInteger(name);
    if (!value.Found()) return std::nullopt;
    return value.Value;
}

void WriteViewerString(const std::string& name, const std::string& value) {
    WriteValue([&](TSettingsKey& key) { key.WriteString(name, value); });
}

void WriteViewerInteger(const std::string& name, std::int32_t value) {
    WriteValue([&](TSettingsKey& key) { key.WriteInteger(name, value); });
}

}  // namespace Orvex
