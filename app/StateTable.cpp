/*
 * Copies a fixed list of state and territory rows into slots 1 to 56 of the shared States array,
 * then answers lookups by scanning those slots. FillStateTable must run before the lookups can
 * find anything, because they read States rather than the constant list. The two lookups by FIPS
 * code share FindByFIPS. A miss gives -1 for a code-to-FIPS lookup and an empty string for a name
 * or code lookup.
 */
#include "app/StateTable.h"

#include <iterator>

#include "app/C_Global.h"

namespace Orvex {

namespace {

// Constant source row; its two texts are string literals, which become std::string values when
// FillStateTable copies them into States.
struct TStateRow {
    int StateFIPS;
    const char* StateCode;
    const char* StateName;
};

// Slots 1 to 56 of the table, in slot order.
constexpr TStateRow StateRows[] = {
    {1, "AL", "Alabama"},
    {2, "AK", "Alaska"},
    {4, "AZ", "Arizona"},
    {5, "AR", "Arkansas"},
    {6, "CA", "California"},
    {8, "CO", "Colorado"},
    {9, "CT", "Connecticut"},
    {10, "DE", "Delaware"},
    {11, "DC", "District of Columbia"},
    {12, "FL", "Florida"},
    {13, "GA", "Georgia"},
    {15, "HI", "Hawaii"},
    {16, "ID", "Idaho"},
    {17, "IL", "Illinois"},
    {18, "IN", "Indiana"},
    {19, "IA", "Iowa"},
    {20, "KS", "Kansas"},
    {21, "KY", "Kentucky"},
    {22, "LA", "Louisiana"},
    {23, "ME", "Maine"},
    {24, "MD", "Maryland"},
    {25, "MA", "Massachusetts"},
    {26, "MI", "Michigan"},
    {27, "MN", "Minnesota"},
    {28, "MS", "Mississippi"},
    {29, "MO", "Missouri"},
    {30, "MT", "Montana"},
    {31, "NE", "Nebraska"},
    {32, "NV", "Nevada"},
    {33, "NH", "New Hampshire"},
    {34, "NJ", "New Jersey"},
    {35, "NM", "New Mexico"},
    {36, "NY", "New York"},
    {37, "NC", "North Carolina"},
    {38, "ND", "North Dakota"},
    {39, "OH", "Ohio"},
    {40, "OK", "Oklahoma"},
    {41, "OR", "Oregon"},
    {42, "PA", "Pennsylvania"},
    {44, "RI", "Rhode Island"},
    {45, "SC", "South Carolina"},
    {46, "SD", "South Dakota"},
    {47, "TN", "Tennessee"},
    {48, "TX", "Texas"},
    {49, "UT", "Utah"},
    {50, "VT", "Vermont"},
    {51, "VA", "Virginia"},
    {53, "WA", "Washington"},
    {54, "WV", "West Virginia"},
    {55, "WI", "Wisconsin"},
    {56, "WY", "Wyoming"},
    {60, "AS", "American Samoa"},
    {66, "GU", "Guam"},
    {69, "MP", "Northern Mariana Islands"},
    {72, "PR", "Puerto Rico"},
    {78, "VI", "Virgin Islands of the United States"},
};

constexpr int FirstStateSlot = 1;
// The count comes from the list itself, so adding or removing a row moves the last slot; the
// assertion below then stops the build unless the header's 56 still holds.
constexpr int LastStateSlot = static_cast<int>(std::size(StateRows));  // 56

static_assert(LastStateSlot == 56);

// The filled slot with that FIPS code; nullptr when none. Slot 0 and the
// slots after the last state are never consulted.
const TGlobalParam* FindByFIPS(int fips) {
    // Linear scan of the filled slots; the first match wins, and a FIPS code with no row, such as
    // 3, falls through to nullptr.
    for (int slot = FirstStateSlot; slot <= LastStateSlot; ++slot)
        if (States[slot].StateFIPS == fips) return &States[slot];
    return nullptr;
}

}  // namespace

void FillStateTable() {
    for (int slot = FirstStateSlot; slot <= LastStateSlot; ++slot) {
        // Slot 1 takes row 0, and slot 56 takes row 55.
        const TStateRow& row = StateRows[slot - FirstStateSlot];
        // A row's fields are ordered FIPS, code, name, but TGlobalParam takes FIPS, name, code,
        // hence the swapped order here.
        States[slot] = TGlobalParam{row.StateFIPS, row.StateName, row.StateCode};
    }
}

int StateCodeToFIPS(const std::string& code) {
    // A slot not yet filled has an empty code; it must not match the empty text.
    if (code.empty()) return -1;
    // The comparison is exact and case-sensitive: "TX" gives 48, but "tx" gives -1.
    for (int slot = FirstStateSlot; slot <= LastStateSlot; ++slot)
        if (States[slot].StateCode == code) return States[slot].StateFIPS;
    return -1;
}

std::string StateFIPSToName(int fips) {
    const TGlobalParam* state = FindByFIPS(fips);
    return state ? state->StateName : std::string();
}

std::string StateFIPSToCode(int fips) {
    const TGlobalParam* state = FindByFIPS(fips);
    return state ? state->StateCode : std::string();
}

}  // namespace Orvex
