#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TTestSupport.h"

namespace Orvex::Test {

// Points XDG_CONFIG_HOME at a fresh temporary directory for the object's
// lifetime, so that tests never see or touch the real user's settings.
class TConfigHome {
public:
    TConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous = old;
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    }
    ~TConfigHome() {
        if (previous)
            ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    TConfigHome(const TConfigHome&) = delete;
    TConfigHome& operator=(const TConfigHome&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return dir.Path(); }
    // Where the user-interface settings key lives under this root.
    [[nodiscard]] std::filesystem::path UIKeyFile() const { return Path() / "Software/Brellon/TIGERLines/UI.reg"; }

private:
    TTempDir dir;
    std::optional<std::string> previous;
};

}  // namespace Orvex::Test
