#include "store/DatabaseLogin.h"

#include <system_error>

#include "app/TOrvexError.h"
#include "app/TSettingsKey.h"

namespace Orvex {

namespace {

void CopyShippedDefaults(const std::filesystem::path& shipped, const std::filesystem::path& target) {
    std::error_code error;
    if (!std::filesystem::exists(shipped, error)) return;
    std::filesystem::create_directories(target.parent_path(), error);
    if (!std::filesystem::copy_file(shipped, target, std::filesystem::copy_options::skip_existing, error)) return;
    // The copy holds a password: readable by its owner only.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
}

}  // namespace

TDatabaseLogin LoadDatabaseLogin(const std::filesystem::path& shippedDir) {
    TSettingsKey key(DatabaseLoginKeyPath);
    if (!key.Exists() && !key.FilePath().empty()) CopyShippedDefaults(shippedDir / "Database.reg", key.FilePath());
    if (!key.Open(false)) throw TOrvexError("No database login is set in " + key.FilePath().string());
    const auto user = key.ReadString("UserName");
    const auto password = key.ReadString("Password");
    key.Close();
    if (!user.Found() || !password.Found())
        throw TOrvexError("The database login in " + key.FilePath().string() + " lacks \"UserName\" or \"Password\"");
    return {user.Value, password.Value};
}

}  // namespace Orvex
