#pragma once

#include <filesystem>
#include <string>

namespace Orvex::Test {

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

// Runs a shell command and returns its exit code; its standard output goes to output.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace Orvex::Test
