// Feeds arbitrary bytes to the selector tree reader (the tree file is outside
// input). A tree that loads must survive the writer, load again to the same
// bytes, and go through pruning and the county walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/SelectorTreeStream.h"
#include "app/StateDatabases.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"
#include "app/TSelectorTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool filled = (Orvex::FillStateTable(), true);
    (void)filled;
    Orvex::TSelectorTree tree;
    try {
        tree = Orvex::ReadSelectorTree(std::span(data, size));
    } catch (const Orvex::TOrvexError&) {
        return 0;
    }
    const std::vector<std::uint8_t> written = Orvex::WriteSelectorTree(tree);
    if (Orvex::WriteSelectorTree(Orvex::ReadSelectorTree(written)) != written) std::abort();

    (void)Orvex::BuildSelectedCounties(tree);
    try {
        Orvex::PruneSelectorTree(tree, std::vector<std::string>{"AL_06FE.FDB", "CA_06FE.FDB"}, nullptr);
    } catch (const Orvex::TOrvexError&) {
        // a state node whose code is not a number
    }
    if (!tree.Empty()) Orvex::ResetNodeImages(tree.TopLevel(0));
    return 0;
}
