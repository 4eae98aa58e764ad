#pragma once

#include <string>

namespace Orvex {

// One row of the state table.
struct TGlobalParam {
    int StateFIPS = 0;
    std::string StateName;
    std::string StateCode;  // two-letter postal code, upper case
};

// Fills slots 1 to 56 of States; slot 0 and slots 57 to 79 stay empty.
void FillStateTable();

// FIPS code of the state whose postal code equals code exactly; -1 when none.
[[nodiscard]] int StateCodeToFIPS(const std::string& code);
// Name of the state with that FIPS code; empty when none.
[[nodiscard]] std::string StateFIPSToName(int fips);
// Postal code of the state with that FIPS code; empty when none.
[[nodiscard]] std::string StateFIPSToCode(int fips);

}  // namespace Orvex
