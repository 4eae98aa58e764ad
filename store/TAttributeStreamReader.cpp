#include "store/TAttributeStreamReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "app/TOrvexError.h"
#include "store/TBrlShapeFile.h"

namespace Orvex {

namespace {

// Bytes asked of the source at a time; lines are cut from these pieces.
constexpr std::size_t ReadPiece = std::size_t{64} << 10;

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
    : source(source), streamName(std::move(streamName)), buffer(ReadPiece) {
    if (!NextLine())
        throw TOrvexError(this->streamName + ": the attribute stream is empty; it has no field definition line");
    ParseDefinitions(line);
}

bool TAttributeStreamReader::Fill() {
    if (position < end) return true;
    if (ended) return false;
    position = 0;
    end = source.Read(buffer.data(), buffer.size());
    // A NUL byte ends the text: what follows it is never read.
    if (const void* nul = std::memchr(buffer.data(), 0, end)) {
        end = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data());
        ended = true;
    }
    if (end == 0) ended = true;
    return end > 0;
}

bool TAttributeStreamReader::AtEnd() {
    for (;;) {
        if (!Fill()) return true;
        if (!afterCr) return false;
        // The LF of a CR LF pair may arrive in the next piece of the source.
        afterCr = false;
        if (buffer[position] != '\n') return false;
        ++position;
    }
}

bool TAttributeStreamReader::NextLine() {
    // A line end at the very end of the text starts no further line.
    if (AtEnd()) return false;
    ++lineNumber;
    line.clear();
    while (Fill()) {
        const char* begin = buffer.data() + position;
        const char* stop = buffer.data() + end;
        const char* lineEnd = std::find_if(begin, stop, [](char c) { return c == '\r' || c == '\n'; });
        const auto length = static_cast<std::size_t>(lineEnd - begin);
        if (line.size() + length > MaxLineLength) {
            const std::string which =
                lineNumber == 0 ? "the field definition line" : "record " + std::to_string(lineNumber - 1);
            throw TOrvexError(streamName + ": line " + std::to_string(lineNumber + 1) + " (" + which +
                              ") of the attribute stream is longer than " + std::to_string(MaxLineLength) +
                              " bytes, more than any record can hold");
        }
        line.append(begin, length);
        position += length;
        if (lineEnd != stop) {
            afterCr = *lineEnd == '\r';
            ++position;
            return true;
        }
    }
    return true;  // a final line without a line end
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
    if (!NextLine()) return false;
    if (line.empty() && AtEnd()) {
        // An empty last line is the mark of a line end after the last record.
        --lineNumber;
        endedWithEmptyLine = true;
        return false;
    }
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
