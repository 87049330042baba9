#pragma once
// Writes the raw image of a scan, line by line as the lines arrive, into a
// new uncompressed 16-bit grey-scale TIFF file (little-endian, one strip)
// in the image folder, and finishes it with a directory of 24 entries when
// the scan ends. A scan that ends early keeps its whole lines only. The
// file is given its full length before the first line so that line writes
// never extend it. Results are 0 or a code 4251 to 4258.

#include "vanto/Clock.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace vanto {

class CTiffWriter {
public:
    // The clock's milliseconds name the files.
    explicit CTiffWriter(IClock& clock);
    ~CTiffWriter();
    CTiffWriter(const CTiffWriter&) = delete;
    CTiffWriter& operator=(const CTiffWriter&) = delete;

    // Creates the folder (one level) when missing; 4258 leaves the folder unchanged.
    int SetImageDirectory(const std::string& path);
    std::string ImageDirectory() const;

    int Open(std::uint32_t width, std::uint32_t height, std::uint32_t xdpi, std::uint32_t ydpi);
    int WriteLine(std::span<const std::uint16_t> pixels);
    // Writes the directory and closes; a file short of lines is finished as partial.
    int Finish(bool complete);
    // Finishes as partial and deletes the file (a failed scan keeps nothing).
    void Discard();
    bool IsOpen() const { return fd_ >= 0; }
    // Path of the current or last file.
    std::string Path() const;

    // The six descriptive texts of the directory.
    enum Text { kArtist, kCopyright, kImageDescription, kMake, kModel, kSoftware, kTextCount };
    void SetText(Text which, const std::string& value);
    std::string GetText(Text which) const;

private:
    int CreateFile();
    int WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    int WriteHeader(std::uint32_t directoryOffset);
    int WriteDirectory();
    void CloseHandle();

    IClock& clock_;
    mutable std::mutex textMutex_;  // folder, path and texts: read by the control's thread
    std::string folder_;
    std::string path_;
    std::string texts_[kTextCount];
    int fd_ = -1;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t xdpi_ = 0, ydpi_ = 0;
    std::uint16_t minimum_ = 0xFFFF, maximum_ = 0;
    std::uint16_t complete_ = 0;
    std::uint16_t pixelSum_ = 0;  // modulo 65536
    std::uint32_t writePosition_ = 0;
    std::uint32_t directoryOffset_ = 0;
    std::uint32_t dataStart_ = 0;
};

}  // namespace vanto
