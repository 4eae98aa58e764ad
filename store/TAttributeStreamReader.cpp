#include "store/TAttributeStreamReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "app/TOrvexError.h"
#include "store/TBrlShapeFile.h"

namespace Orvex {

namespace {

std::string_view TrimSpaces(std::string_view token) {
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    return token;
}

// A decimal integer with an optional sign and surrounding spaces, wholly consumed.
[[nodiscard]] bool ParseInt(std::string_view token, int& value) {
    token = TrimSpaces(token);
    if (token.size() > 1 && token.front() == '+' && token[1] != '-') token.remove_prefix(1);
    if (token.empty()) return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
}

// A finite decimal number with "." as separator; from_chars ignores the locale.
[[nodiscard]] bool ParseDouble(std::string_view token, double& value) {
    token = TrimSpaces(token);
    if (token.size() > 1 && token.front() == '+' && token[1] != '-') token.remove_prefix(1);
    if (token.empty()) return false;
    const auto [end, error] =
        std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
    return error == std::errc() && end == token.data() + token.size() && std::isfinite(value);
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

}  // namespace

TAttributeStreamReader::TAttributeStreamReader(TByteSource& source, std::string streamName)
    : streamName(std::move(streamName)) {
    // Read straight into the text, which is held whole; a NUL byte ends it.
    for (;;) {
        // Read pieces grow with the text: few reads for a large stream, little waste for a small one.
        const std::size_t used = text.size();
        const std::size_t chunk = std::clamp<std::size_t>(used, 4096, 1 << 20);
        text.resize(used + chunk);
        const std::size_t n = source.Read(text.data() + used, chunk);
        text.resize(used + n);
        if (n == 0) break;
        if (std::memchr(text.data() + used, 0, n)) break;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);

    std::string_view definitionLine;
    if (!NextLine(definitionLine))
        throw TOrvexError(this->streamName + ": the attribute stream is empty; it has no field definition line");
    ParseDefinitions(definitionLine);
}

bool TAttributeStreamReader::NextLine(std::string_view& line) {
    if (position >= text.size()) return false;
    const std::string_view rest = std::string_view(text).substr(position);
    const std::size_t end = rest.find_first_of("\r\n");
    ++lineNumber;
    if (end == std::string_view::npos) {
        line = rest;
        position = text.size();
        return true;
    }
    line = rest.substr(0, end);
    position += end + (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1);
    return true;
}

void TAttributeStreamReader::ParseDefinitions(std::string_view line) {
    const std::vector<std::string> tokens = SplitAttributeLine(line, false);
    const auto fail = [&](const std::string& what) {
        throw TOrvexError(streamName + ": field definition line: " + what);
    };
    const auto number = [&](const std::string& token, const char* what, const std::string& fieldName) {
        int value = 0;
        if (!ParseInt(token, value) || value < 0)
            fail(std::string(what) + " " + Quoted(token) + " of field " + Quoted(fieldName) +
                 " is not a decimal integer of 0 or more");
        return value;
    };

    std::size_t pos = 0;
    // The groups are read at least once and then while more than one token is
    // left; a single token left over after the last group is ignored.
    do {
        if (pos >= tokens.size()) fail("no field is defined");
        const std::string& letter = tokens[pos];
        const std::size_t groupSize = letter == "D" ? 4 : (letter == "S" || letter == "I") ? 3 : 1;
        if (groupSize == 1) {
            // Not a type letter: step over this one token and go on.
            ++pos;
            continue;
        }
        if (pos + groupSize > tokens.size())
            fail("the group starting at token " + std::to_string(pos) + " (" + Quoted(letter) + ") is cut short");
        if (fields.size() == MaxFieldCount) fail("more than " + std::to_string(MaxFieldCount) + " fields are defined");
        TAttributeField field;
        field.Type = letter[0];
        field.Name = tokens[pos + 1];
        field.Width = number(tokens[pos + 2], "width", field.Name);
        if (field.Type == 'D') {
            field.Decimals = number(tokens[pos + 3], "decimals", field.Name);
            // The .dbf header keeps the decimals in one byte; shapelib would store a larger count cut short.
            if (field.Decimals > 255)
                fail("decimals " + std::to_string(field.Decimals) + " of field " + Quoted(field.Name) +
                     " are more than 255");
        }
        fields.push_back(std::move(field));
        pos += groupSize;
    } while (pos + 1 < tokens.size());
}

bool TAttributeStreamReader::NextRecord(std::vector<std::string>& tokens) {
    std::string_view line;
    if (!NextLine(line)) return false;
    tokens = SplitAttributeLine(line, true);
    return true;
}

void TAttributeStreamReader::FailValue(std::string_view token, std::size_t field, const char* expected) const {
    const std::string fieldName = field < fields.size() ? fields[field].Name : std::to_string(field);
    throw TOrvexError(streamName + ": record " + std::to_string(RecordIndex()) + ", field " + Quoted(fieldName) + ": " +
                      Quoted(token) + " is not " + expected);
}

int TAttributeStreamReader::IntegerValue(std::string_view token, std::size_t field) const {
    int value = 0;
    if (!ParseInt(token, value)) FailValue(token, field, "a decimal integer");
    return value;
}

double TAttributeStreamReader::DecimalValue(std::string_view token, std::size_t field) const {
    double value = 0;
    if (!ParseDouble(token, value)) FailValue(token, field, "a decimal number");
    return value;
}

}  // namespace Orvex
