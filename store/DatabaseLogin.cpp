#include "store/DatabaseLogin.h"

#include <system_error>

#include "app/TOrvexError.h"
#include "app/TSettingsKey.h"

namespace Orvex {

TDatabaseLogin LoadDatabaseLogin(const std::filesystem::path& shippedDir) {
    TSettingsKey key(DatabaseLoginKeyPath);
    if (!key.Exists()) {
        // The copy holds a password: CreateAsCopyOf makes it private from the start.
        const std::filesystem::path shipped = shippedDir / "Database.reg";
        std::error_code error;
        if (std::filesystem::exists(shipped, error)) key.CreateAsCopyOf(shipped);
    }
    // Reading is all that is needed: the key may be read-only, or lie in a folder the user cannot write.
    if (!key.OpenForReading()) throw TOrvexError("No database login is set in " + key.FilePath().string());
    const auto user = key.ReadString("UserName");
    const auto password = key.ReadString("Password");
    key.Close();
    if (!user.Found() || !password.Found())
        throw TOrvexError("The database login in " + key.FilePath().string() + " lacks \"UserName\" or \"Password\"");
    return {user.Value, password.Value};
}

}  // namespace Orvex
