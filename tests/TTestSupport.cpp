/*
 * Implements the shared test helpers: whole-file reading and writing, a temporary folder that
 * removes itself, and a shell command runner. A static initialiser points the XDG config and cache
 * folders into the build tree before any test runs.
 */
#include "TTestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Orvex::Test {

namespace {

// Every test program keeps its settings and its draw cache in the build
// tree, never in the real user's folders, also when run by hand.
const bool ConfigHomeSet = [] {
    // Overwrite flag 1 replaces any value the caller's environment already holds.
    setenv("XDG_CONFIG_HOME", ORVEX_TEST_CONFIG_HOME, 1);
    setenv("XDG_CACHE_HOME", ORVEX_TEST_CACHE_HOME, 1);
    return true;
}();

}  // namespace

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields an empty stream, so the result is an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TTempDir::TTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the string's writable buffer is passed.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path, ignored);
}

int RunCommand(const std::string& command, std::string* output) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    const int status = pclose(pipe);
    // -1 is returned both when popen fails and when the command was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Orvex::Test
