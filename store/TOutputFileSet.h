#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/TOrvexError.h"

namespace Orvex {

// Writes the files of one output (a shapefile set, a lone .dbf, a text) so
// that no reader, no other writer and no crash ever sees it half made. Every
// member is written under a temporary name of its own in the target folder
// (".orvex-<pid>-<serial>.<ext>", unique per process and thread), flushed to
// disk, and renamed to base + ext only on Commit, the marker member last: an
// existing marker file always means a finished output. Writers of the same
// folder commit one at a time. Temporaries that were not committed are
// removed by the owner, and those of a killed process by RemoveLeftovers.
// Every failure names the final file the user would see and the system's reason.
class TOutputFileSet {
public:
    // What a member is for: an Output is renamed into place on Commit; a
    // Scratch member (a decoded stream the output is built from) is removed
    // with the temporaries. Failures of a Scratch member name the marker.
    enum class TRole { Output, Scratch };

    // What Commit does when the marker file already exists: keep that output
    // and drop this one (shapefile sets), or replace it.
    enum class TExisting { Keep, Replace };

    // base: the final names without their extension (folder/name); marker:
    // the extension of the member renamed last (".shp").
    TOutputFileSet(std::filesystem::path base, std::string marker);
    // Removes every temporary that was not renamed into place.
    ~TOutputFileSet();
    TOutputFileSet(const TOutputFileSet&) = delete;
    TOutputFileSet& operator=(const TOutputFileSet&) = delete;

    // Creates the temporary of the member with extension ext (".shx") and
    // returns its path, for the writer to fill. Throws "Cannot create file <final>: <reason>".
    std::filesystem::path Member(const std::string& extension, TRole role = TRole::Output);

    // Writes text as the member ext.
    void WriteText(const std::string& extension, std::string_view text);

    // Runs write, which fills the members' temporaries; a TOrvexError it
    // throws is thrown again with the temporary names replaced by the final ones.
    template <typename TWrite>
    void Write(TWrite&& write) {
        try {
            std::forward<TWrite>(write)();
        } catch (const TOrvexError& error) {
            throw TOrvexError(FinalNames(error.what()));
        }
    }

    // Flushes the Output members to disk and renames them into place, the
    // marker last, flushing the folder before and after the marker's rename.
    // Returns false, and keeps the output that is there, when existing is
    // Keep and the marker file exists by then (another writer finished first).
    bool Commit(TExisting existing);

    // The final file of member ext: base + ext.
    [[nodiscard]] std::filesystem::path FinalName(const std::string& extension) const;

    // The text with every temporary name of this set replaced by the final name.
    [[nodiscard]] std::string FinalNames(std::string text) const;

    // Removes the temporaries in folder whose writing process no longer
    // exists (a killed or crashed run). Temporaries of live processes,
    // this one included, are never touched.
    static void RemoveLeftovers(const std::filesystem::path& folder);

private:
    struct TMember {
        std::string Extension;
        TRole Role = TRole::Output;
        std::filesystem::path Temporary;
    };

    [[nodiscard]] std::filesystem::path ShownName(const TMember& member) const;
    // Renames the member to its final name and returns that name.
    std::filesystem::path RenameIntoPlace(const TMember& member) const;

    std::filesystem::path base;
    std::string marker;
    std::filesystem::path temporaryBase;
    std::vector<TMember> members;
};

}  // namespace Orvex
