#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/TByteStream.h"

namespace Orvex {

// One record of a compact shape stream, in the form shapelib takes it. The
// arrays are sized for the record and keep their capacity for the next one.
struct TShapeRecord {
    int PartCount = 0;            // as stored; a point record's is not used
    int VertexCount = 0;          // as stored; X and Y hold this many vertices
    std::vector<int> PartTypes;   // filled only when PartCount > 1
    std::vector<int> PartStarts;  // filled only when PartCount > 1
    std::vector<double> X;        // longitude in degrees
    std::vector<double> Y;        // latitude in degrees
};

// Reads a compact shape stream: a 104-byte header (ShapeType at offset 8,
// RecordCount at offset 16, the rest ignored) and then one record at a time.
// No count read from the stream is trusted for allocation: arrays grow only
// as their bytes arrive, so a count larger than the data fails with a read
// error at the real end of the stream instead of a huge allocation.
class TShapeStreamReader {
public:
    static constexpr std::size_t HeaderSize = 104;
    static constexpr int PointType = 1;
    static constexpr int ArcType = 3;
    static constexpr int PolygonType = 5;

    // Reads the header. streamName says in error messages which stream failed.
    // Throws TOrvexError when the header is cut short or RecordCount is negative.
    TShapeStreamReader(TByteSource& source, std::string streamName);

    [[nodiscard]] int ShapeType() const { return shapeType; }
    [[nodiscard]] int RecordCount() const { return recordCount; }
    // Index of the record the next ReadRecord reads (0-based).
    [[nodiscard]] int NextRecordIndex() const { return nextRecord; }

    // Reads the next record into record and returns true, or returns false
    // once RecordCount records have been read. Throws TOrvexError naming the
    // record when the stream ends inside it, when the shape type is not 1, 3
    // or 5, when an arc or polygon has no part, a point has no vertex, a
    // count is negative, or a part start lies outside the vertices or does
    // not ascend.
    [[nodiscard]] bool ReadRecord(TShapeRecord& record);

private:
    template <typename T, typename Convert>
    void ReadPairs(std::int64_t count, std::vector<T>& first, std::vector<T>& second, Convert convert,
                   const char* what);
    std::size_t ReadFully(std::uint8_t* buffer, std::size_t size);
    [[noreturn]] void Fail(const std::string& what) const;

    TByteSource& source;
    std::string streamName;
    int shapeType = 0;
    int recordCount = 0;
    int nextRecord = 0;
    std::vector<std::uint8_t> chunk;
};

}  // namespace Orvex
