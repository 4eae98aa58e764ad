// Compares SplitAttributeLine on arbitrary lines with a plain step-by-step
// rendering of the tokenizer's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/TBrlShapeFile.h"
#include "tests/store/SplitAttributeLineReference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reference cuts its string from the front: keep lines short enough for it.
    if (size > 4096) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    for (const bool keepEmpty : {true, false}) {
        if (Orvex::SplitAttributeLine(line, keepEmpty) != Orvex::Test::SplitAttributeLineReference(line, keepEmpty))
            std::abort();
    }
    return 0;
}
