/*
 * Implements file and memory byte streams. A file sink never throws from Write: it keeps the errno
 * of the first failed write and reports it when Close runs. Memory streams keep a read position or
 * an optional byte capacity, and ReadAll drains any source in 64 KiB chunks.
 */
#include "store/TByteStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/TOrvexError.h"

namespace Orvex {

TFileSource::TFileSource(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "rb")), path(path) {
    if (!file) throw TOrvexError("Cannot open file " + path.string());
}

std::size_t TFileSource::Read(void* buffer, std::size_t size) {
    const std::size_t got = std::fread(buffer, 1, size, file.get());
    // A short read without ferror is the end of the file, so it is returned as a count rather than
    // thrown.
    if (got < size && std::ferror(file.get()))
        throw TOrvexError("Cannot read file " + path.string() + ": " + std::strerror(errno));
    return got;
}

TFileSink::TFileSink(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "wb")), path(path) {
    if (!file) throw TOrvexError("Cannot create file " + path.string() + ": " + std::strerror(errno));
}

std::size_t TFileSink::Write(const void* buffer, std::size_t size) {
    if (!file) return 0;
    const std::size_t written = std::fwrite(buffer, 1, size, file.get());
    // Only the first failure is kept, so Close reports the original cause.
    if (written < size && writeError == 0) writeError = errno;
    return written;
}

void TFileSink::Close() {
    if (!file) return;
    if (std::fflush(file.get()) != 0 && writeError == 0) writeError = errno;
    if (std::ferror(file.get()) && writeError == 0) writeError = EIO;
    // release() hands the FILE to fclose so the owner's closer does not close it a second time.
    if (std::fclose(file.release()) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0) throw TOrvexError("Cannot write file " + path.string() + ": " + std::strerror(writeError));
}

std::size_t TMemorySource::Read(void* buffer, std::size_t size) {
    // With 10 bytes, position 8 and size 5, this gives n = 2.
    const std::size_t n = std::min(size, bytes.size() - position);
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return n;
}

std::size_t TMemorySink::Write(const void* buffer, std::size_t size) {
    // With capacity 4, 3 bytes held and 5 offered, room is 1 and Write returns 1.
    const std::size_t room = capacity > bytes.size() ? capacity - bytes.size() : 0;
    const std::size_t n = std::min(size, room);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    return n;
}

std::vector<std::uint8_t> ReadAll(TByteSource& source) {
    std::vector<std::uint8_t> all;
    std::uint8_t chunk[65536];
    while (const std::size_t n = source.Read(chunk, sizeof chunk)) all.insert(all.end(), chunk, chunk + n);
    return all;
}

}  // namespace Orvex
