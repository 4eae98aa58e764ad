#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/TOrvexError.h"
#include "tools/CountySelection.h"

namespace Orvex {
namespace {

// Counties as the pruned tree gives them, in tree order.
const std::vector<TTigerLayerData> Available = {
    {"10", "Delaware", "001", "Kent"},       {"10", "Delaware", "003", "New Castle"},
    {"10", "Delaware", "005", "Sussex"},     {"35", "New Mexico", "001", "Bernalillo"},
    {"35", "New Mexico", "013", "Dona Ana"}, {"19", "Iowa", "153", "Polk"},
};

std::vector<std::string> Keys(const std::vector<TTigerLayerData>& counties) {
    std::vector<std::string> keys;
    for (const auto& county : counties) keys.push_back(CountyKey(county));
    return keys;
}

TEST(CountySelectionTest, CodesStatesAndAllChooseEachCountyOnceInTheirOrder) {
    struct TCase {
        std::vector<std::string> Codes;
        bool All;
        std::vector<std::string> Expected;
    };
    const TCase cases[] = {
        {{"35:013"}, false, {"35:013"}},
        {{"35:13", "35:013", "0035:0013"}, false, {"35:013"}},
        {{"35:*"}, false, {"35:001", "35:013"}},
        {{"35"}, false, {"35:001", "35:013"}},
        {{"19:153", "10", "10:003", "35:1"}, false, {"19:153", "10:001", "10:003", "10:005", "35:001"}},
        {{}, true, {"10:001", "10:003", "10:005", "35:001", "35:013", "19:153"}},
        {{"19:153"}, true, {"10:001", "10:003", "10:005", "35:001", "35:013", "19:153"}},
    };
    for (const auto& c : cases) {
        const auto chosen = SelectCounties(Available, c.Codes, c.All);
        EXPECT_EQ(Keys(chosen), c.Expected) << ::testing::PrintToString(c.Codes);
    }
    // The records themselves come from the tree, names included.
    EXPECT_EQ(SelectCounties(Available, {"35:13"}, false).at(0).CountyName, "Dona Ana");
}

TEST(CountySelectionTest, MalformedAndUnknownCodesAreRefusedByName) {
    struct TCase {
        std::vector<std::string> Codes;
        std::vector<std::string> Named;
    };
    const TCase cases[] = {
        {{"35:"}, {"'35:'"}},
        {{":013"}, {"':013'"}},
        {{"abc"}, {"'abc'"}},
        {{"35:013x"}, {"'35:013x'"}},
        {{"-35:013"}, {"'-35:013'"}},
        {{"+35"}, {"'+35'"}},
        {{"35:*1"}, {"'35:*1'"}},
        {{"35 :013"}, {"'35 :013'"}},
        {{"35:13:1"}, {"'35:13:1'"}},
        {{""}, {"''"}},
        {{"123456:1"}, {"'123456:1'"}},
        {{"35:013", "x", "10:y"}, {"'x'", "'10:y'"}},
        {{"35:999"}, {"county 35:999"}},
        {{"99"}, {"state 99"}},
        {{"36:*"}, {"state 36:*"}},
        {{"35:013", "35:999", "56"}, {"county 35:999", "state 56"}},
    };
    for (const auto& c : cases) {
        try {
            (void)SelectCounties(Available, c.Codes, false);
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.Codes);
        } catch (const TOrvexError& error) {
            for (const auto& name : c.Named)
                EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW((void)SelectCounties({}, {}, true), TOrvexError);
}

TEST(CountySelectionTest, ShardsAreReadAsKOfN) {
    EXPECT_EQ(ParseShard("1/1").Index, 1);
    const TShard shard = ParseShard("7/10");
    EXPECT_EQ(shard.Index, 7);
    EXPECT_EQ(shard.Count, 10);
    for (const char* bad : {"0/2", "3/2", "1/0", "0/0", "a/b", "1/2/3", "12", "-1/2", "1/-2", "+1/2", " 1/2", "1/2 ",
                            "1/", "/2", "", "1/99999999999", "1.0/2"}) {
        try {
            (void)ParseShard(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const TOrvexError& error) {
            EXPECT_NE(std::string(error.what()).find("'" + std::string(bad) + "'"), std::string::npos) << error.what();
        }
    }
}

// Every county of a nation-sized list: states 1 to 56, each with a number of
// odd county codes that varies from state to state, as FIPS codes are.
std::vector<TTigerLayerData> NationLikeCounties() {
    std::vector<TTigerLayerData> counties;
    for (int state = 1; state <= 56; ++state)
        for (int county = 1; county <= 2 * (10 + state * 37 % 100); county += 2)
            counties.push_back({std::to_string(state), "S", std::to_string(county), "C"});
    return counties;
}

// The shares of N are disjoint, cover every county, are of about one size,
// and a county's share is the same in any list that holds it: machines whose
// data sets differ (a state database missing on one) still split a run
// without a county done twice or left out.
TEST(CountySelectionTest, SharesSplitEveryListTheSameWayWhateverElseItHolds) {
    const auto nation = NationLikeCounties();
    std::vector<TTigerLayerData> partial;  // every third county, and no state 6 at all
    for (std::size_t i = 0; i < nation.size(); i += 3)
        if (nation[i].StateFIPS != "6") partial.push_back(nation[i]);
    for (const int count : {1, 2, 3, 5, 8}) {
        std::multiset<std::string> seen;
        for (int index = 1; index <= count; ++index) {
            const auto share = CountiesOfShard(nation, {index, count});
            for (const auto& key : Keys(share)) seen.insert(key);
            const double mean = static_cast<double>(nation.size()) / count;
            EXPECT_NEAR(static_cast<double>(share.size()), mean, mean * 0.15) << index << "/" << count;

            std::vector<std::string> expected;
            const auto inShare = Keys(share);
            for (const auto& key : Keys(partial))
                if (std::find(inShare.begin(), inShare.end(), key) != inShare.end()) expected.push_back(key);
            EXPECT_EQ(Keys(CountiesOfShard(partial, {index, count})), expected) << index << "/" << count;
        }
        EXPECT_EQ(seen.size(), nation.size()) << count;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), nation.size()) << count;
    }
}

// Machines running different builds of the tool must agree on the shares:
// the share of a county is fixed for good, whatever spelling its codes have.
// (The values are those of 64-bit FNV-1a of the key followed by the
// MurmurHash3 finaliser, worked out apart from this code.)
TEST(CountySelectionTest, AShareDependsOnTheCountysCodeAloneAndNeverChanges) {
    struct TCase {
        TTigerLayerData County;
        const char* Key;
        int ShareOf2, ShareOf3, ShareOf7;
    };
    const TCase cases[] = {
        {{"35", "New Mexico", "013", "Dona Ana"}, "35:013", 1, 0, 0},
        {{"35", "", "13", "other name"}, "35:013", 1, 0, 0},
        {{"6", "California", "1", "Alameda"}, "06:001", 1, 0, 5},
        {{"10", "Delaware", "003", "New Castle"}, "10:003", 1, 2, 3},
        {{"19", "Iowa", "153", "Polk"}, "19:153", 0, 1, 3},
        {{"x", "", "y", ""}, "x:y", 1, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountyKey(c.County), c.Key);
        EXPECT_EQ(ShareOf(c.County, 1), 0) << c.Key;
        EXPECT_EQ(ShareOf(c.County, 2), c.ShareOf2) << c.Key;
        EXPECT_EQ(ShareOf(c.County, 3), c.ShareOf3) << c.Key;
        EXPECT_EQ(ShareOf(c.County, 7), c.ShareOf7) << c.Key;
    }
}

}  // namespace
}  // namespace Orvex
