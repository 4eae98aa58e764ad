#include "store/TBrlShapeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "app/TOrvexError.h"
#include "store/TAttributeStreamReader.h"
#include "store/TShapeStreamReader.h"
#include "store/TShapelibHandles.h"

namespace Orvex {

namespace {

// ---------------------------------------------------------------------------
// Buffered file I/O for shapelib.
//
// shapelib writes a shapefile record by record, seeking before each one, and
// its default stdio hooks turn every seek into a flush: many small writes.
// These hooks keep a write-back window per file and write it out in large
// pieces, producing the same bytes.

constexpr std::size_t WindowCapacity = std::size_t{1} << 20;

// What went wrong with the files of one build. shapelib's hooks carry no
// context pointer, so the hooks of the running build find it through a
// thread-local pointer that TIoScope sets for the length of the build.
struct TIoStatus {
    std::string failure;          // first file failure, as the user reads it
    std::string shapelibMessage;  // last message shapelib reported

    void Fail(std::string text) {
        if (failure.empty()) failure = std::move(text);
    }
};

thread_local TIoStatus* currentStatus = nullptr;

// Notes "<what><path>[: <reason>]" as the build's failure. Hooks must not
// throw into shapelib's C code: when even the text cannot be made, the failed
// call's own result still tells shapelib.
void ReportFailure(const char* what, const std::string& path, int error = 0) noexcept {
    if (!currentStatus) return;
    try {
        std::string text = what + path;
        if (error) text += std::string(": ") + std::strerror(error);
        currentStatus->Fail(std::move(text));
    } catch (...) {
    }
}

class TIoScope {
public:
    TIoScope() : previous(currentStatus) { currentStatus = &status; }
    ~TIoScope() { currentStatus = previous; }
    TIoScope(const TIoScope&) = delete;
    TIoScope& operator=(const TIoScope&) = delete;

    // Throws the first file failure of the build, if there was one.
    void ThrowIfFailed() const {
        if (!status.failure.empty()) throw TOrvexError(status.failure);
    }
    // Throws the first file failure, or fallback when shapelib failed without one.
    [[noreturn]] void Throw(const std::string& fallback) const {
        ThrowIfFailed();
        throw TOrvexError(status.shapelibMessage.empty() ? fallback : fallback + " (" + status.shapelibMessage + ")");
    }

    TIoStatus status;

private:
    TIoStatus* previous;
};

// One open file behind the hooks: a descriptor, the logical position and
// size, and a window of not yet written bytes [windowStart, windowStart +
// window.size()). Writes inside or right after the window extend it; any
// other write, a read, a flush or the close writes the window out first.
class TBufferedFile {
public:
    static TBufferedFile* Open(const char* path, const char* access) noexcept {
        const bool create = std::strchr(access, 'w') != nullptr;
        const bool update = create || std::strchr(access, '+') != nullptr;
        const int flags = (update ? O_RDWR : O_RDONLY) | (create ? O_CREAT | O_TRUNC : 0) | O_CLOEXEC;
        auto* file = new (std::nothrow) TBufferedFile();
        if (!file) return nullptr;
        try {
            file->path = path;
        } catch (...) {
            delete file;
            return nullptr;
        }
        const int fd = ::open(path, flags, 0666);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0) ::close(fd);
            ReportFailure(create ? "Cannot create file " : "Cannot open file ", file->path);
            delete file;
            return nullptr;
        }
        file->fd = fd;
        file->size = static_cast<std::uint64_t>(info.st_size);
        return file;
    }

    std::size_t Read(void* buffer, std::size_t bytes) noexcept {
        if (!WriteWindow()) return 0;
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                ::pread(fd, static_cast<char*>(buffer) + done, bytes - done, static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        position += done;
        return done;
    }

    bool Write(const void* data, std::size_t bytes) noexcept {
        if (failed) return false;
        const auto* p = static_cast<const std::uint8_t*>(data);
        const std::uint64_t windowEnd = windowStart + window.size();
        if (!window.empty() && position >= windowStart && position <= windowEnd &&
            position - windowStart + bytes <= WindowCapacity) {
            const std::size_t offset = position - windowStart;
            if (offset + bytes > window.size()) window.resize(offset + bytes);  // within reserved capacity
            std::memcpy(window.data() + offset, p, bytes);
        } else {
            if (!WriteWindow()) return false;
            if (bytes >= WindowCapacity) {
                if (!WriteAt(p, bytes, position)) return false;
            } else {
                try {
                    window.reserve(WindowCapacity);
                } catch (...) {
                    // No room for a window: write straight through.
                    if (!WriteAt(p, bytes, position)) return false;
                    Advance(bytes);
                    return true;
                }
                windowStart = position;
                window.assign(p, p + bytes);
            }
        }
        Advance(bytes);
        return true;
    }

    int Seek(SAOffset offset, int whence) noexcept {
        switch (whence) {
            case SEEK_SET:
                position = offset;
                return 0;
            case SEEK_CUR:
                position += offset;
                return 0;  // offset wraps for negative moves
            case SEEK_END:
                position = size + offset;
                return 0;
            default:
                return -1;
        }
    }

    [[nodiscard]] std::uint64_t Tell() const noexcept { return position; }

    int Flush() noexcept { return WriteWindow() ? 0 : EOF; }

    // Writes out what is left, closes and frees the file.
    int Close() noexcept {
        bool ok = WriteWindow();
        if (::close(fd) != 0 && !failed) {
            Failed(errno);
            ok = false;
        }
        delete this;
        return ok ? 0 : EOF;
    }

private:
    TBufferedFile() = default;

    void Advance(std::size_t bytes) noexcept {
        position += bytes;
        size = std::max(size, position);
    }

    bool WriteWindow() noexcept {
        if (window.empty()) return !failed;
        const bool ok = WriteAt(window.data(), window.size(), windowStart);
        window.clear();
        return ok;
    }

    bool WriteAt(const std::uint8_t* data, std::size_t bytes, std::uint64_t offset) noexcept {
        if (failed) return false;
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pwrite(fd, data + done, bytes - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // pwrite writing nothing without an error means the device is full.
                Failed(n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    void Failed(int error) noexcept {
        failed = true;
        ReportFailure("Cannot write file ", path, error);
    }

    int fd = -1;
    std::string path;
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    bool failed = false;
};

TBufferedFile* AsFile(SAFile file) { return reinterpret_cast<TBufferedFile*>(file); }

SAFile HookOpen(const char* path, const char* access) {
    return reinterpret_cast<SAFile>(TBufferedFile::Open(path, access));
}

SAOffset HookRead(void* buffer, SAOffset size, SAOffset count, SAFile file) {
    if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    return AsFile(file)->Read(buffer, size * count) / size;
}

SAOffset HookWrite(void* buffer, SAOffset size, SAOffset count, SAFile file) {
    if (size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    return AsFile(file)->Write(buffer, size * count) ? count : 0;
}

SAOffset HookSeek(SAFile file, SAOffset offset, int whence) {
    return static_cast<SAOffset>(AsFile(file)->Seek(offset, whence));
}

SAOffset HookTell(SAFile file) { return static_cast<SAOffset>(AsFile(file)->Tell()); }

int HookFlush(SAFile file) { return AsFile(file)->Flush(); }

int HookClose(SAFile file) { return AsFile(file)->Close(); }

int HookRemove(const char* path) { return ::unlink(path); }

void HookError(const char* message) {
    if (!currentStatus) return;
    try {
        currentStatus->shapelibMessage = message;
    } catch (...) {
    }
}

SAHooks BufferedHooks() {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = HookOpen;
    hooks.FRead = HookRead;
    hooks.FWrite = HookWrite;
    hooks.FSeek = HookSeek;
    hooks.FTell = HookTell;
    hooks.FFlush = HookFlush;
    hooks.FClose = HookClose;
    hooks.Remove = HookRemove;
    hooks.Error = HookError;
    return hooks;
}

// The text of a number in a numeric .dbf field, exactly as shapelib's
// DBFWriteIntegerAttribute and DBFWriteDoubleAttribute make it: printf's
// "%<width>.<decimals>f" (right-aligned; shapelib pads to at most 254
// characters even in a 255-wide field), cut to the field width when longer.
// std::to_chars gives printf's digits for a precision in the C locale;
// unlike printf it ignores the user's locale, so the decimal separator is
// always ".", and it is several times faster, which counts for the hundreds
// of thousands of values of a layer.
class TDbfNumberFormatter {
public:
    // Returns a NUL-terminated text of at most width characters; shapelib
    // fills the rest of the field with spaces.
    const char* Format(double value, int width, int decimals) {
        const auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        const std::size_t length = error == std::errc() ? static_cast<std::size_t>(end - digits) : 0;
        const auto size = static_cast<std::size_t>(width);
        const std::size_t padded = std::min<std::size_t>(size, 254);
        std::size_t used = 0;
        if (length >= size) {
            std::memcpy(text, digits, used = size);
        } else if (length >= padded) {
            std::memcpy(text, digits, used = length);
        } else {
            std::memset(text, ' ', padded - length);
            std::memcpy(text + padded - length, digits, length);
            used = padded;
        }
        text[used] = '\0';
        return text;
    }

private:
    // A double has at most 309 integer digits; decimals are at most 255.
    char digits[1 + 309 + 1 + 255 + 8];
    char text[256];
};

// The .dbf name: fileName with its last three characters replaced by "dbf".
std::string DbfFileName(const std::filesystem::path& fileName) {
    std::string name = fileName.string();
    if (fileName.extension().string().size() != 4)
        throw TOrvexError("The file name " + name + " does not end in a three-letter extension");
    name.replace(name.size() - 3, 3, "dbf");
    return name;
}

TShpObject CreateShape(int shapeType, TShapeRecord& record) {
    SHPObject* object = nullptr;
    if (shapeType == TShapeStreamReader::PointType) {
        // A point is the record's first vertex; further vertices were read and are not used.
        object =
            SHPCreateObject(shapeType, -1, 0, nullptr, nullptr, 1, record.X.data(), record.Y.data(), nullptr, nullptr);
    } else if (record.PartCount == 1) {
        // No part arrays: shapelib makes one part starting at vertex 0.
        object = SHPCreateObject(shapeType, -1, 0, nullptr, nullptr, record.VertexCount, record.X.data(),
                                 record.Y.data(), nullptr, nullptr);
    } else {
        object = SHPCreateObject(shapeType, -1, record.PartCount, record.PartStarts.data(), record.PartTypes.data(),
                                 record.VertexCount, record.X.data(), record.Y.data(), nullptr, nullptr);
    }
    if (!object) throw std::bad_alloc();
    return TShpObject(object);
}

// An empty record line stands for a record whose fields are all empty, so
// that the following lines keep their record numbers.
void WriteEmptyRecord(DBFHandle dbf, int record) {
    char empty[] = "";
    DBFWriteAttributeDirectly(dbf, record, 0, empty);
}

// Names the two counts that must agree in a shapefile set.
std::string CountsDiffer(const std::string& dbfName, const std::string& records, int shapeCount) {
    return dbfName + ": the attribute stream has " + records + " but the shape stream has " +
           std::to_string(shapeCount) + " shape(s); every shape needs exactly one record";
}

// Writes the .dbf from the attribute stream, record by record. With a
// shapeCount (a shapefile set) the stream must hold exactly that many records.
void WriteDbf(TByteSource& attributeStream, const std::string& dbfName, SAHooks& hooks, TIoScope& io,
              std::optional<int> shapeCount) {
    // "LDID/87" is what DBFCreate itself passes: ANSI code page mark, no .cpg file.
    TDbfHandle dbf(DBFCreateLL(dbfName.c_str(), "LDID/87", &hooks));
    if (!dbf) io.Throw("Cannot create file " + dbfName);

    TAttributeStreamReader reader(attributeStream, dbfName);
    const std::vector<TAttributeField>& fields = reader.Fields();
    // Width and decimals as shapelib keeps them (it caps a width above 255).
    std::vector<std::pair<int, int>> numberShapes;
    for (const TAttributeField& field : fields) {
        const DBFFieldType type = field.Type == 'S' ? FTString : field.Type == 'I' ? FTInteger : FTDouble;
        const int index =
            DBFAddField(dbf.get(), field.Name.c_str(), type, field.Width, field.Type == 'D' ? field.Decimals : 0);
        if (index < 0)
            io.Throw(dbfName + ": cannot add field \"" + field.Name + "\" (type " + field.Type + ", width " +
                     std::to_string(field.Width) + ", decimals " + std::to_string(field.Decimals) + ")");
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(dbf.get(), index, nullptr, &width, &decimals);
        numberShapes.emplace_back(width, decimals);
    }

    TDbfNumberFormatter formatter;
    const auto writeNumber = [&](int record, std::size_t field, double value) {
        const auto [width, decimals] = numberShapes[field];
        // Same bytes as DBFWriteDoubleAttribute (DBFWriteIntegerAttribute writes its int as a double).
        DBFWriteAttributeDirectly(dbf.get(), record, static_cast<int>(field),
                                  const_cast<char*>(formatter.Format(value, width, decimals)));
    };
    std::vector<std::string> tokens;
    int records = 0;
    while (reader.NextRecord(tokens)) {
        const int record = reader.RecordIndex();
        // Refused at the first record too many, before it is written.
        if (shapeCount && record >= *shapeCount)
            throw TOrvexError(
                CountsDiffer(dbfName, "more than " + std::to_string(*shapeCount) + " record(s)", *shapeCount));
        records = record + 1;
        if (tokens.empty() && !fields.empty()) WriteEmptyRecord(dbf.get(), record);
        // Tokens beyond the defined fields are ignored; fields without a token
        // stay empty. A value wider than its field is cut to the width, as
        // shapelib does.
        const std::size_t count = std::min(tokens.size(), fields.size());
        for (std::size_t j = 0; j < count; ++j) {
            switch (fields[j].Type) {
                case 'S':
                    DBFWriteStringAttribute(dbf.get(), record, static_cast<int>(j), tokens[j].c_str());
                    break;
                case 'I':
                    writeNumber(record, j, reader.IntegerValue(tokens[j], j));
                    break;
                default:
                    writeNumber(record, j, reader.DecimalValue(tokens[j], j));
                    break;
            }
        }
        io.ThrowIfFailed();
    }
    // An empty last line is a line end after the last record, unless the
    // shapes lack exactly that one record: then it is the last record, with
    // every field empty.
    if (shapeCount && records == *shapeCount - 1 && reader.EndedWithEmptyLine()) {
        if (!fields.empty()) WriteEmptyRecord(dbf.get(), records);
        ++records;
        io.ThrowIfFailed();
    }
    if (shapeCount && records != *shapeCount)
        throw TOrvexError(CountsDiffer(dbfName, std::to_string(records) + " record(s)", *shapeCount));
    DBFClose(dbf.release());
    io.ThrowIfFailed();
}

}  // namespace

void TBrlShapeFile::BuildShapefile(TByteSource& shapeStream, TByteSource& attributeStream,
                                   const std::filesystem::path& shpFileName) {
    const std::string shpName = shpFileName.string();
    const std::string dbfName = DbfFileName(shpFileName);
    TIoScope io;
    SAHooks hooks = BufferedHooks();

    TShapeStreamReader reader(shapeStream, shpName);
    TShpHandle shp(SHPCreateLL(shpName.c_str(), reader.ShapeType(), &hooks));
    if (!shp) io.Throw("Cannot create file " + shpName);

    TShapeRecord record;
    while (reader.ReadRecord(record)) {
        const TShpObject object = CreateShape(reader.ShapeType(), record);
        if (SHPWriteObject(shp.get(), -1, object.get()) < 0)
            io.Throw("Cannot write shape " + std::to_string(reader.NextRecordIndex() - 1) + " to " + shpName);
    }
    SHPClose(shp.release());
    io.ThrowIfFailed();

    WriteDbf(attributeStream, dbfName, hooks, io, reader.RecordCount());
}

void TBrlShapeFile::BuildDbf(TByteSource& attributeStream, const std::filesystem::path& fileName) {
    const std::string dbfName = DbfFileName(fileName);
    TIoScope io;
    SAHooks hooks = BufferedHooks();
    WriteDbf(attributeStream, dbfName, hooks, io, std::nullopt);
}

std::vector<std::string> SplitAttributeLine(std::string_view line, bool keepEmpty) {
    // The steps follow the tokenizer's definition, with the text as a view that
    // loses its front instead of a string that is cut; i is 0-based here.
    constexpr char Delimiter = '|';
    constexpr char Quote = '"';
    std::vector<std::string> tokens;
    std::string_view text = line;
    if (text.empty()) return tokens;

    while (!text.empty() && text.front() == Delimiter) {
        text.remove_prefix(1);
        if (keepEmpty) tokens.emplace_back();
    }
    if (text.empty()) return tokens;

    std::size_t i = 0;
    for (;;) {
        const std::size_t n = text.size();
        while (i < n && text[i] != Delimiter && text[i] != Quote) ++i;

        if (i + 1 >= n) {
            // At the last character or beyond: the rest of the text ends the line.
            const char last = text[n - 1];
            if (last != Delimiter && last != Quote) {
                tokens.emplace_back(text);
            } else {
                tokens.emplace_back(text.substr(0, n - 1));
                if (last == Delimiter && keepEmpty) tokens.emplace_back();
            }
            return tokens;
        }

        if (text[i] == Quote) {
            std::size_t j = text.find(Quote, i + 1);
            if (j == std::string_view::npos) j = n;
            // The token runs from the second character to the one before the closing quote.
            tokens.emplace_back(text.substr(1, j - 1));
            if (j + 1 >= n) return tokens;
            text.remove_prefix(j + 1);
            if (text.front() == Delimiter) {
                if (text.size() == 1) {
                    if (keepEmpty) tokens.emplace_back();
                    return tokens;
                }
                text.remove_prefix(1);
                i = 0;
            }
            continue;  // with i unchanged when no delimiter followed the quote
        }

        // A delimiter before the last character.
        if (i > 0 || keepEmpty) tokens.emplace_back(text.substr(0, i));
        text.remove_prefix(i + 1);
        i = 0;
    }
}

}  // namespace Orvex
