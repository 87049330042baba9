// Decoder of lossless JPEG (T.81 process 14, Annex H): frame and scan
// headers, Huffman tables, restart intervals, several scans per frame.

#include "HuffmanBits.h"
#include "JpegSegments.h"
#include "ws/dicomcodec/LosslessJpegCodec.h"

#include <cstring>
#include <vector>

namespace ws {

namespace {

using jpeg::HuffmanBitReader;
using jpeg::HuffmanDecoder;
using jpeg::HuffmanSpec;

// Sizes the arrays in Frame and Scan, so a component count from the stream has to be checked
// against it before it bounds a loop.
constexpr int kMaxComponents = 4;
constexpr int kMaxCategory = 16;

struct FrameComponent {
    int id = 0;
    // Set once the component's scan has been decoded in full. A second scan for it is then
    // refused, and Run wants it set for each component before it returns an image.
    bool decoded = false;
};

struct Frame {
    int precision = 0, rows = 0, columns = 0, count = 0;
    FrameComponent components[kMaxComponents];
};

// The entries follow the order in which the scan interleaves its samples, which need not be the
// frame's order. component[] maps one to the other, so that StoreRow can put each sample in its
// place.
struct Scan {
    int count = 0;
    int component[kMaxComponents] = {};  // index into the frame's components
    int table[kMaxComponents] = {};
    int predictor = 0, pointTransform = 0;
};

// One frame; the state of a single call.
class Decoder {
public:
    // Only the pointer is kept, so the stream must outlive the decoder.
    Decoder(const std::uint8_t* data, std::size_t size, std::size_t maxBytes)
        : segments_(data, size), maxBytes_(maxBytes) {}

    CodecBuffer Run(LosslessJpegInfo& info);
    const CodecError& Error() const { return error_; }

private:
    // The first reason given is the one kept. The false result lets a check record its reason and
    // fail in one statement.
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    CodecBuffer Refuse(const char* why) {
        Fail(why);
        return {};
    }
    bool ReadFrame(const std::uint8_t* s, std::size_t n, std::uint8_t marker);
    bool ReadTables(const std::uint8_t* s, std::size_t n);
    bool ReadRestartInterval(const std::uint8_t* s, std::size_t n);
    bool ReadScanHeader(const std::uint8_t* s, std::size_t n, Scan& scan);
    bool DecodeScan(const Scan& scan);
    bool DecodeRows(const Scan& scan, HuffmanBitReader& bits);
    void StoreRow(const Scan& scan, const std::uint16_t* row, int y);

    jpeg::SegmentReader segments_;
    // Compared with the size from the frame header before anything is allocated, so a header that
    // claims a huge image fails without taking the memory.
    std::size_t maxBytes_;
    CodecError error_;
    Frame frame_;
    bool haveFrame_ = false;
    // Kept as read, not as built decoders: a DHT between two scans may replace an entry, and
    // DecodeRows builds from what is current when its scan starts.
    HuffmanSpec tables_[4];
    bool tableDefined_[4] = {};
    // Counted in MCUs, as DRI gives it; 0 means no restarts. Without downsampling an MCU is one
    // pixel, so a row is as many MCUs as the image has columns.
    int restartInterval_ = 0;
    // Allocated once for all components by ReadFrame. Each scan fills in its own components, and
    // Run moves the buffer out at the end.
    CodecBuffer out_;
    int bytesPerSample_ = 1;
};

bool Decoder::ReadFrame(const std::uint8_t* s, std::size_t n, std::uint8_t marker) {
    if (marker != jpeg::kSOF3 && marker != jpeg::kSOF0 && marker != jpeg::kSOF1)
        return Fail("lossless JPEG: unsupported frame type (not a lossless SOF3 frame)");
    if (haveFrame_) return Fail("lossless JPEG: a second frame header");
    // The six fixed bytes must be there before they are read. The exact length can be tested only
    // when the component count is known: three components need 6 + 9 = 15 bytes.
    if (n < 6) return Fail("lossless JPEG: bogus SOF length");
    frame_.precision = s[0];
    frame_.rows = jpeg::ReadBE16(s + 1);
    frame_.columns = jpeg::ReadBE16(s + 3);
    frame_.count = s[5];
    // Zero rows would mean that the height follows in a DNL segment after the first scan, but the
    // output has to be sized here.
    if (frame_.rows < 1 || frame_.columns < 1 || frame_.count < 1)
        return Fail("lossless JPEG: empty JPEG image (DNL not supported)");
    if (frame_.precision < 2 || frame_.precision > 16) return Fail("lossless JPEG: unsupported JPEG data precision");
    if (frame_.count > kMaxComponents) return Fail("lossless JPEG: more than four components");
    if (n != 6 + 3u * frame_.count) return Fail("lossless JPEG: bogus SOF length");
    for (int i = 0; i < frame_.count; ++i) {
        const std::uint8_t* c = s + 6 + 3 * i;
        frame_.components[i].id = c[0];
        // The two sampling factors share this byte, and 0x11 is 1 by 1. Row decoding relies on it:
        // each pixel has exactly one sample of each component.
        if (c[1] != 0x11) return Fail("lossless JPEG: downsampled components are not supported");
        for (int j = 0; j < i; ++j)
            if (frame_.components[j].id == c[0]) return Fail("lossless JPEG: two components with one identifier");
    }
    bytesPerSample_ = frame_.precision > 8 ? 2 : 1;
    // Multiplied as size_t because int would overflow: 65535 rows of 65535 columns are already
    // more than 4 billion samples.
    const std::size_t bytes = static_cast<std::size_t>(frame_.rows) * static_cast<std::size_t>(frame_.columns) *
                              static_cast<std::size_t>(frame_.count) * static_cast<std::size_t>(bytesPerSample_);
    if (bytes > maxBytes_) return Fail("lossless JPEG: image larger than expected");
    out_ = CodecBuffer::Allocate(bytes);
    if (!out_) return Fail("lossless JPEG: out of memory");
    haveFrame_ = true;
    return true;
}

// One segment may hold several tables back to back, each with a class and index byte, 16 counts
// and then its values. An empty segment defines nothing and is accepted.
bool Decoder::ReadTables(const std::uint8_t* s, std::size_t n) {
    std::size_t at = 0;
    while (at < n) {
        if (n - at < 17) return Fail("lossless JPEG: bogus DHT length");
        const int tableClass = s[at] >> 4, index = s[at] & 0x0F;
        HuffmanSpec spec;
        int total = 0;
        for (int i = 1; i <= 16; ++i) total += spec.bits[i] = s[at + i];
        at += 17;
        // Both limits must hold before the copy: the values are single bytes, so 256 is the most a
        // table can use, and the rest of the segment has to contain them.
        if (total > 256 || static_cast<std::size_t>(total) > n - at) return Fail("lossless JPEG: bogus DHT counts");
        std::memcpy(spec.values.data(), s + at, static_cast<std::size_t>(total));
        spec.count = total;
        at += static_cast<std::size_t>(total);
        // The position has already moved past this table, so skipping it leaves the next one
        // aligned.
        if (tableClass != 0) continue;  // AC tables have no use in a lossless scan
        if (index > 3) return Fail("lossless JPEG: bogus DHT index");
        tables_[index] = spec;
        tableDefined_[index] = true;
    }
    return true;
}

bool Decoder::ReadRestartInterval(const std::uint8_t* s, std::size_t n) {
    if (n != 2) return Fail("lossless JPEG: bogus length in DRI");
    restartInterval_ = jpeg::ReadBE16(s);
    return true;
}

bool Decoder::ReadScanHeader(const std::uint8_t* s, std::size_t n, Scan& scan) {
    if (!haveFrame_) return Fail("lossless JPEG: scan before the frame header");
    if (n < 1) return Fail("lossless JPEG: bogus SOS length");
    scan.count = s[0];
    // The contents are one count byte, two bytes per component and three closing bytes, so a scan
    // of three components has 10.
    if (scan.count < 1 || scan.count > kMaxComponents || n != 4 + 2u * scan.count)
        return Fail("lossless JPEG: bogus SOS length");
    for (int i = 0; i < scan.count; ++i) {
        const int id = s[1 + 2 * i];
        int index = -1;
        for (int c = 0; c < frame_.count; ++c)
            if (frame_.components[c].id == id) index = c;
        if (index < 0) return Fail("lossless JPEG: invalid component number in SOS");
        for (int j = 0; j < i; ++j)
            if (scan.component[j] == index) return Fail("lossless JPEG: a component twice in one scan");
        if (frame_.components[index].decoded) return Fail("lossless JPEG: a component in two scans");
        scan.component[i] = index;
        scan.table[i] = s[2 + 2 * i] >> 4;
        // DecodeRows builds decoders for defined tables only, so a scan that names another one
        // must stop here.
        if (scan.table[i] > 3 || !tableDefined_[scan.table[i]])
            return Fail("lossless JPEG: use of undefined Huffman table");
    }
    // The closing bytes hold the predictor, a byte not used here, and a byte whose low half is the
    // point transform.
    const std::uint8_t* tail = s + 1 + 2 * scan.count;
    scan.predictor = tail[0];
    scan.pointTransform = tail[2] & 0x0F;
    // The predictor later indexes kRowDecoders, which has eight entries and a null one at 0.
    if (scan.predictor < 1 || scan.predictor > 7) return Fail("lossless JPEG: predictor selection outside 1 to 7");
    // Keeps the shift for the initial prediction, precision - pointTransform - 1, from going
    // negative.
    if (scan.pointTransform >= frame_.precision) return Fail("lossless JPEG: point transform not below the precision");
    return true;
}

// Prediction of T.81 Table H.1 from the left (a), upper (b) and upper-left
// (c) samples.
template <int Predictor>
inline int Predict(int a, int b, int c) {
    if constexpr (Predictor == 1) return a;
    if constexpr (Predictor == 2) return b;
    if constexpr (Predictor == 3) return c;
    if constexpr (Predictor == 4) return a + b - c;
    // The shift rounds down, not towards zero: b - c = -3 adds -2. The encoder's Predict rounds
    // the same way, and the two must agree or errors would spread from sample to sample.
    if constexpr (Predictor == 5) return a + ((b - c) >> 1);
    if constexpr (Predictor == 6) return b + ((a - c) >> 1);
    return (a + b) >> 1;
}

// A difference of category s (1..16) from its s extra bits.
inline int ReadDifference(HuffmanBitReader& bits, int s) {
    // This category has no extra bits in the stream; reading any would put all later codes out of
    // step.
    if (s == kMaxCategory) return 32768;
    const int v = static_cast<int>(bits.Get(s));
    // A leading 0 bit marks a negative difference. For s = 3 the bits 0 to 3 give -7 to -4, and 4
    // to 7 stand for themselves.
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

inline bool DecodeSample(HuffmanBitReader& bits, const HuffmanDecoder& table, int prediction, std::uint16_t& sample) {
    const int s = bits.Decode(table);
    // The categories are bytes taken from the stream's own table, so even a valid code can yield
    // one above 16.
    if (s < 0 || s > kMaxCategory) return false;
    const int diff = s ? ReadDifference(bits, s) : 0;
    sample = static_cast<std::uint16_t>(prediction + diff);  // modulo 2^16
    return true;
}

// One row of `width` pixels of n interleaved samples. The first row of the
// image or of a restart interval is predicted from the left only.
template <int Predictor>
bool DecodeRow(HuffmanBitReader& bits, const HuffmanDecoder* const* tables, int n, int width, bool firstRow,
               int initial, const std::uint16_t* above, std::uint16_t* row) {
    // The first pixel has no left neighbour: it is predicted from the initial value in a first row
    // and from the sample above otherwise. When firstRow is set, above is not read at all.
    for (int c = 0; c < n; ++c) {
        if (!DecodeSample(bits, *tables[c], firstRow ? initial : above[c], row[c])) return false;
    }
    if (firstRow) {
        for (int i = n; i < n * width; ++i)
            if (!DecodeSample(bits, *tables[i % n], row[i - n], row[i])) return false;
        return true;
    }
    // One component needs no i % n to find its table; the prediction is the same as in the general
    // loop below.
    if (n == 1) {
        const HuffmanDecoder& table = *tables[0];
        for (int i = 1; i < width; ++i)
            if (!DecodeSample(bits, table, Predict<Predictor>(row[i - 1], above[i], above[i - 1]), row[i]))
                return false;
        return true;
    }
    for (int i = n; i < n * width; ++i) {
        if (!DecodeSample(bits, *tables[i % n], Predict<Predictor>(row[i - n], above[i], above[i - n]), row[i]))
            return false;
    }
    return true;
}

using RowDecoder = bool (*)(HuffmanBitReader&, const HuffmanDecoder* const*, int, int, bool, int, const std::uint16_t*,
                            std::uint16_t*);
constexpr RowDecoder kRowDecoders[8] = {nullptr,           DecodeRow<1>, DecodeRow<2>, DecodeRow<3>,
                                        DecodeRow<4>,      DecodeRow<5>, DecodeRow<6>, DecodeRow<7>};

// Writes only the scan's own components. If a scan holds just component 1 of three 8-bit ones, it
// fills bytes 1, 4, 7 and so on of the line, and the other bytes wait for their own scans.
void Decoder::StoreRow(const Scan& scan, const std::uint16_t* row, int y) {
    const int n = scan.count, width = frame_.columns, pt = scan.pointTransform;
    const std::size_t pixelBytes = static_cast<std::size_t>(frame_.count) * bytesPerSample_;
    std::uint8_t* line = out_.data() + static_cast<std::size_t>(y) * width * pixelBytes;
    for (int c = 0; c < n; ++c) {
        std::uint8_t* to = line + static_cast<std::size_t>(scan.component[c]) * bytesPerSample_;
        const std::uint16_t* from = row + c;
        if (bytesPerSample_ == 1) {
            for (int x = 0; x < width; ++x, to += pixelBytes) *to = static_cast<std::uint8_t>(from[x * n] << pt);
        } else {
            for (int x = 0; x < width; ++x, to += pixelBytes) {
                // Shifting back undoes the point transform, so the lowest pt bits come out as
                // zero. The bytes are then stored low byte first whatever the host's order.
                const auto v = static_cast<std::uint16_t>(from[x * n] << pt);
                to[0] = static_cast<std::uint8_t>(v);
                to[1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
}

bool Decoder::DecodeRows(const Scan& scan, HuffmanBitReader& bits) {
    HuffmanDecoder decoders[4];
    const HuffmanDecoder* tables[kMaxComponents];
    for (int t = 0; t < 4; ++t) {
        if (tableDefined_[t] && !decoders[t].Build(tables_[t])) return Fail("lossless JPEG: bogus Huffman table");
    }
    for (int c = 0; c < scan.count; ++c) tables[c] = &decoders[scan.table[c]];
    const int width = frame_.columns, n = scan.count;
    int restartRows = 0;
    if (restartInterval_ > 0) {
        // Restarts are handled between rows only. With 512 columns an interval of 1024 restarts
        // every 2 rows, while 700 is refused.
        if (restartInterval_ % width != 0) return Fail("lossless JPEG: restart interval not a whole number of rows");
        restartRows = restartInterval_ / width;
    }
    std::vector<std::uint16_t> above(static_cast<std::size_t>(width) * n), row(above.size());
    // The middle of the range left after the point transform: 12 bits without one give 1 << 11 =
    // 2048.
    const int initial = 1 << (frame_.precision - scan.pointTransform - 1);
    const RowDecoder decode = kRowDecoders[scan.predictor];
    int expectedRestart = 0;
    for (int y = 0; y < frame_.rows; ++y) {
        bool firstRow = y == 0;
        if (restartRows && y > 0 && y % restartRows == 0) {
            // Tested before the marker is looked for, so that a stream cut short is reported as
            // that and not as a missing marker.
            if (bits.RanPastData()) return Fail("lossless JPEG: corrupt data or stream cut short");
            if (bits.FinishAtMarker() != jpeg::kRST0 + expectedRestart)
                return Fail("lossless JPEG: corrupt data (restart marker missing or out of order)");
            bits.Restart(bits.Position());
            // Restart markers run from RST0 to RST7 and then begin again at RST0.
            expectedRestart = (expectedRestart + 1) & 7;
            firstRow = true;
        }
        if (!decode(bits, tables, n, width, firstRow, initial, above.data(), row.data()))
            return Fail("lossless JPEG: corrupt data (bad Huffman code)");
        // A stream cut short fails at once, not after decoding fill bits
        // for the rest of a large image.
        if (bits.RanPastData()) return Fail("lossless JPEG: stream ends before the image");
        // StoreRow shifts only what it writes out. The row itself keeps the unshifted samples,
        // because the next row is predicted from them after the swap.
        StoreRow(scan, row.data(), y);
        above.swap(row);
    }
    if (bits.RanPastData()) return Fail("lossless JPEG: stream ends before the image");
    return true;
}

bool Decoder::DecodeScan(const Scan& scan) {
    // The coded data begins right after the SOS segment, where ReadSegment left the position. The
    // bit reader advances on its own, and segments_ stays put until the scan is done.
    HuffmanBitReader bits(segments_.Data(), segments_.Size(), segments_.Position());
    if (!DecodeRows(scan, bits)) return false;
    for (int c = 0; c < scan.count; ++c) frame_.components[scan.component[c]].decoded = true;
    // Back to marker reading right after the scan's coded data.
    const std::uint8_t marker = bits.FinishAtMarker();
    if (marker == 0) return Fail("lossless JPEG: no marker after the scan (stream cut short)");
    // The bit reader stands just after the two marker bytes. Stepping back over them lets Run read
    // that marker as the next one.
    segments_.MoveTo(bits.Position() - 2);
    return true;
}

// Tables and the restart interval stay in force until they are redefined, so a scan uses whatever
// was read last before it. Reading stops at EOI, and bytes after it are ignored.
CodecBuffer Decoder::Run(LosslessJpegInfo& info) {
    if (segments_.NextMarker() != jpeg::kSOI) return Refuse("lossless JPEG: not a JPEG file");
    bool firstScan = true;
    for (;;) {
        const std::uint8_t marker = segments_.NextMarker();
        if (marker == 0) return Refuse("lossless JPEG: stream ends before the end of image");
        if (marker == jpeg::kEOI) break;
        if (jpeg::StandsAlone(marker)) continue;  // stray restart or TEM markers are skipped
        const std::uint8_t* s = nullptr;
        std::size_t n = 0;
        if (!segments_.ReadSegment(s, n)) return Refuse("lossless JPEG: segment runs past the data");
        bool ok = true;
        if (marker == jpeg::kDHT) ok = ReadTables(s, n);
        else if (marker == jpeg::kDRI) ok = ReadRestartInterval(s, n);
        else if (marker == jpeg::kDQT) ok = Fail("lossless JPEG: quantisation tables belong to a lossy JPEG");
        else if (marker == jpeg::kDNL) ok = Fail("lossless JPEG: empty JPEG image (DNL not supported)");
        else if (marker >= 0xC0 && marker <= 0xCF && marker != jpeg::kDHT && marker != 0xC8 && marker != 0xCC)
            ok = ReadFrame(s, n, marker);
        else if (marker == jpeg::kSOS) {
            Scan scan;
            ok = ReadScanHeader(s, n, scan) && DecodeScan(scan);
            // One scan with a point transform is enough to call the image lossy, since its low
            // bits are gone. The predictor and transform reported are those of the first scan.
            if (ok && scan.pointTransform > 0) info.lossy = true;
            if (ok && firstScan) {
                info.predictor = scan.predictor;
                info.pointTransform = scan.pointTransform;
                firstScan = false;
            }
        }
        // APPn, COM and other segments carry nothing for the decoder.
        if (!ok) return CodecBuffer();
    }
    if (!haveFrame_) return Refuse("lossless JPEG: empty JPEG file");
    // Its samples in the output would never have been written.
    for (int c = 0; c < frame_.count; ++c)
        if (!frame_.components[c].decoded) return Refuse("lossless JPEG: a component without a scan");
    info.rows = frame_.rows;
    info.columns = frame_.columns;
    info.components = frame_.count;
    info.precision = frame_.precision;
    return std::move(out_);
}

}  // namespace

CodecBuffer LosslessJpegDecode(const std::uint8_t* data, std::size_t size, LosslessJpegInfo* info, CodecError* error,
                               std::size_t maxBytes) {
    LosslessJpegInfo read;
    if (!data) {
        if (error) *error = "lossless JPEG: no data";
        return {};
    }
    Decoder decoder(data, size, maxBytes);
    CodecBuffer out = decoder.Run(read);
    if (error) *error = decoder.Error();
    // Run may have filled some fields before it failed, so a failure hands out a default info
    // instead of a partial one.
    if (info) *info = out ? read : LosslessJpegInfo();
    return out;
}

}  // namespace ws
