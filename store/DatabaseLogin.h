#pragma once

#include <filesystem>

#include "store/FirebirdClient.h"

namespace Orvex {

// The per-user settings key that holds the login of the state databases.
inline constexpr const char* DatabaseLoginKeyPath = "Software/Brellon/TIGERLines/Database";

// The login the state databases are opened with: "UserName" and "Password" of
// the per-user key, which needs only to be readable. When the user has no such
// key, it is first created as a private copy (mode 0600 from the start) of the
// defaults shipped beside the program (shippedDir/Database.reg, the directory
// of the executable). Throws TOrvexError when the copy cannot be made or
// neither file holds both values.
[[nodiscard]] TDatabaseLogin LoadDatabaseLogin(const std::filesystem::path& shippedDir);

}  // namespace Orvex
