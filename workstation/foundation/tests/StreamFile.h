/*
 * Owns one temporary file for its own lifetime and lends it as a FILE* to the serializers.
 * Writing, loading and the helpers share one file position, so Rewind() must come between writing
 * records and loading them.
 */
#pragma once
// An anonymous temporary file used as a settings stream.

#include <cstdio>
#include <string>
#include <vector>

class StreamFile {
public:
    StreamFile() : f_(std::tmpfile()) {}
    ~StreamFile() {
        if (f_) std::fclose(f_);
    }
    // A copy would close the same file twice.
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    std::FILE* get() const { return f_; }
    operator std::FILE*() const { return f_; }
    void Rewind() { std::fseek(f_, 0, SEEK_SET); }
    long Position() const { return std::ftell(f_); }
    void Write(const std::vector<unsigned char>& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), f_);
    }
    void Write(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), f_); }
    // Returns the whole content and then restores the position, so a check does not disturb a
    // load.
    std::vector<unsigned char> Bytes() {
        long pos = std::ftell(f_);
        std::fseek(f_, 0, SEEK_END);
        std::vector<unsigned char> out(static_cast<std::size_t>(std::ftell(f_)));
        std::fseek(f_, 0, SEEK_SET);
        if (!out.empty() && std::fread(out.data(), 1, out.size(), f_) != out.size()) out.clear();
        std::fseek(f_, pos, SEEK_SET);
        return out;
    }

private:
    std::FILE* f_;
};
