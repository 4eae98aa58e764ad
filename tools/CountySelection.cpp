/*
 * Turns command-line county codes into the list of counties to export, and splits such a list into
 * shares by a hash of each county's key. Every code is parsed before any county is matched, so a
 * malformed code fails the call before anything is selected. Matching compares parsed numbers, so
 * zero padding in a code does not matter. CountyKey writes state and county codes at a fixed
 * width, and ShareOf hashes only that key, so a county's share depends on its own codes alone.
 */
#include "tools/CountySelection.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "app/StateDatabases.h"
#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// A code of decimal digits only, short enough for an int; anything else
// (signs, blanks, empty text) is no code.
std::optional<int> DigitsValue(const std::string& text, std::size_t maxDigits) {
    // With at most 5 digits the value stays at or below 99999, and with the 9 that ParseShard
    // allows it stays below the int limit, so the loop cannot overflow.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "013" builds up as 0, 1, 13, so leading zeros vanish; this is how "35:13" and "35:013"
        // come to name the same county.
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int> NumberOf(const std::string& text) {
    try {
        // A failure to read the text becomes no value, so a county whose code is not a number
        // matches no code at all.
        return TextToInteger(text);
    } catch (const TOrvexError&) {
        return std::nullopt;
    }
}

// One county argument: a state and one county of it, or the whole state.
struct TCountyCode {
    int State = 0;
    std::optional<int> County;  // none: every county of the state
};

constexpr std::size_t MaxCodeDigits = 5;

std::optional<TCountyCode> ParseCountyCode(const std::string& code) {
    // With no colon, substr(0, npos) takes the whole code, so "35" is read as a whole state.
    const auto colon = code.find(':');
    const auto state = DigitsValue(code.substr(0, colon), MaxCodeDigits);
    if (!state) return std::nullopt;
    if (colon == std::string::npos) return TCountyCode{*state, std::nullopt};
    const std::string county = code.substr(colon + 1);
    // "*" also means the whole state, while an empty county part, as in "35:", fails DigitsValue
    // and is refused.
    if (county == "*") return TCountyCode{*state, std::nullopt};
    const auto number = DigitsValue(county, MaxCodeDigits);
    if (!number) return std::nullopt;
    return TCountyCode{*state, *number};
}

bool Matches(const TTigerLayerData& county, const TCountyCode& code) {
    // An unreadable StateFIPS gives an empty optional, which never equals an int, so such a county
    // never matches.
    if (NumberOf(county.StateFIPS) != code.State) return false;
    return !code.County || NumberOf(county.CountyFIPS) == *code.County;
}

std::string JoinRefusals(const std::vector<std::string>& refusals) {
    std::string text;
    for (const auto& refusal : refusals) text += (text.empty() ? "" : "; ") + refusal;
    return text;
}

// 64-bit FNV-1a followed by the MurmurHash3 finaliser, so that keys that
// differ in one digit spread over all shares. Fixed here rather than
// std::hash, whose values may differ between builds and machines.
std::uint64_t StableHash(const std::string& text) {
    // The arithmetic is on unsigned 64-bit values, so each multiplication wraps modulo 2^64 rather
    // than overflowing.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

TShard ParseShard(const std::string& text) {
    // The same hint serves every failure below, naming the text as given.
    const std::string hint = "'" + text + "' is not a share K/N with 1 <= K <= N, e.g. 1/4";
    const auto slash = text.find('/');
    if (slash == std::string::npos) throw TOrvexError(hint);
    const auto index = DigitsValue(text.substr(0, slash), 9);
    const auto count = DigitsValue(text.substr(slash + 1), 9);
    // "0/4" and "5/4" are refused here, as is any count of 0.
    if (!index || !count || *count < 1 || *index < 1 || *index > *count) throw TOrvexError(hint);
    return {*index, *count};
}

std::string CountyKey(const TTigerLayerData& county) {
    const auto state = NumberOf(county.StateFIPS);
    const auto code = NumberOf(county.CountyFIPS);
    // Codes that are not numbers are joined as they are, so "XX" and "1" give "XX:1".
    if (!state || !code || *state < 0 || *code < 0) return county.StateFIPS + ":" + county.CountyFIPS;
    char key[32];
    // State 35 and county 13 give "35:013".
    std::snprintf(key, sizeof key, "%02d:%03d", *state, *code);
    return key;
}

int ShareOf(const TTigerLayerData& county, int count) {
    if (count < 1) throw TOrvexError("A run cannot be split into " + std::to_string(count) + " shares");
    // With count 4 the result is the hash modulo 4, a share from 0 to 3.
    return static_cast<int>(StableHash(CountyKey(county)) % static_cast<std::uint64_t>(count));
}

std::vector<TTigerLayerData> CountiesOfShard(const std::vector<TTigerLayerData>& counties, TShard shard) {
    std::vector<TTigerLayerData> taken;
    // Shard indexes start at 1 and shares at 0, hence Index - 1.
    for (const auto& county : counties)
        if (ShareOf(county, shard.Count) == shard.Index - 1) taken.push_back(county);
    return taken;
}

std::vector<TTigerLayerData> SelectCounties(const std::vector<TTigerLayerData>& available,
                                            const std::vector<std::string>& codes, bool all) {
    std::vector<std::string> refused;
    std::vector<TCountyCode> parsed;
    for (const std::string& code : codes) {
        const auto one = ParseCountyCode(code);
        if (!one)
            refused.push_back("'" + code + "' is not STATEFIPS:COUNTYFIPS, STATEFIPS:* or STATEFIPS");
        else
            parsed.push_back(*one);
    }
    // Throwing here, before any matching, reports every malformed code at once.
    if (!refused.empty()) throw TOrvexError(JoinRefusals(refused));

    std::vector<TTigerLayerData> chosen;
    std::set<std::string> taken;
    // The set of keys keeps each county to its first mention, so with all set a later "35" adds no
    // duplicates and the order stays that of first taking.
    const auto take = [&](const TTigerLayerData& county) {
        if (taken.insert(CountyKey(county)).second) chosen.push_back(county);
    };
    if (all)
        for (const auto& county : available) take(county);
    // parsed lines up index for index with codes only because any refused code has already thrown
    // above.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        bool found = false;
        for (const auto& county : available)
            if (Matches(county, parsed[i])) {
                take(county);
                found = true;
            }
        if (!found)
            refused.push_back(parsed[i].County ? "There is no county " + codes[i] + " with a state database"
                                               : "There is no state " + codes[i] + " with a state database");
    }
    if (!refused.empty()) throw TOrvexError(JoinRefusals(refused));
    // Reached only when no codes are given and all is false, or all is set with nothing available.
    if (chosen.empty()) throw TOrvexError("There is no county with a state database to export");
    return chosen;
}

}  // namespace Orvex
