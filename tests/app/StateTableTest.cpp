/*
 * Checks the fixed table of states and territories that FillStateTable writes into the global
 * States array, and the lookups between postal code, numeric code and name. SetUp refills the
 * table before every test, so each test starts from the filled table whatever ran before it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/C_Global.h"
#include "app/StateTable.h"

namespace Orvex {
namespace {

class StateTableTest : public ::testing::Test {
protected:
    void SetUp() override { FillStateTable(); }
};

TEST_F(StateTableTest, FillsSlotsOneToFiftySixOnly) {
    // Slot 0 and every slot from 57 to the end of the array stay blank, so an entry looked up
    // there has code 0 and empty strings.
    EXPECT_EQ(States[0].StateFIPS, 0);
    EXPECT_TRUE(States[0].StateName.empty() && States[0].StateCode.empty());
    for (int slot = 57; slot < static_cast<int>(States.size()); ++slot)
        EXPECT_TRUE(States[slot].StateFIPS == 0 && States[slot].StateCode.empty()) << slot;

    std::set<int> codes;
    std::set<std::string> postalCodes;
    int previous = 0;
    // Slots 1 to 56 hold 56 entries with strictly rising codes, distinct two-letter postal codes
    // and non-empty names. The spot checks pin both ends: code 1 is Alabama in slot 1, and code 78
    // is in slot 56.
    for (int slot = 1; slot <= 56; ++slot) {
        const TGlobalParam& state = States[slot];
        EXPECT_GT(state.StateFIPS, previous) << slot;  // slot order is FIPS order
        previous = state.StateFIPS;
        EXPECT_EQ(state.StateCode.size(), 2u) << slot;
        EXPECT_FALSE(state.StateName.empty()) << slot;
        codes.insert(state.StateFIPS);
        postalCodes.insert(state.StateCode);
    }
    EXPECT_EQ(codes.size(), 56u);
    EXPECT_EQ(postalCodes.size(), 56u);
    EXPECT_EQ(States[1].StateCode, "AL");
    EXPECT_EQ(States[5].StateName, "California");
    EXPECT_EQ(States[9].StateName, "District of Columbia");
    EXPECT_EQ(States[55].StateFIPS, 72);
    EXPECT_EQ(States[56].StateFIPS, 78);
}

TEST_F(StateTableTest, CodeToFIPS) {
    // The postal-code lookup is exact and case-sensitive: the wrong case, the wrong length, a
    // trailing blank or an unknown code all give -1.
    const std::pair<const char*, int> cases[] = {
        {"CA", 6}, {"AL", 1}, {"VI", 78},  {"PR", 72},  {"WY", 56}, {"ca", -1},  // case-sensitive
        {"", -1},  {"C", -1}, {"CAL", -1}, {"CA ", -1}, {"XX", -1},
    };
    for (const auto& [code, fips] : cases) EXPECT_EQ(StateCodeToFIPS(code), fips) << "'" << code << "'";
}

TEST_F(StateTableTest, FIPSToNameAndCode) {
    struct TCase {
        int FIPS;
        const char* Name;
        const char* Code;
    };
    // Codes are not slot numbers. Code 6 finds California in slot 5 and code 78 sits in slot 56,
    // so the lookup goes by code value, and any code with no entry gives an empty name and an
    // empty code.
    const TCase cases[] = {
        {6, "California", "CA"},
        {1, "Alabama", "AL"},
        {11, "District of Columbia", "DC"},
        {60, "American Samoa", "AS"},
        {78, "Virgin Islands of the United States", "VI"},
        // Gaps in the code list, slot 0's code and codes beyond the table.
        {3, "", ""},
        {7, "", ""},
        {14, "", ""},
        {43, "", ""},
        {52, "", ""},
        {74, "", ""},
        {0, "", ""},
        {-1, "", ""},
        {79, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StateFIPSToName(c.FIPS), c.Name) << c.FIPS;
        EXPECT_EQ(StateFIPSToCode(c.FIPS), c.Code) << c.FIPS;
    }
}

}  // namespace
}  // namespace Orvex
