#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/TByteStream.h"

namespace Orvex {

// One field of a compact attribute stream's definition line.
struct TAttributeField {
    char Type = 'S';  // 'S' text, 'I' integer, 'D' decimal number
    std::string Name;
    int Width = 0;
    int Decimals = 0;  // 0 for 'S' and 'I'
};

// Reads a compact attribute stream: single-byte text split into lines at
// CR LF, a lone CR or a lone LF (a NUL byte ends the text). Line 0 defines
// the fields in groups "S|name|width", "I|name|width", "D|name|width|decimals";
// every later line holds the values of one record, "|"-separated. The text is
// read from its source piece by piece and one line at a time is held, so the
// memory a stream takes is bounded by its longest line, not its size.
class TAttributeStreamReader {
public:
    // The most fields a dBASE table can hold.
    static constexpr std::size_t MaxFieldCount = 255;
    // The longest line read, in bytes. A dBASE record holds at most 255 fields
    // of 255 characters; a longer line is no record but damaged data.
    static constexpr std::size_t MaxLineLength = std::size_t{1} << 20;

    // Reads the definition line from source, which must outlive the reader.
    // streamName says in error messages which stream failed. Throws
    // TOrvexError when there is no definition line, a group is cut short, a
    // width or decimals token is not a decimal integer, or more than
    // MaxFieldCount fields are defined. A token other than "S", "I" or "D"
    // where a group should start is skipped.
    TAttributeStreamReader(TByteSource& source, std::string streamName);
    TAttributeStreamReader(const TAttributeStreamReader&) = delete;
    TAttributeStreamReader& operator=(const TAttributeStreamReader&) = delete;

    [[nodiscard]] const std::vector<TAttributeField>& Fields() const { return fields; }

    // Splits the next record line into its tokens (empty tokens kept) and
    // returns true; returns false after the last record. An empty line gives
    // no tokens, except that an empty last line is no record: it is what a
    // line end after the last record leaves. Throws TOrvexError naming the
    // line when a line is longer than MaxLineLength.
    [[nodiscard]] bool NextRecord(std::vector<std::string>& tokens);
    // True once NextRecord has passed over an empty last line. A stream that
    // ends in an empty record line looks the same, so a reader that knows how
    // many records to expect may take it as one.
    [[nodiscard]] bool EndedWithEmptyLine() const { return endedWithEmptyLine; }
    // The record index of the line NextRecord returned last (its line number - 1).
    [[nodiscard]] int RecordIndex() const { return lineNumber - 1; }

    // Converts token to the value of integer field number field of the current
    // record; throws TOrvexError naming the text, the record and the field
    // when it is not a decimal integer in the range of a 32-bit int.
    // Surrounding spaces are allowed.
    [[nodiscard]] int IntegerValue(std::string_view token, std::size_t field) const;
    // Same for a decimal number written with "." whatever the locale.
    [[nodiscard]] double DecimalValue(std::string_view token, std::size_t field) const;

private:
    [[nodiscard]] bool NextLine();
    [[nodiscard]] bool AtEnd();
    [[nodiscard]] bool Fill();
    void ParseDefinitions(std::string_view line);
    [[noreturn]] void FailValue(std::string_view token, std::size_t field, const char* expected) const;

    TByteSource& source;
    std::string streamName;
    std::vector<char> buffer;
    std::size_t position = 0;  // next unread byte of buffer
    std::size_t end = 0;       // bytes of buffer filled
    bool ended = false;        // the source has ended or a NUL byte was found
    bool afterCr = false;      // the last line ended at a CR: a LF right after it belongs to it
    std::string line;          // the line read last
    int lineNumber = -1;       // 0-based; line 0 is the definition line
    bool endedWithEmptyLine = false;
    std::vector<TAttributeField> fields;
};

}  // namespace Orvex
