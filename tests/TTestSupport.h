#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/TOrvexError.h"

namespace Orvex::Test {

// Sets (or, with no value, unsets) an environment variable for the object's
// lifetime.
class TScopedEnvironment {
public:
    TScopedEnvironment(const char* name, const std::optional<std::string>& value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~TScopedEnvironment() {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

// A fresh directory under the system's temporary directory, removed with the object.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

// The whole content of a file (empty when it cannot be read).
[[nodiscard]] std::string ReadText(const std::filesystem::path& file);

// Writes text as the whole content of file, creating its folders first.
void WriteText(const std::filesystem::path& file, const std::string& text);

// Runs a shell command and returns its exit code; its standard output goes to output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// The text of the TOrvexError that action throws; fails the test when it throws none.
template <typename TAction>
[[nodiscard]] std::string ErrorOf(TAction&& action) {
    try {
        action();
    } catch (const TOrvexError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no TOrvexError was thrown";
    return {};
}

// Distance of two 0x00BBGGRR colours as the eye tells them apart: the
// "redmean" weighting of the RGB differences (0 to about 765).
[[nodiscard]] inline double ColorDistance(std::uint32_t a, std::uint32_t b) {
    const auto channel = [](std::uint32_t c, int shift) { return static_cast<double>(c >> shift & 0xFFu); };
    const double meanRed = (channel(a, 0) + channel(b, 0)) / 2;
    const double dr = channel(a, 0) - channel(b, 0), dg = channel(a, 8) - channel(b, 8),
                 db = channel(a, 16) - channel(b, 16);
    return std::sqrt((2 + meanRed / 256) * dr * dr + 4 * dg * dg + (2 + (255 - meanRed) / 256) * db * db);
}

}  // namespace Orvex::Test
