#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace Orvex {

// A readable byte stream: a blob, a file, a buffer in a test.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads up to size bytes into buffer and returns how many were read. Fewer
    // than size only at the end of the stream; 0 means the stream has ended.
    // Failures of the underlying medium throw TOrvexError.
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
};

// A writable byte stream.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    // Writes up to size bytes and returns how many were accepted; fewer than
    // size means the medium is full or failed.
    virtual std::size_t Write(const void* buffer, std::size_t size) = 0;
};

struct TFileCloser {
    void operator()(std::FILE* file) const noexcept {
        if (file) std::fclose(file);
    }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// Reads a file from its start.
class TFileSource final : public TByteSource {
public:
    // Opens path for reading; throws TOrvexError "Cannot open file %s" when it cannot.
    explicit TFileSource(const std::filesystem::path& path);
    std::size_t Read(void* buffer, std::size_t size) override;

private:
    TFilePtr file;
    std::filesystem::path path;
};

// Creates (or truncates) a file and writes to it.
class TFileSink final : public TByteSink {
public:
    // Throws TOrvexError "Cannot create file %s: <reason>" when the file cannot be created.
    explicit TFileSink(const std::filesystem::path& path);
    std::size_t Write(const void* buffer, std::size_t size) override;
    // Flushes and closes; throws "Cannot write file %s: <reason>" when the
    // data could not be written out.
    void Close();

private:
    TFilePtr file;
    std::filesystem::path path;
    int writeError = 0;  // errno of the first failed write
};

// Reads from bytes held by the caller; the bytes must outlive the source.
class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    std::size_t Read(void* buffer, std::size_t size) override;

private:
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// Collects written bytes in memory, optionally refusing bytes past a capacity
// (to stand for a full disk in tests).
class TMemorySink final : public TByteSink {
public:
    TMemorySink() = default;
    explicit TMemorySink(std::size_t capacity) : capacity(capacity) {}
    std::size_t Write(const void* buffer, std::size_t size) override;
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t capacity = SIZE_MAX;
};

// Reads the whole of a source into memory (for small streams and tests).
[[nodiscard]] std::vector<std::uint8_t> ReadAll(TByteSource& source);

}  // namespace Orvex
