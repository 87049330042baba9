/*
 * Runs DCMTK's command-line tools to make DICOM files from a Matrix and to read samples back,
 * which gives the tests reference values that do not come from the ws code. WriteMatrix produces a
 * native file, Compress can turn it into a compressed one, and DcmtkSamples calls Compress again
 * with a decompressor before it dumps the pixels. A tool that fails is reported as a test failure
 * and also through the return value: false, an empty vector or a zeroed map.
 */
#include "SeriesFixtures.h"

#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace seriestest {

namespace fs = std::filesystem;

bool WriteMatrix(const fs::path& path, const Matrix& m) {
    const fs::path raw = fs::path(path.string() + ".pixels.raw");
    {
        // The block ends the stream's life, so the samples are flushed and closed before dump2dcm
        // opens the raw file.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m.bytes.data()), static_cast<std::streamsize>(m.bytes.size()));
        // Pixel Data has an even length.
        if (m.bytes.size() % 2) out.put('\0');
        if (!out) return false;
    }
    std::ostringstream dump;
    dump << "(0008,0016) UI " << m.sopClass << "\n"
         << "(0008,0018) UI " << m.sopUid << "\n"
         << "(0008,0060) CS " << m.modality << "\n"
         << "(0010,0010) PN Doe^Rex\n"
         << "(0010,0020) LO P64\n"
         << "(0020,000d) UI 1.2.826.0.1.3680043.9.64\n"
         << "(0020,000e) UI " << m.seriesUid << "\n"
         << "(0028,0002) US " << m.samplesPerPixel << "\n"
         << "(0028,0004) CS " << m.photometric << "\n";
    // Planar Configuration 0 means interleaved samples, which matches Matrix::Fill, where the
    // sample index runs fastest.
    if (m.samplesPerPixel > 1) dump << "(0028,0006) US 0\n";
    // Left out for a single frame, so a test can state its own frame count through extra.
    if (m.frames > 1) dump << "(0028,0008) IS " << m.frames << "\n";
    // High Bit is one below Bits Stored, 11 for 12 bits, so a value sits in the low bits of its
    // cell.
    dump << "(0028,0010) US " << m.rows << "\n"
         << "(0028,0011) US " << m.columns << "\n"
         << "(0028,0100) US " << m.bitsAllocated << "\n"
         << "(0028,0101) US " << m.bitsStored << "\n"
         << "(0028,0102) US " << m.bitsStored - 1 << "\n"
         << "(0028,0103) US " << (m.isSigned ? 1 : 0) << "\n";
    for (const std::string& line : m.extra) dump << line << "\n";
    dump << "(7fe0,0010) " << (m.bitsAllocated > 8 ? "OW" : "OB") << " =" << raw.string() << "\n";
    std::string error;
    const bool ok = fixtures::WriteFromDump(path, dump.str(), &error);
    if (!ok) ADD_FAILURE() << "dump2dcm: " << error;
    fs::remove(raw);
    return ok;
}

bool Compress(const std::string& tool, const std::vector<std::string>& options, const fs::path& from,
              const fs::path& to) {
    std::vector<std::string> args{tool};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(from.string());
    args.push_back(to.string());
    const dicom_peers::ToolResult r = dicom_peers::RunTool(args);
    if (r.status != 0) ADD_FAILURE() << tool << ": " << r.output;
    return r.status == 0;
}

std::vector<std::uint8_t> DcmtkSamples(const fs::path& path, const std::string& decompressor) {
    fs::path native = path;
    // A folder of its own per file keeps the search for .raw files below from finding another
    // file's dump.
    const fs::path folder = path.parent_path() / (path.filename().string() + ".dump");
    fs::create_directories(folder);
    if (!decompressor.empty()) {
        native = folder / "native.dcm";
        if (!Compress(decompressor, {}, path, native)) return {};
    }
    const dicom_peers::ToolResult r = dicom_peers::RunTool({"dcmdump", "+W", folder.string(), native.string()});
    if (r.status != 0) {
        ADD_FAILURE() << "dcmdump: " << r.output;
        return {};
    }
    // The pixel data is the last value written.
    fs::path raw;
    // Directory order is unspecified, so the greatest name is picked instead of the last one met.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".raw" && (raw.empty() || entry.path() > raw)) raw = entry.path();
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(folder);
    return bytes;
}

PortableMap DcmtkPortableMap(const fs::path& path) {
    PortableMap map;
    const fs::path out = fs::path(path.string() + ".pnm");
    const dicom_peers::ToolResult r = dicom_peers::RunTool({"dcm2pnm", "--write-raw-pnm", path.string(), out.string()});
    if (r.status != 0) {
        ADD_FAILURE() << "dcm2pnm: " << r.output;
        return map;
    }
    std::ifstream in(out, std::ios::binary);
    std::string magic;
    in >> magic >> map.width >> map.height >> map.maximum;
    // Exactly one whitespace byte ends the header. Skipping more could swallow a first sample such
    // as 10, which is also a newline.
    in.get();
    map.channels = magic == "P6" ? 3 : 1;
    const std::size_t count = static_cast<std::size_t>(map.width) * map.height * map.channels;
    map.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        int v = in.get();
        // High byte first: 1 then 2 gives 258.
        if (map.maximum > 255) v = v << 8 | in.get();
        map.values[i] = v;
    }
    fs::remove(out);
    return map;
}

}  // namespace seriestest
