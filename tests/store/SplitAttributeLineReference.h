#pragma once

#include <string>
#include <vector>

namespace Orvex::Test {

// A word-for-word rendering of the attribute line tokenizer's steps, with
// 1-based positions and a string that is cut from the front. It is slow and
// plain on purpose: the tests and the fuzzer compare SplitAttributeLine with it.
inline std::vector<std::string> SplitAttributeLineReference(std::string text, bool keepEmpty) {
    const char delimiter = '|';
    const char quote = '"';
    std::vector<std::string> tokens;
    // at(p): the character at 1-based position p.
    const auto at = [&](std::size_t p) { return text[p - 1]; };
    const auto add = [&](const std::string& token) { tokens.push_back(token); };

    // 1.
    if (text.empty()) return tokens;
    // 2.
    while (!text.empty() && at(1) == delimiter) {
        text.erase(0, 1);
        if (keepEmpty) add("");
        if (text.empty()) return tokens;
    }
    // 3.
    std::size_t i = 1;
    while (!text.empty()) {
        const std::size_t length = text.size();
        // a.
        while (i <= length && at(i) != delimiter && at(i) != quote) ++i;
        // b.
        if (i >= length) {
            const char last = at(length);
            if (last != delimiter && last != quote) {
                add(text);
            } else if (last == delimiter) {
                add(text.substr(0, length - 1));
                if (keepEmpty) add("");
            } else {
                add(text.substr(0, length - 1));
            }
            return tokens;
        }
        // c.
        if (at(i) == quote) {
            std::size_t j = length + 1;
            for (std::size_t p = i + 1; p <= length; ++p)
                if (at(p) == quote) {
                    j = p;
                    break;
                }
            // Positions 2 .. j - 1.
            add(j - 1 >= 2 ? text.substr(1, j - 2) : std::string());
            if (j >= length) return tokens;
            text.erase(0, j);
            if (at(1) == delimiter) {
                if (text.size() == 1) {
                    if (keepEmpty) add("");
                    return tokens;
                }
                text.erase(0, 1);
                i = 1;
            }
            continue;
        }
        // d.
        const std::string token = text.substr(0, i - 1);
        if (!token.empty() || keepEmpty) add(token);
        text.erase(0, i);
        i = 1;
    }
    return tokens;
}

}  // namespace Orvex::Test
