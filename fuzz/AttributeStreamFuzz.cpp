// Feeds arbitrary bytes to the compact attribute stream reader: definition
// line, record lines and the conversion of every value, without files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/TOrvexError.h"
#include "store/TAttributeStreamReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Orvex::TMemorySource source({data, size});
    try {
        Orvex::TAttributeStreamReader reader(source, "fuzz");
        const auto& fields = reader.Fields();
        if (fields.size() > Orvex::TAttributeStreamReader::MaxFieldCount) std::abort();
        for (const auto& field : fields) {
            if (field.Type != 'S' && field.Type != 'I' && field.Type != 'D') std::abort();
            if (field.Width < 0 || field.Decimals < 0 || (field.Type != 'D' && field.Decimals != 0)) std::abort();
        }
        std::vector<std::string> tokens;
        int previous = reader.RecordIndex();
        while (reader.NextRecord(tokens)) {
            if (reader.RecordIndex() != previous + 1) std::abort();
            previous = reader.RecordIndex();
            for (std::size_t j = 0; j < tokens.size() && j < fields.size(); ++j) {
                // Each value on its own: a bad one ends a real build, here it only ends the value.
                try {
                    if (fields[j].Type == 'I') (void)reader.IntegerValue(tokens[j], j);
                    if (fields[j].Type == 'D') (void)reader.DecimalValue(tokens[j], j);
                } catch (const Orvex::TOrvexError&) {
                }
            }
        }
    } catch (const Orvex::TOrvexError&) {
    }
    return 0;
}
