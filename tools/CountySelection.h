#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/LayerCatalogue.h"

// Which counties an export takes: county codes, whole states or every
// county, and one share of them when several machines or processes split a
// run between them.
namespace Orvex {

// One share of a run: the Index-th (1 to Count) of Count disjoint shares.
struct TShard {
    int Index = 1;
    int Count = 1;
};

// Reads "K/N" (decimal digits only, 1 <= K <= N). Throws TOrvexError naming
// the text when it is malformed or out of range.
[[nodiscard]] TShard ParseShard(const std::string& text);

// The code a county is known by across machines: "SS:CCC" with the state's
// code in two digits and the county's in three ("35:013" for "35" and "13");
// codes that are no numbers are kept as they are.
[[nodiscard]] std::string CountyKey(const TTigerLayerData& county);

// The share (0 to count - 1) a county belongs to among count shares. It
// depends on the county's key alone, never on which other counties a run
// holds, so machines whose data sets differ still split a run without
// overlap or gap.
[[nodiscard]] int ShareOf(const TTigerLayerData& county, int count);

// The counties of shard among counties, in their order.
[[nodiscard]] std::vector<TTigerLayerData> CountiesOfShard(const std::vector<TTigerLayerData>& counties, TShard shard);

// The counties named by codes among available (every county that can be
// exported, in tree order): "STATE:COUNTY" (35:013), "STATE:*" or "STATE"
// (every county of the state, in tree order); with all, every available
// county. Codes compare as numbers ("35:13" is "35:013"); each county is
// taken once, at its first mention. Throws TOrvexError naming every code
// that is malformed or names no available county or state, before anything
// is taken, and when the selection comes out empty.
[[nodiscard]] std::vector<TTigerLayerData> SelectCounties(const std::vector<TTigerLayerData>& available,
                                                          const std::vector<std::string>& codes, bool all);

}  // namespace Orvex
