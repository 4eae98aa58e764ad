// Feeds arbitrary bytes to the compact shape stream reader and checks that
// every record it accepts is one shapelib can be handed safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/TOrvexError.h"
#include "store/TShapeStreamReader.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Orvex::TMemorySource source({data, size});
    try {
        Orvex::TShapeStreamReader reader(source, "fuzz");
        Orvex::TShapeRecord record;
        while (reader.ReadRecord(record)) {
            const int type = reader.ShapeType();
            Check(type == 1 || type == 3 || type == 5);
            Check(record.VertexCount >= 0);
            Check(record.X.size() == static_cast<std::size_t>(record.VertexCount));
            Check(record.Y.size() == record.X.size());
            // Every vertex came from the stream: 8 bytes each.
            Check(record.X.size() <= size / 8);
            if (type == 1) {
                Check(record.VertexCount >= 1);
                continue;
            }
            Check(record.PartCount >= 1);
            if (record.PartCount == 1) {
                Check(record.PartStarts.empty());
                continue;
            }
            Check(record.PartStarts.size() == static_cast<std::size_t>(record.PartCount));
            Check(record.PartTypes.size() == record.PartStarts.size());
            for (std::size_t i = 0; i < record.PartStarts.size(); ++i) {
                Check(record.PartStarts[i] >= 0 && record.PartStarts[i] < record.VertexCount);
                if (i > 0) Check(record.PartStarts[i] > record.PartStarts[i - 1]);
            }
        }
        Check(reader.NextRecordIndex() == reader.RecordCount());
    } catch (const Orvex::TOrvexError&) {
        // Malformed streams are reported, which is what they should be.
    }
    return 0;
}
