#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace Orvex::Test {

// A fresh directory under the system's temporary directory, removed with the object.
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

}  // namespace Orvex::Test
