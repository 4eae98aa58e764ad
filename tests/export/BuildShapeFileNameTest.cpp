/*
 * Checks how BuildShapeFileName joins a prefix, year and edition marks, state and county parts
 * (codes or names) and a layer part into an export file name, mostly through one table of cases.
 * The fixture refills the state table and layer catalogue before each test, because state
 * abbreviations and layer long names are looked up there, and unknown lookups give an empty piece
 * instead of an error. The overload without a naming argument reads the SF* globals at call time.
 * ExampleShapeFileName previews a setting on fixed example parts. Non-numeric FIPS text throws
 * TOrvexError.
 */
#include "export/BuildShapeFileName.h"

#include <gtest/gtest.h>

#include "app/C_Global.h"
#include "app/TOrvexError.h"

namespace Orvex {
namespace {

class BuildShapeFileNameTest : public ::testing::Test {
protected:
    // The catalogue and state table are shared globals, so they are refilled here to keep each
    // test's lookups independent of what earlier tests changed.
    void SetUp() override {
        FillStateTable();
        FillLayerCatalogue();
        LastLayerIndex = 72;
    }
};

// Naming is written as a prefix and then six flags, in the order of the SF* globals set in
// UsesTheSettingsInMemory; the first row there and here give the same name. FIPS values are text
// so that unpadded input can be tested.
struct TNamingCase {
    const char* Title;
    TShapeFileNaming Naming;
    const char* StateFIPS;
    const char* CountyFIPS;
    const char* Abrev;
    const char* Expected;
};

// Worked example for the first row: year adds "00" to the prefix, state and county codes are
// zero-padded ("6" to "06", "97" to "097"), and parts are joined by "_", giving
// "TGR00_06_097_BLK00". The edition flag appends "FE". An empty prefix adds no leading separator.
TEST_F(BuildShapeFileNameTest, NamesFollowTheConvention) {
    const TNamingCase cases[] = {
        {"all codes", {"TGR", true, false, true, false, true, true}, "6", "97", "BLK00", "TGR00_06_097_BLK00"},
        {"all labels, no prefix", {"", false, false, false, false, false, false}, "6", "97", "BLK00",
         "CA_Sonoma_Census Blocks 2000"},
        {"state name", {"TIGER", true, true, false, true, false, false}, "6", "97", "BLK00",
         "TIGER00FE_California_Sonoma_Census Blocks 2000"},
        {"prefix starting with _ loses it", {"_X", false, false, false, false, false, false}, "6", "97", "BLK00",
         "X_CA_Sonoma_Census Blocks 2000"},
        {"only one _ is removed", {"__", false, false, false, false, false, false}, "6", "97", "BLK00",
         "__CA_Sonoma_Census Blocks 2000"},
        {"FIPS beats state name", {"T", false, false, true, true, false, true}, "06", "097", "LKA", "T_06_Sonoma_LKA"},
        {"edition without year", {"T", false, true, false, false, false, true}, "6", "97", "LKA", "TFE_CA_Sonoma_LKA"},
        {"two-digit state stays", {"", false, false, true, false, true, true}, "12", "7", "LKA", "12_007_LKA"},
        {"three-digit county stays", {"", false, false, true, false, true, true}, "12", "123", "LKA", "12_123_LKA"},
        {"unknown state gives an empty code", {"", false, false, false, false, false, true}, "74", "1", "LKA",
         "_Sonoma_LKA"},
        {"unknown layer gives an empty long name", {"P", false, false, false, false, false, false}, "6", "97", "NOPE",
         "P_CA_Sonoma_"},
    };
    // The title is streamed so a failing row can be told apart from the others.
    for (const auto& c : cases) {
        EXPECT_EQ(BuildShapeFileName(c.Naming, "California", c.StateFIPS, "Sonoma", c.CountyFIPS, c.Abrev), c.Expected)
            << c.Title;
    }
}

TEST_F(BuildShapeFileNameTest, NamesKeepSpacesAndPunctuationOfTheData) {
    // Only the state-name flag is set, so the full state name, the county name and the layer's
    // long name are used, with spaces, non-ASCII letters and "(1%)" kept as they are.
    const TShapeFileNaming labels{"", false, false, false, true, false, false};
    EXPECT_EQ(BuildShapeFileName(labels, "New Mexico", "35", "Doña Ana", "13", "PUMA1"),
              "New Mexico_Doña Ana_Public Use Micro Data Areas (1%) 2000");
}

TEST_F(BuildShapeFileNameTest, EqualFIPSValuesGiveEqualNames) {
    // FIPS text is read as a number before padding, so extra leading zeros cannot change the name.
    const TShapeFileNaming codes{"", false, false, true, false, true, true};
    EXPECT_EQ(BuildShapeFileName(codes, "", "6", "", "97", "LKA"), BuildShapeFileName(codes, "", "006", "", "097", "LKA"));
}

TEST_F(BuildShapeFileNameTest, NonNumericFIPSIsAnError) {
    const TShapeFileNaming codes{"", false, false, true, false, true, true};
    // Empty text, trailing letters, a leading space and a hex prefix are each refused, for the
    // state and for the county argument alike.
    for (const char* bad : {"", "6a", "x", " 6", "0x6"}) {
        EXPECT_THROW((void)BuildShapeFileName(codes, "", bad, "", "97", "LKA"), TOrvexError) << bad;
        EXPECT_THROW((void)BuildShapeFileName(codes, "", "6", "", bad, "LKA"), TOrvexError) << bad;
    }
}

TEST_F(BuildShapeFileNameTest, UsesTheSettingsInMemory) {
    // The overload called below takes no naming value and reads these globals; turning
    // SFUseCountyFIPS off between the two calls swaps "097" for the county name.
    SFPrefix = "TGR";
    SFYear = true;
    SFEdition = false;
    SFUseStateFIPS = true;
    SFUseStateName = false;
    SFUseCountyFIPS = true;
    SFUseLayerAbrev = true;
    EXPECT_EQ(BuildShapeFileName("California", "6", "Sonoma", "97", "BLK00"), "TGR00_06_097_BLK00");
    SFUseCountyFIPS = false;
    EXPECT_EQ(BuildShapeFileName("California", "6", "Sonoma", "97", "BLK00"), "TGR00_06_Sonoma_BLK00");
}

// The example parts are fixed, so only the flags vary here: all flags off gives the state
// abbreviation, the county name and a layer long name.
TEST(ExampleShapeFileNameTest, PreviewUsesFixedExampleParts) {
    EXPECT_EQ(ExampleShapeFileName({"", false, false, false, false, false, false}), "CA_Sonoma_Block Group");
    // The preview shows the county code as written, unpadded.
    EXPECT_EQ(ExampleShapeFileName({"TIGER", true, true, true, true, true, true}), "TIGER00FE_06_97_BLK");
    EXPECT_EQ(ExampleShapeFileName({"_", false, false, false, true, false, false}), "_California_Sonoma_Block Group");
}

}  // namespace
}  // namespace Orvex
