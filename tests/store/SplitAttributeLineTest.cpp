/*
 * Checks SplitAttributeLine, which splits a '|'-separated line, keeps quoted text whole and drops
 * empty tokens unless keepEmpty is set. It first compares the splitter against fixed rows of
 * expected tokens, then against the step-by-step reference for every short line over a
 * three-character alphabet. Each TSplitCase becomes one run of GivesTheTokens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/SplitAttributeLineReference.h"
#include "store/TBrlShapeFile.h"

namespace Orvex {
namespace {

struct TSplitCase {
    std::string line;
    bool keepEmpty;
    std::vector<std::string> tokens;
};

// gtest calls this to name a failing parameter, so a failure shows the line in quotes and the
// flag.
void PrintTo(const TSplitCase& c, std::ostream* os) { *os << "'" << c.line << "' keepEmpty=" << c.keepEmpty; }

class SplitAttributeLineTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitAttributeLineTest, GivesTheTokens) {
    const TSplitCase& c = GetParam();
    EXPECT_EQ(SplitAttributeLine(c.line, c.keepEmpty), c.tokens);
}

// The documented examples of the tokenizer, row by row.
INSTANTIATE_TEST_SUITE_P(
    DocumentedExamples, SplitAttributeLineTest,
    ::testing::Values(TSplitCase{"a|b|c", true, {"a", "b", "c"}}, TSplitCase{"a||c", true, {"a", "", "c"}},
                      TSplitCase{"|b", true, {"", "b"}}, TSplitCase{"a|b|", true, {"a", "b", ""}},
                      TSplitCase{"a|b||", true, {"a", "b", "", ""}}, TSplitCase{"\"x|y\"|b", true, {"x|y", "b"}},
                      TSplitCase{"\"\"|b", true, {"", "b"}}, TSplitCase{"a|\"b\"", true, {"a", "b"}},
                      TSplitCase{"a||c", false, {"a", "c"}}, TSplitCase{"a|b|", false, {"a", "b"}},
                      TSplitCase{"a|b||", false, {"a", "b", ""}}, TSplitCase{"||", true, {"", ""}}));

// Further lines whose outcome follows from the steps: empty and one-token
// lines, quotes in odd places, an unterminated quote.
INSTANTIATE_TEST_SUITE_P(
    MoreLines, SplitAttributeLineTest,
    ::testing::Values(TSplitCase{"", true, {}}, TSplitCase{"", false, {}}, TSplitCase{"abc", true, {"abc"}},
                      TSplitCase{"||", false, {}}, TSplitCase{"|", true, {""}},
                      TSplitCase{"x y|120|3.5", true, {"x y", "120", "3.5"}},
                      TSplitCase{"S|A|30|I|B|9|D|C|12|4", false, {"S", "A", "30", "I", "B", "9", "D", "C", "12", "4"}},
                      TSplitCase{"\"a|b\"|", true, {"a|b", ""}}, TSplitCase{"\"a|b\"||", true, {"a|b", "", ""}},
                      TSplitCase{"\"ab\"cd|e", true, {"ab", "cd", "e"}}, TSplitCase{"\"abc", true, {"abc"}},
                      TSplitCase{"a\"b", true, {"\"b"}}, TSplitCase{"ab\"", true, {"ab"}},
                      TSplitCase{"a|\"b|c", true, {"a", "b|c"}}, TSplitCase{"|\"x|y\"", false, {"x|y"}}));

// Every line of up to seven characters over "a", "|" and the quote, with and
// without empty tokens, against a plain step-by-step rendering of the rules.
TEST(SplitAttributeLineExhaustive, MatchesTheStepByStepRules) {
    const char alphabet[] = {'a', '|', '"'};
    std::string line;
    int checked = 0;
    // Builds each line of exactly `length` characters depth-first: it appends every alphabet
    // character, recurses, then pops. A failing ASSERT_EQ returns only from the current call, so
    // the remaining lines are still visited.
    const auto visit = [&](auto&& self, std::size_t length) -> void {
        if (line.size() == length) {
            for (const bool keepEmpty : {true, false}) {
                ASSERT_EQ(SplitAttributeLine(line, keepEmpty),
                          Orvex::Test::SplitAttributeLineReference(line, keepEmpty))
                    << "line '" << line << "' keepEmpty=" << keepEmpty;
                ++checked;
            }
            return;
        }
        for (const char c : alphabet) {
            line.push_back(c);
            self(self, length);
            line.pop_back();
        }
    };
    // Visits lengths 0 to 7, which includes the empty line; length n yields 3^n lines.
    for (std::size_t length = 0; length <= 7; ++length) visit(visit, length);
    // Each of 1 + 3 + … + 2187 = 3280 lines is checked with both flags, so 6560 in all. A
    // different number means the recursion skipped or repeated lines.
    EXPECT_EQ(checked, 2 * (1 + 3 + 9 + 27 + 81 + 243 + 729 + 2187));
}

}  // namespace
}  // namespace Orvex
