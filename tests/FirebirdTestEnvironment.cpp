#include <gtest/gtest.h>

#include "store/FirebirdClient.h"

namespace {

// Ends the database client after the last test of the program, so that the
// engine's threads are stopped and joined before the process exits (and
// before the leak check that runs at exit in sanitizer builds).
class TFirebirdShutdown : public ::testing::Environment {
public:
    void TearDown() override { Orvex::ShutdownFirebird(); }
};

[[maybe_unused]] ::testing::Environment* const FirebirdShutdown =
    ::testing::AddGlobalTestEnvironment(new TFirebirdShutdown);

}  // namespace
