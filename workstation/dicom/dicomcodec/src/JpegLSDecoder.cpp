// Decoder of JPEG-LS streams (ITU-T T.87): frame, preset parameters, restart
// intervals and scans in each interleave mode.

#include "JpegLSBits.h"
#include "JpegLSCoding.h"
#include "JpegSegments.h"
#include "ws/dicomcodec/JpegLSCodec.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace ws {

namespace {

using namespace jls;

// StoreLine copies the two-byte values of single-component images straight from memory but writes
// multi-component ones low byte first; the two layouts agree on a little-endian host alone.
static_assert(std::endian::native == std::endian::little, "two-byte samples are stored in host order");

// Sizes the fixed arrays for components, line pointers and pixel contexts below; ReadFrame refuses
// a larger count before they are indexed with it.
constexpr int kMaxComponents = 4;
// The frame marker that earlier versions of this toolkit wrote in place of
// SOF55; the rest of their streams follows the standard.
constexpr std::uint8_t kLegacyFrameMarker = 0xF0;
// LSE segment with preset coding parameters.
constexpr std::uint8_t kPresetCodingParameters = 1;

// Golomb codes of up to 8 bits, found from the next byte: for each k below
// 8, (length << 8) | mapped value, 0 for a longer code.
struct ShortCodes {
    // With k = 2 the bits 0101 are one zero, the 1 bit and low bits 01: length 4, value (1 << 2) |
    // 1 = 5. The sixteen bytes 0x50 to 0x5F start that way and hold 0x0405. A code is at least one
    // bit long, which leaves 0 free to mean that the code does not fit.
    std::array<std::array<std::uint16_t, 256>, 8> entry{};
    ShortCodes() {
        for (int k = 0; k < 8; ++k) {
            for (int z = 0; z + 1 + k <= 8; ++z) {
                const int length = z + 1 + k;
                for (int low = 0; low < (1 << k); ++low) {
                    const int code = (1 << k) | low;  // the 1 bit, then k bits
                    // Left-aligning the code in the byte puts its z leading zeros in place; the
                    // loop below then covers each value of the bits that follow it.
                    const int first = code << (8 - length);
                    for (int rest = 0; rest < (1 << (8 - length)); ++rest)
                        entry[k][first | rest] = static_cast<std::uint16_t>(length << 8 | ((z << k) | low));
                }
            }
        }
    }
};
// Built on the first call and read-only from then on. If several threads arrive at once, the
// language lets one build the table while the others wait.
const ShortCodes& Codes() {
    static const ShortCodes codes;
    return codes;
}

// Components are addressed by their position here, not by their identifier. decoded marks those
// whose scan is complete, so that a second scan is refused and a missing one noticed.
struct Frame {
    int precision = 0, rows = 0, columns = 0, count = 0;
    int ids[kMaxComponents] = {};
    bool decoded[kMaxComponents] = {};
};

struct ScanHeader {
    int count = 0;
    int component[kMaxComponents] = {};  // frame component indexes
    int near = 0, interleave = 0;
};

// Decodes the lines of one scan.
class ScanDecoder {
public:
    // Parameters, quantizer and bit reader are referred to, not copied, so the three must outlive
    // this object.
    ScanDecoder(const Parameters& p, const Quantizer& q, BitReader& bits) : p_(p), q_(q), bits_(&bits) {
        model_.Reset(p);
    }
    // Run indexes and line buffers belong to the caller, who must clear them together with this
    // reset, or the next interval is decoded with stale state.
    void Restart(BitReader& bits) {
        bits_ = &bits;
        model_.Reset(p_);
    }
    // One line of a single component; prev and cur have valid [-1] and [width].
    template <bool Lossless>
    bool Line(const std::int32_t* prev, std::int32_t* cur, int width, int& runIndex);
    // One line of n interleaved components (sample interleaving).
    template <bool Lossless>
    bool PixelLine(const std::int32_t* prev, std::int32_t* cur, int width, int n, int& runIndex);

private:
    // Short codes come from the table in one step; for the others the zeros are counted and k low
    // bits follow. False means that the bits form no valid code.
    bool Golomb(int k, int limit, int& mapped) {
        if (k < 8) {
            const std::uint16_t e = Codes().entry[k][bits_->Peek8()];
            if (e) {
                bits_->Skip(e >> 8);
                mapped = e & 0xFF;
                return true;
            }
        }
        // This many zeros announce an escape: the value less 1 follows in qbpp plain bits. For
        // 8-bit lossless samples in regular mode the threshold is 32 - 8 - 1 = 23; after 23 zeros
        // and the 1 bit, a byte of 199 means 200.
        const int threshold = limit - p_.qbpp - 1;
        const int zeros = bits_->ReadZeroRun(threshold);
        // The bound on k keeps the shifted zero count below within an int.
        if (zeros < 0 || k > 24) return false;
        if (zeros < threshold) {
            mapped = (zeros << k) | static_cast<int>(k ? bits_->Read(k) : 0);
        } else {
            mapped = static_cast<int>(bits_->Read(p_.qbpp)) + 1;
        }
        return mapped <= 2 * p_.range;  // a larger error only comes from corrupt data
    }
    // Decodes one sample in regular mode. Contexts q and -q share one set of variables, so the
    // bias correction and the error are negated for a negative q. UpdateRegular must see the error
    // before that sign is applied.
    template <bool Lossless>
    bool Regular(int q, int ra, int rb, int rc, std::int32_t& out) {
        // sign is 0 or -1, and (v ^ sign) - sign negates v in the second case: -82 becomes 81 + 1
        // = 82. The index thus stays within 0 to 364.
        const int sign = q >> 31;
        RegularContext& c = model_.regular[static_cast<std::size_t>((q ^ sign) - sign)];
        const int k = GolombK(c.n, c.a);
        const int prediction = Clamp(Predict(ra, rb, rc) + ((c.c ^ sign) - sign), p_.maxValue);
        int mapped;
        if (!Golomb(k, p_.limit, mapped)) return false;
        // Mapped values 0, 1, 2, 3 stand for the errors 0, -1, 1, -2.
        int e = (mapped >> 1) ^ -(mapped & 1);
        // When k is 0 and the context's errors lean negative, the mapping is swapped: 0 means -1
        // and 1 means 0. The test needs b and n as they were before UpdateRegular.
        if (k == 0 && (Lossless || p_.near == 0) && 2 * c.b + c.n - 1 < 0) e = ~e;
        if (!UpdateRegular(c, e, p_)) return false;
        e = (e ^ sign) - sign;
        if constexpr (Lossless) {
            // Errors are reduced modulo the range: at 8 bits, prediction 250 and error 10 give
            // 260, which wraps to 4. The clamp matters for corrupt data: a mapped 512 can become
            // -257, which takes prediction 0 to -1, and such a sample could lead to a gradient
            // outside the quantizer's table.
            int v = prediction + e;
            if (v < 0) v += p_.range;
            else if (v > p_.maxValue) v -= p_.range;
            out = Clamp(v, p_.maxValue);
        } else {
            out = Reconstruct(prediction, e, p_);
        }
        return true;
    }
    // The run length from the run's bits, at most `left`; -1 for corrupt data.
    int RunLength(int left, int& runIndex) {
        // A 1 bit stands for a full segment, or for what is left of the line. From run index 4
        // with 5 samples left, three 1 bits give 2 + 2 + 1; the index rises to 6, not 7, because
        // the last segment was cut short.
        int length = 0;
        while (bits_->ReadBit()) {
            const int segment = 1 << kJ[runIndex];
            const int count = std::min(segment, left - length);
            length += count;
            if (count == segment) runIndex = std::min(31, runIndex + 1);
            if (length == left) return length;
        }
        // A 0 bit ends the run inside a segment, and the number of samples still belonging to it
        // follows. Corrupt bits can push that past the line's end, which the caller must not fill.
        if (kJ[runIndex]) length += static_cast<int>(bits_->Read(kJ[runIndex]));
        return length > left ? -1 : length;
    }
    // The error of a run interruption sample (T.87 A.7.2).
    bool InterruptionError(int type, int runIndex, int& e) {
        // The code limit below shrinks by the bits just spent on ending the run: the 0 bit and the
        // kJ bits of the remainder. runIndex must therefore still be the one the run ended with.
        RunContext& c = model_.run[static_cast<std::size_t>(type)];
        const int k = RunK(c, type);
        int mapped;
        if (!Golomb(k, p_.limit - kJ[runIndex] - 1, mapped)) return false;
        // Type 1 counts from 1, since an error of 0 would have continued the run: mapped 0 gives
        // magnitude 1. The low bit decides the sign: with k above 0 and type 0, mapped 5 gives -3
        // and mapped 4 gives 2. With k = 0 and few negative errors so far the signs are the other
        // way round.
        const int temp = mapped + type;
        const int map = temp & 1;
        const int magnitude = (temp + map) / 2;
        e = ((k != 0 || 2 * c.nn >= c.n) == (map != 0)) ? -magnitude : magnitude;
        return UpdateRun(c, e, mapped, type, p_);
    }

    const Parameters& p_;
    const Quantizer& q_;
    BitReader* bits_;
    // One model serves the whole scan, across its components too, while the caller keeps a run
    // index per component in line interleaving.
    ScanModel model_;
};

template <bool Lossless>
bool ScanDecoder::Line(const std::int32_t* prev, std::int32_t* cur, int width, int& runIndex) {
    int x = 0;
    while (x < width) {
        // Left, above, above left and above right. At both ends of the line these reach the spare
        // samples that DecodeLines fills.
        const int ra = cur[x - 1], rb = prev[x], rc = prev[x - 1], rd = prev[x + 1];
        // The quantised gradients run from -4 to 4 and weigh 81, 9 and 1, so they cannot cancel
        // out: q is 0 just when the three are 0, which selects run mode.
        const int q = ContextOf(q_(rd - rb), q_(rb - rc), q_(rc - ra));
        if (q != 0) {
            if (!Regular<Lossless>(q, ra, rb, rc, cur[x])) return false;
            ++x;
            continue;
        }
        // A length of 0 is valid: the interrupting sample then follows at once.
        const int length = RunLength(width - x, runIndex);
        if (length < 0) return false;
        std::fill(cur + x, cur + x + length, ra);
        x += length;
        // A run that reaches the end of the line has no interrupting sample, and the run index is
        // not lowered.
        if (x == width) break;
        const int below = prev[x];
        int e;
        // When left and above agree within NEAR, the sample is predicted from the left in context
        // 1, otherwise from above in context 0. In the second case the error is negated if the
        // left sample is the larger: with NEAR 0, left 10, above 4 and error 2 the result is 4 - 2
        // = 2.
        if (std::abs(ra - below) <= p_.near) {
            if (!InterruptionError(1, runIndex, e)) return false;
            cur[x] = Reconstruct(ra, e, p_);
        } else {
            if (!InterruptionError(0, runIndex, e)) return false;
            cur[x] = Reconstruct(below, below < ra ? -e : e, p_);
        }
        // Lowered after the interruption sample, whose code limit depends on the old index.
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
    return true;
}

template <bool Lossless>
bool ScanDecoder::PixelLine(const std::int32_t* prev, std::int32_t* cur, int width, int n, int& runIndex) {
    int x = 0;
    while (x < width) {
        int q[kMaxComponents];
        bool run = true;
        // A run repeats complete pixels, so a single component with a non-zero context puts the
        // whole pixel in regular mode.
        for (int c = 0; c < n; ++c) {
            const int i = x * n + c;
            const int ra = cur[i - n], rb = prev[i], rc = prev[i - n], rd = prev[i + n];
            q[c] = ContextOf(q_(rd - rb), q_(rb - rc), q_(rc - ra));
            run = run && q[c] == 0;
        }
        if (!run) {
            // The contexts were computed from neighbouring pixels, so decoding one component does
            // not alter the context of the next. The variables behind the contexts are shared,
            // which makes the component order matter.
            for (int c = 0; c < n; ++c) {
                const int i = x * n + c;
                if (!Regular<Lossless>(q[c], cur[i - n], prev[i], prev[i - n], cur[i])) return false;
            }
            ++x;
            continue;
        }
        const int length = RunLength(width - x, runIndex);
        if (length < 0) return false;
        // At x = 0 the pixel to repeat is the spare one before the line.
        for (int k = 0; k < length; ++k)
            for (int c = 0; c < n; ++c) cur[(x + k) * n + c] = cur[(x - 1) * n + c];
        x += length;
        if (x == width) break;
        // In sample interleaving every component of the interrupting pixel
        // is predicted from above, with the run interruption context 0.
        for (int c = 0; c < n; ++c) {
            const int i = x * n + c;
            const int ra = cur[i - n], rb = prev[i];
            int e;
            if (!InterruptionError(0, runIndex, e)) return false;
            cur[i] = Reconstruct(rb, rb < ra ? -e : e, p_);
        }
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
    return true;
}

// Walks the markers of one stream and decodes its scans into a single output buffer. Preset and
// restart values stay in force for later scans until another segment replaces them. The segment
// reader and the bit reader take turns: a scan starts its bits at the segment position and, when
// done, moves that position to the marker after the coded data.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size, std::size_t maxBytes, JpegLSInfo& info)
        : segments_(data, size), maxBytes_(maxBytes), info_(info) {}
    CodecBuffer Run();
    const CodecError& Error() const { return error_; }

private:
    // Keeps the first reason given, and returns false so that a caller can return the call itself.
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    bool ReadFrame(const std::uint8_t* s, std::size_t n);
    bool ReadPresets(const std::uint8_t* s, std::size_t n);
    bool ReadRestartInterval(const std::uint8_t* s, std::size_t n);
    bool ReadScanHeader(const std::uint8_t* s, std::size_t n, ScanHeader& scan);
    bool DecodeScan(const ScanHeader& scan);
    bool DecodeLines(const ScanHeader& scan, const Parameters& p, const Quantizer& q);
    bool NextInterval(BitReader& bits, int& restartNumber);
    void StoreLine(int component, const std::int32_t* line, int stride, int y);

    jpeg::SegmentReader segments_;
    std::size_t maxBytes_;
    JpegLSInfo& info_;
    CodecError error_;
    Frame frame_;
    bool haveFrame_ = false;
    int maxValue_ = 0, t1_ = 0, t2_ = 0, t3_ = 0, reset_ = 0;  // preset parameters, 0 = default
    int restartInterval_ = 0;
    int bytesPerSample_ = 1;
    CodecBuffer out_;
};

bool Decoder::ReadFrame(const std::uint8_t* s, std::size_t n) {
    if (haveFrame_) return Fail("JPEG-LS: a second frame header");
    if (n < 6) return Fail("JPEG-LS: bogus frame header length");
    frame_.precision = s[0];
    frame_.rows = jpeg::ReadBE16(s + 1);
    frame_.columns = jpeg::ReadBE16(s + 3);
    frame_.count = s[5];
    if (frame_.rows < 1 || frame_.columns < 1) return Fail("JPEG-LS: empty image (or a size the reader does not take)");
    if (frame_.precision < 2 || frame_.precision > 16) return Fail("JPEG-LS: sample precision outside 2 to 16 bits");
    if (frame_.count < 1 || frame_.count > kMaxComponents) return Fail("JPEG-LS: component count outside 1 to 4");
    // Six fixed bytes and three per component: 9 for one component, 15 for three. Checked before
    // the loop reads them.
    if (n != 6 + 3u * frame_.count) return Fail("JPEG-LS: bogus frame header length");
    for (int i = 0; i < frame_.count; ++i) {
        const std::uint8_t* c = s + 6 + 3 * i;
        frame_.ids[i] = c[0];
        if (c[1] != 0x11) return Fail("JPEG-LS: subsampled components are not supported");
        // ReadScanHeader finds components by identifier, so with a duplicate one of the two could
        // not be addressed.
        for (int j = 0; j < i; ++j)
            if (frame_.ids[j] == c[0]) return Fail("JPEG-LS: two components with one identifier");
    }
    bytesPerSample_ = frame_.precision > 8 ? 2 : 1;
    // The casts make this a size_t product; two 65535 sides with 4 components of 2 bytes come to
    // about 34 GB, far beyond an int. The limit is applied before allocating, so a header alone
    // cannot claim that much memory.
    const std::size_t bytes = static_cast<std::size_t>(frame_.rows) * static_cast<std::size_t>(frame_.columns) *
                              static_cast<std::size_t>(frame_.count) * static_cast<std::size_t>(bytesPerSample_);
    if (bytes > maxBytes_) return Fail("JPEG-LS: image larger than expected");
    out_ = CodecBuffer::Allocate(bytes);
    if (!out_) return Fail("JPEG-LS: out of memory");
    // Set last, because ReadScanHeader goes by this flag and the scan then writes into out_.
    haveFrame_ = true;
    return true;
}

bool Decoder::ReadPresets(const std::uint8_t* s, std::size_t n) {
    if (n < 1) return Fail("JPEG-LS: empty preset parameter segment");
    if (s[0] != kPresetCodingParameters) return Fail("JPEG-LS: mapping tables and oversize images are not supported");
    if (n != 11) return Fail("JPEG-LS: bogus preset parameter length");
    // Values are stored unchecked, since the frame header may still be to come. DecodeScan
    // replaces a zero maxValue_ and MakeParameters the other zeros, and the ranges are checked
    // there.
    maxValue_ = jpeg::ReadBE16(s + 1);
    t1_ = jpeg::ReadBE16(s + 3);
    t2_ = jpeg::ReadBE16(s + 5);
    t3_ = jpeg::ReadBE16(s + 7);
    reset_ = jpeg::ReadBE16(s + 9);
    return true;
}

bool Decoder::ReadRestartInterval(const std::uint8_t* s, std::size_t n) {
    if (n < 2 || n > 4) return Fail("JPEG-LS: bogus restart interval length");
    // Big-endian and counted in lines: bytes 0 and 16 mean a restart after 16 lines, and a total
    // of 0 turns restarts off. Four bytes with the top bit set come out negative and are refused.
    restartInterval_ = 0;
    for (std::size_t i = 0; i < n; ++i) restartInterval_ = restartInterval_ << 8 | s[i];
    if (restartInterval_ < 0) return Fail("JPEG-LS: restart interval too long");
    return true;
}

bool Decoder::ReadScanHeader(const std::uint8_t* s, std::size_t n, ScanHeader& scan) {
    if (!haveFrame_) return Fail("JPEG-LS: scan before the frame header");
    if (n < 1) return Fail("JPEG-LS: bogus scan header length");
    scan.count = s[0];
    // A count byte, two bytes per component and three closing bytes: 6 for one component, 10 for
    // three.
    if (scan.count < 1 || scan.count > frame_.count || n != 4 + 2u * scan.count)
        return Fail("JPEG-LS: bogus scan header length");
    for (int i = 0; i < scan.count; ++i) {
        int index = -1;
        for (int c = 0; c < frame_.count; ++c)
            if (frame_.ids[c] == s[1 + 2 * i]) index = c;
        if (index < 0) return Fail("JPEG-LS: scan names a component the frame does not have");
        // Scans may come in separate pieces for separate components, but a component's samples are
        // written once.
        if (frame_.decoded[index]) return Fail("JPEG-LS: a component in two scans");
        for (int j = 0; j < i; ++j)
            if (scan.component[j] == index) return Fail("JPEG-LS: a component twice in one scan");
        if (s[2 + 2 * i] != 0) return Fail("JPEG-LS: mapping tables are not supported");
        scan.component[i] = index;
    }
    const std::uint8_t* tail = s + 1 + 2 * scan.count;
    scan.near = tail[0];
    scan.interleave = tail[1];
    if ((tail[2] & 0x0F) != 0) return Fail("JPEG-LS: point transform is not supported");
    if (scan.interleave > 2) return Fail("JPEG-LS: interleave mode outside 0 to 2");
    // Mode 0 carries one component by itself; modes 1 and 2 mix lines or pixels and need at least
    // two.
    if ((scan.interleave == 0) != (scan.count == 1)) return Fail("JPEG-LS: interleave mode does not fit the scan");
    return true;
}

void Decoder::StoreLine(int component, const std::int32_t* line, int stride, int y) {
    const int width = frame_.columns, n = frame_.count;
    const std::size_t pixel = static_cast<std::size_t>(n) * bytesPerSample_;
    std::uint8_t* to = out_.data() + static_cast<std::size_t>(y) * width * pixel +
                       static_cast<std::size_t>(component) * bytesPerSample_;
    if (bytesPerSample_ == 1) {
        for (int x = 0; x < width; ++x, to += pixel) *to = static_cast<std::uint8_t>(line[x * stride]);
    } else if (n == 1) {
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint16_t>(line[x]);
            std::memcpy(to + 2 * x, &v, 2);  // little-endian host
        }
    } else {
        for (int x = 0; x < width; ++x, to += pixel) {
            const auto v = static_cast<std::uint16_t>(line[x * stride]);
            to[0] = static_cast<std::uint8_t>(v);
            to[1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

// At the end of a restart interval: the marker RSTm of the expected number,
// then fresh coded data.
bool Decoder::NextInterval(BitReader& bits, int& restartNumber) {
    // Asked before the reader is replaced below, because the new one starts its count of padding
    // bits afresh.
    if (bits.RanPastData()) return Fail("JPEG-LS: stream ends inside a restart interval");
    segments_.MoveTo(bits.MarkerPosition());
    if (segments_.NextMarker() != jpeg::kRST0 + restartNumber)
        return Fail("JPEG-LS: restart marker missing or out of order");
    // Numbers run from 0 to 7 and start over, so the ninth restart is RST0 again.
    restartNumber = (restartNumber + 1) & 7;
    // Assigned in place, so that the pointer held by the ScanDecoder stays valid.
    bits = BitReader(segments_.Data(), segments_.Size(), segments_.Position());
    return true;
}

bool Decoder::DecodeLines(const ScanHeader& scan, const Parameters& p, const Quantizer& q) {
    const int width = frame_.columns, n = scan.count;
    const bool pixels = scan.interleave == 2;
    // Lines with one spare sample (pixel) on each side: [-1] and [width].
    const int lineLength = pixels ? (width + 2) * n : width + 2;
    const int lines = pixels ? 1 : n;
    // Holds a previous and a current line for each set: 3 components of 512 columns need one pair
    // of 1542 values in sample interleaving, or three pairs of 514 in line interleaving. The zeros
    // serve as the line above the first one.
    std::vector<std::int32_t> buffer(static_cast<std::size_t>(lineLength) * 2 * lines, 0);
    std::int32_t* prev[kMaxComponents];
    std::int32_t* cur[kMaxComponents];
    const int lead = pixels ? n : 1;
    for (int c = 0; c < lines; ++c) {
        prev[c] = buffer.data() + static_cast<std::size_t>(2 * c) * lineLength + lead;
        cur[c] = buffer.data() + static_cast<std::size_t>(2 * c + 1) * lineLength + lead;
    }
    int runIndex[kMaxComponents] = {};
    BitReader bits(segments_.Data(), segments_.Size(), segments_.Position());
    ScanDecoder decoder(p, q, bits);
    // Without restarts the interval is the image height, so the test in the loop does not become
    // true.
    const int interval = restartInterval_ > 0 ? restartInterval_ : frame_.rows;
    int restartNumber = 0;
    for (int y = 0; y < frame_.rows; ++y) {
        // A restart clears what decoding has adapted: bit reader, model, line buffers and run
        // indexes. The next line is then decoded like the first of an image, and leaving one of
        // these out would garble it.
        if (y > 0 && y % interval == 0) {
            if (!NextInterval(bits, restartNumber)) return false;
            decoder.Restart(bits);
            std::fill(buffer.begin(), buffer.end(), 0);
            std::fill(std::begin(runIndex), std::end(runIndex), 0);
        }
        for (int c = 0; c < lines; ++c) {
            bool ok;
            if (pixels) {
                for (int k = 0; k < n; ++k) {
                    prev[0][width * n + k] = prev[0][(width - 1) * n + k];
                    cur[0][k - n] = prev[0][k];
                }
                ok = p.near == 0 ? decoder.PixelLine<true>(prev[0], cur[0], width, n, runIndex[0])
                                 : decoder.PixelLine<false>(prev[0], cur[0], width, n, runIndex[0]);
            } else {
                // The spare sample to the right repeats the last one above, and the one to the
                // left takes the first one above. After the swap that left slot is the above-left
                // neighbour of the next line's first sample, so prev[c][-1] must be left as it is.
                prev[c][width] = prev[c][width - 1];
                cur[c][-1] = prev[c][0];
                ok = p.near == 0 ? decoder.Line<true>(prev[c], cur[c], width, runIndex[c])
                                 : decoder.Line<false>(prev[c], cur[c], width, runIndex[c]);
            }
            if (!ok) return Fail("JPEG-LS: corrupt coded data");
            // A stream cut short fails at once, not after decoding zero bits
            // for the rest of a large image.
            if (bits.RanPastData()) return Fail("JPEG-LS: stream ends before the image");
            if (pixels) {
                for (int k = 0; k < n; ++k) StoreLine(scan.component[k], cur[0] + k, n, y);
            } else {
                StoreLine(scan.component[c], cur[c], 1, y);
            }
            // Exchanges pointers, not samples, after the line has been stored; the older line is
            // overwritten next.
            std::swap(prev[c], cur[c]);
        }
    }
    if (bits.RanPastData()) return Fail("JPEG-LS: stream ends before the image");
    // Hands the position back to the marker loop in Run, which continues with the marker after
    // this scan.
    segments_.MoveTo(bits.MarkerPosition());
    return true;
}

bool Decoder::DecodeScan(const ScanHeader& scan) {
    std::string why;
    Parameters p;
    // 12-bit samples default to 4095. A preset may lower that but not exceed it, because the
    // output width was chosen from the frame's precision.
    const int maxValue = maxValue_ ? maxValue_ : (1 << frame_.precision) - 1;
    if (maxValue > (1 << frame_.precision) - 1) return Fail("JPEG-LS: MAXVAL above the sample precision");
    if (!MakeParameters(maxValue, scan.near, t1_, t2_, t3_, reset_, p, why)) {
        error_ = why;
        return false;
    }
    Quantizer q;
    q.Build(p);
    if (!DecodeLines(scan, p, q)) return false;
    // Marked after the last line, so a scan that failed does not count as decoded.
    for (int c = 0; c < scan.count; ++c) frame_.decoded[scan.component[c]] = true;
    // With several scans the parameters reported are those of the last one, while lossy stays set
    // once a scan had NEAR above 0.
    info_.parameters = {p.near, scan.interleave, p.t1, p.t2, p.t3, p.reset};
    info_.maxValue = p.maxValue;
    if (p.near > 0) info_.lossy = true;
    return true;
}

CodecBuffer Decoder::Run() {
    // Run returns a buffer, not a bool, so this pairs the recorded reason with an empty one.
    auto refuse = [this](const char* why) {
        Fail(why);
        return CodecBuffer();
    };
    if (segments_.NextMarker() != jpeg::kSOI) return refuse("JPEG-LS: no start of image");
    for (;;) {
        const std::uint8_t marker = segments_.NextMarker();
        if (marker == 0) return refuse("JPEG-LS: stream ends before the end of image");
        if (marker == jpeg::kEOI) break;
        // Such markers have no length field, and reading one would take unrelated bytes for it.
        if (jpeg::StandsAlone(marker)) continue;
        const std::uint8_t* s = nullptr;
        std::size_t n = 0;
        if (!segments_.ReadSegment(s, n)) return refuse("JPEG-LS: segment runs past the data");
        bool ok = true;
        // The legacy marker lies outside the range tested next, which refuses the frame headers of
        // other JPEG processes but lets the table markers in that range through.
        if (marker == jpeg::kSOF55 || marker == kLegacyFrameMarker) ok = ReadFrame(s, n);
        else if (marker >= 0xC0 && marker <= 0xCF && marker != jpeg::kDHT && marker != 0xC8 && marker != 0xCC)
            ok = Fail("JPEG-LS: a JPEG frame of another process (not JPEG-LS)");
        else if (marker == jpeg::kLSE) ok = ReadPresets(s, n);
        else if (marker == jpeg::kDRI) ok = ReadRestartInterval(s, n);
        else if (marker == jpeg::kSOS) {
            // DecodeScan also consumes the coded data, so the next turn of the loop starts at the
            // marker behind it.
            ScanHeader scan;
            ok = ReadScanHeader(s, n, scan) && DecodeScan(scan);
        }
        // APPn and COM segments carry nothing for the decoder.
        if (!ok) return CodecBuffer();
    }
    if (!haveFrame_) return refuse("JPEG-LS: no frame header");
    // The output is not cleared beforehand in this code, so a component without a scan must not be
    // handed out as picture content.
    for (int c = 0; c < frame_.count; ++c)
        if (!frame_.decoded[c]) return refuse("JPEG-LS: a component without a scan");
    info_.format.rows = frame_.rows;
    info_.format.columns = frame_.columns;
    info_.format.components = frame_.count;
    info_.format.bytesPerSample = bytesPerSample_;
    info_.format.precision = frame_.precision;
    // A member is not moved implicitly on return, hence the explicit move; out_ gives up its block
    // here.
    return std::move(out_);
}

}  // namespace

// An empty result means failure, with the reason in error_. info_ is cleared again in that case,
// because a completed scan may have filled it before a later segment failed.
CodecBuffer JpegLSCodec::Decode(const std::uint8_t* data, std::size_t size, std::size_t maxBytes) {
    info_ = JpegLSInfo();
    error_.clear();
    if (!data) {
        error_ = "JPEG-LS: no data";
        return {};
    }
    Decoder decoder(data, size, maxBytes, info_);
    CodecBuffer out = decoder.Run();
    if (!out) {
        error_ = decoder.Error();
        info_ = JpegLSInfo();
    }
    return out;
}

}  // namespace ws
