#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/TOrvexError.h"
#include "store/FirebirdClient.h"

namespace {

// The engine's environment is set up while the program is still
// single-threaded, during static initialisation (a test program's main is
// the test library's own); a failure is reported as a failure of the run.
const std::optional<std::string> FirebirdSetUpFailure = []() -> std::optional<std::string> {
    // A helper process that checks the client's own first-use path sets nothing up.
    if (std::getenv("ORVEX_TEST_FIREBIRD_UNPREPARED")) return std::nullopt;
    try {
        Orvex::InitFirebirdEnvironment();
    } catch (const Orvex::TOrvexError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}();

// Ends the database client after the last test of the program, so that the
// engine's threads are stopped and joined before the process exits (and
// before the leak check that runs at exit in sanitizer builds).
class TFirebirdEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (FirebirdSetUpFailure) FAIL() << *FirebirdSetUpFailure;
    }
    void TearDown() override { Orvex::ShutdownFirebird(); }
};

[[maybe_unused]] ::testing::Environment* const FirebirdEnvironment =
    ::testing::AddGlobalTestEnvironment(new TFirebirdEnvironment);

}  // namespace
