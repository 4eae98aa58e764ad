/*
 * Reads a compact shape stream one record at a time. The constructor reads and checks the header,
 * then each ReadRecord call fills a reused TShapeRecord until RecordCount records have been read.
 * Every read goes through ReadFully. ReadPairs fills paired arrays in chunks of 8192 pairs through
 * the shared chunk buffer. Fail names the record by nextRecord, which advances only after a record
 * is read whole.
 */
#include "store/TShapeStreamReader.h"

#include <algorithm>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// Pairs of 32-bit values read per step: 64 KiB of stream at a time bounds
// what a record can make the reader allocate ahead of its data.
constexpr std::size_t ChunkPairs = 8192;

// Little-endian: bytes 01 00 00 00 give 1, and a top byte of 0x80 or more gives a negative value
// through the unsigned-to-signed cast.
std::int32_t Int32At(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// chunk is sized once at 8192 * 8 = 65536 bytes and reused by every ReadPairs call.
TShapeStreamReader::TShapeStreamReader(TByteSource& source, std::string streamName)
    : source(source), streamName(std::move(streamName)), chunk(ChunkPairs * 8) {
    std::uint8_t header[HeaderSize];
    const std::size_t got = ReadFully(header, HeaderSize);
    if (got != HeaderSize)
        throw TOrvexError(this->streamName + ": the shape stream ends inside its " + std::to_string(HeaderSize) +
                          "-byte header (" + std::to_string(got) + " bytes)");
    shapeType = Int32At(header + 8);
    recordCount = Int32At(header + 16);
    // The count is checked before the type, so a stream with both faults reports the count.
    if (recordCount < 0)
        throw TOrvexError(this->streamName + ": the shape stream announces a negative record count (" +
                          std::to_string(recordCount) + ")");
    // Checked here, not per record: a stream without records still gives its
    // type to the .shp header.
    if (shapeType != PointType && shapeType != ArcType && shapeType != PolygonType)
        throw TOrvexError(this->streamName + ": shape type " + std::to_string(shapeType) +
                          " is none of point (1), arc (3) and polygon (5)");
}

// A short read from the source is continued, and only a Read of 0 stops early. Callers compare the
// returned count with size to detect the end of the stream.
std::size_t TShapeStreamReader::ReadFully(std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = source.Read(buffer + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

// nextRecord has not been advanced for the failing record, so the message gives that record's
// 0-based index.
void TShapeStreamReader::Fail(const std::string& what) const {
    throw TOrvexError(streamName + ": shape record " + std::to_string(nextRecord) + " of " +
                      std::to_string(recordCount) + ": " + what);
}

template <typename T, typename Convert>
void TShapeStreamReader::ReadPairs(std::int64_t count, std::vector<T>& first, std::vector<T>& second, Convert convert,
                                   const char* what) {
    first.clear();
    second.clear();
    // count is never negative here: ReadRecord rejects a negative VertexCount and passes PartCount
    // only when it is above 1.
    const auto total = static_cast<std::size_t>(count);
    std::size_t done = 0;
    while (done < total) {
        // For a count of 20000 the chunks are 8192, 8192 and 3616 pairs.
        const std::size_t n = std::min(total - done, ChunkPairs);
        const std::size_t got = ReadFully(chunk.data(), n * 8);
        if (got != n * 8)
            Fail(std::string("the stream ends inside the ") + what + " (" + std::to_string(done + got / 8) + " of " +
                 std::to_string(total) + " announced)");
        // Grow only once the bytes are here; vector growth stays geometric.
        first.resize(done + n);
        second.resize(done + n);
        const std::uint8_t* p = chunk.data();
        for (std::size_t i = 0; i < n; ++i, p += 8) {
            first[done + i] = convert(Int32At(p));
            second[done + i] = convert(Int32At(p + 4));
        }
        done += n;
    }
}

bool TShapeStreamReader::ReadRecord(TShapeRecord& record) {
    // Once the announced records are read, no further bytes are taken from the source.
    if (nextRecord >= recordCount) return false;

    std::uint8_t counts[8];
    if (ReadFully(counts, sizeof counts) != sizeof counts)
        Fail("the stream ends before the record's part and vertex counts");
    record.PartCount = Int32At(counts);
    record.VertexCount = Int32At(counts + 4);

    const bool point = shapeType == PointType;
    if (record.VertexCount < 0) Fail("negative vertex count " + std::to_string(record.VertexCount));
    if (point && record.VertexCount < 1) Fail("a point record has no vertex");
    if (!point && record.PartCount < 1)
        Fail("an arc or polygon needs at least one part, but PartCount is " + std::to_string(record.PartCount));

    const auto asInt = [](std::int32_t v) { return static_cast<int>(v); };
    // A record with PartCount 0 or 1 has no part table in the stream.
    if (record.PartCount > 1) {
        // A point's part table is read only to step over it.
        ReadPairs(record.PartCount, record.PartTypes, record.PartStarts, asInt, "part table");
        if (!point) {
            for (int i = 0; i < record.PartCount; ++i) {
                const int start = record.PartStarts[i];
                // Starts must lie within the vertices and strictly ascend. With 10 vertices,
                // starts 0, 4, 4 fail at part 2.
                if (start < 0 || start >= record.VertexCount)
                    Fail("part " + std::to_string(i) + " starts at vertex " + std::to_string(start) + ", outside 0.." +
                         std::to_string(record.VertexCount - 1));
                if (i > 0 && start <= record.PartStarts[i - 1])
                    Fail("part " + std::to_string(i) + " starts at vertex " + std::to_string(start) +
                         ", not after the previous part's start " + std::to_string(record.PartStarts[i - 1]));
            }
        }
    } else {
        // Cleared so that a record without a part table keeps no starts from the previous record.
        record.PartTypes.clear();
        record.PartStarts.clear();
    }

    // Coordinates are millionths of a degree.
    ReadPairs(
        record.VertexCount, record.X, record.Y, [](std::int32_t v) { return v / 1000000.0; }, "vertices");
    // Advanced only after the whole record has been read, so a record that throws is not counted
    // as read.
    ++nextRecord;
    return true;
}

}  // namespace Orvex
