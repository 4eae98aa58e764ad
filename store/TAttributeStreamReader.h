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
// held whole; record lines are split one at a time.
class TAttributeStreamReader {
public:
    // The most fields a dBASE table can hold.
    static constexpr std::size_t MaxFieldCount = 255;

    // Reads the whole stream and parses its definition line. streamName says
    // in error messages which stream failed. Throws TOrvexError when there is
    // no definition line, a group is cut short, a width or decimals token is
    // not a decimal integer, or more than MaxFieldCount fields are defined.
    // A token other than "S", "I" or "D" where a group should start is skipped.
    TAttributeStreamReader(TByteSource& source, std::string streamName);

    [[nodiscard]] const std::vector<TAttributeField>& Fields() const { return fields; }

    // Splits the next record line into its tokens (empty tokens kept) and
    // returns true; returns false after the last line. An empty line gives
    // no tokens.
    [[nodiscard]] bool NextRecord(std::vector<std::string>& tokens);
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
    [[nodiscard]] bool NextLine(std::string_view& line);
    void ParseDefinitions(std::string_view line);
    [[noreturn]] void FailValue(std::string_view token, std::size_t field, const char* expected) const;

    std::string streamName;
    std::string text;
    std::size_t position = 0;
    int lineNumber = -1;
    std::vector<TAttributeField> fields;
};

}  // namespace Orvex
