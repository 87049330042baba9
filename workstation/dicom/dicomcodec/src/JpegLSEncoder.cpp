// Encoder of JPEG-LS streams (ITU-T T.87): SOF55 frame, preset parameters
// when they are not the defaults, scans in each interleave mode.

#include "JpegLSBits.h"
#include "JpegLSCoding.h"
#include "JpegSegments.h"
#include "ws/dicomcodec/JpegLSCodec.h"

#include <algorithm>
#include <vector>

namespace ws {

namespace {

using namespace jls;

// Turns raw samples of up to four components into a complete JPEG-LS stream, lossless or within a
// given error bound. Encode checks the input, writes the headers and calls CodeScan, once per
// component without interleaving or once for all components otherwise. CodeScan loads lines into
// integer buffers for ScanEncoder, which picks regular or run mode from the gradients around the
// current position. Coding leaves in the buffer the values a decoder will rebuild, so both sides
// predict from the same numbers. Context statistics and run indexes carry over between lines, so
// lines must be coded in order.
constexpr int kMaxComponents = 4;
constexpr int kMaxDimension = 65535;
constexpr std::uint8_t kPresetCodingParameters = 1;

// Holds the adaptive state of one scan. The constructor resets the model, so a new scan needs a
// new object, while the components coded within one scan share its statistics.
class ScanEncoder {
public:
    ScanEncoder(const Parameters& p, const Quantizer& q, BitWriter& out) : p_(p), q_(q), out_(out) { model_.Reset(p); }

    // Codes one line of a single component: cur holds the samples and gets
    // their decoded values; prev and cur have valid [-1] and [width].
    template <bool Lossless>
    void Line(const std::int32_t* prev, std::int32_t* cur, int width, int& runIndex);
    template <bool Lossless>
    void PixelLine(const std::int32_t* prev, std::int32_t* cur, int width, int n, int& runIndex);

private:
    // Writes the high part of mapped as zeros, then a 1 bit, then the low k bits. With mapped 13
    // and k 2, high is 3 and tail is binary 101, so six bits go out: 000101.
    void Golomb(int mapped, int k, int limit) {
        const int threshold = limit - p_.qbpp - 1;
        const int high = mapped >> k;
        if (high < threshold) {
            const std::uint32_t tail = (1u << k) | (static_cast<std::uint32_t>(mapped) & ((1u << k) - 1));
            // tail has its leading 1 at bit k, so asking for a wider field supplies the zeros in
            // the same call. Codes over 32 bits are split, as tail is a 32-bit value.
            if (high + 1 + k <= 32) {
                out_.Put(tail, high + 1 + k);
            } else {
                out_.PutZeros(high);
                out_.Put(tail, 1 + k);
            }
            return;
        }
        // Escape code for large values, which caps the length at limit bits. With limit 32 and
        // qbpp 8, threshold is 23: 23 zeros, a 1, then mapped - 1 in 8 bits.
        out_.PutZeros(threshold);
        out_.Put(1, 1);
        out_.Put(static_cast<std::uint32_t>(mapped - 1) & ((1u << p_.qbpp) - 1), p_.qbpp);
    }
    template <bool Lossless>
    void Regular(int q, int ra, int rb, int rc, std::int32_t& x) {
        // Contexts that mirror each other share one entry: sign is -1 for negative q and 0
        // otherwise, and (v ^ sign) - sign negates v when sign is -1. For q = -5 entry 5 is used,
        // with its correction c.c and the error both negated.
        const int sign = q >> 31;
        RegularContext& c = model_.regular[static_cast<std::size_t>((q ^ sign) - sign)];
        const int k = GolombK(c.n, c.a);
        const int prediction = Clamp(Predict(ra, rb, rc) + ((c.c ^ sign) - sign), p_.maxValue);
        const int e = QuantizeError(((x - prediction) ^ sign) - sign, p_);
        // With k 0 in lossless coding, a context whose errors lean negative swaps the mapping so
        // that negative errors get the shorter codes: e ^ -1 is -e - 1, so e = -1 maps to 0 and e
        // = 0 maps to 1.
        const int correction = (k == 0 && (Lossless || p_.near == 0) && 2 * c.b + c.n - 1 < 0) ? -1 : 0;
        const int corrected = e ^ correction;
        Golomb(corrected >= 0 ? 2 * corrected : -2 * corrected - 1, k, p_.limit);
        // The statistics take the uncorrected e, and change only after k and the prediction were
        // drawn from them, because a decoder knows no more than that at this point.
        UpdateRegular(c, e, p_);
        if constexpr (!Lossless) x = Reconstruct(prediction, (e ^ sign) - sign, p_);
    }
    // Codes a run of `length` samples that ends at the line's end or before
    // an interrupting sample.
    void Run(int length, bool endOfLine, int& runIndex) {
        // Each 1 bit stands for a full block of 1 << kJ[runIndex] samples, and a full block raises
        // the index. If kJ stays at 2, a run of 9 gives two 1 bits for 8 samples and leaves 1,
        // which an interruption writes as 001.
        while (length >= (1 << kJ[runIndex])) {
            out_.Put(1, 1);
            length -= 1 << kJ[runIndex];
            runIndex = std::min(31, runIndex + 1);
        }
        if (endOfLine) {
            // A partial block at the line's end needs just one 1 bit, since the decoder knows the
            // width and stops there. Nothing is written when the blocks ended exactly at the edge.
            if (length > 0) out_.Put(1, 1);
        } else {
            out_.Put(static_cast<std::uint32_t>(length), kJ[runIndex] + 1);  // a 0 bit, then the length
        }
    }
    // Codes the sample that broke a run. Type 1 means the left and upper neighbours agree within
    // near, type 0 that they differ. A type 1 error is not zero, as the run would have taken that
    // sample, so the mapping can subtract 1 without going negative.
    void InterruptionError(int type, int e, int runIndex) {
        RunContext& c = model_.run[static_cast<std::size_t>(type)];
        const int k = RunK(c, type);
        const int mapped = 2 * std::abs(e) - type - (RunMap(c, e, k) ? 1 : 0);
        // The limit shrinks by the kJ[runIndex] + 1 bits that Run has just written for the
        // remainder, so runIndex must still be the value Run left behind.
        Golomb(mapped, k, p_.limit - kJ[runIndex] - 1);
        UpdateRun(c, e, mapped, type, p_);
    }

    // These are references, so the parameters, the quantizer and the writer must outlive the
    // encoder.
    const Parameters& p_;
    const Quantizer& q_;
    BitWriter& out_;
    ScanModel model_;
};

template <bool Lossless>
void ScanEncoder::Line(const std::int32_t* prev, std::int32_t* cur, int width, int& runIndex) {
    int x = 0;
    while (x < width) {
        const int ra = cur[x - 1], rb = prev[x], rc = prev[x - 1], rd = prev[x + 1];
        // A zero context means flat surroundings and selects run mode, even if the sample itself
        // differs from ra. The run then has length 0 and the sample is coded as an interruption.
        const int q = ContextOf(q_(rd - rb), q_(rb - rc), q_(rc - ra));
        if (q != 0) {
            Regular<Lossless>(q, ra, rb, rc, cur[x]);
            ++x;
            continue;
        }
        // Samples within near of ra are overwritten with ra, the value the decoder repeats, so the
        // next line sees the decoded values.
        int length = 0;
        while (x + length < width && std::abs(cur[x + length] - ra) <= p_.near) cur[x + length++] = ra;
        x += length;
        Run(length, x == width, runIndex);
        // A run reaching the edge has no interrupting sample, and runIndex keeps its raised value
        // for the next line.
        if (x == width) break;
        const int below = prev[x];
        if (std::abs(ra - below) <= p_.near) {
            const int e = QuantizeError(cur[x] - ra, p_);
            InterruptionError(1, e, runIndex);
            cur[x] = Reconstruct(ra, e, p_);
        } else {
            // The error is negated when the upper sample is below the left one, so that steps up
            // and down share statistics. For ra 50, below 40 and sample 43, the difference 3 is
            // coded as -3.
            const int sign = below < ra ? -1 : 1;
            const int e = QuantizeError((cur[x] - below) * sign, p_);
            InterruptionError(0, e, runIndex);
            cur[x] = Reconstruct(below, e * sign, p_);
        }
        // Lowered only after InterruptionError, which still needs the index used for the run
        // length.
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
}

template <bool Lossless>
void ScanEncoder::PixelLine(const std::int32_t* prev, std::int32_t* cur, int width, int n, int& runIndex) {
    int x = 0;
    while (x < width) {
        int q[kMaxComponents];
        // Run mode needs a zero context in every component. If one is nonzero the whole pixel goes
        // through Regular, including components whose q is 0, which use entry 0 of the regular
        // contexts.
        bool run = true;
        for (int c = 0; c < n; ++c) {
            const int i = x * n + c;
            const int ra = cur[i - n], rb = prev[i], rc = prev[i - n], rd = prev[i + n];
            q[c] = ContextOf(q_(rd - rb), q_(rb - rc), q_(rc - ra));
            run = run && q[c] == 0;
        }
        if (!run) {
            for (int c = 0; c < n; ++c) {
                const int i = x * n + c;
                Regular<Lossless>(q[c], cur[i - n], prev[i], prev[i - n], cur[i]);
            }
            ++x;
            continue;
        }
        const std::int32_t* ra = cur + (x - 1) * n;
        int length = 0;
        for (;; ++length) {
            if (x + length == width) break;
            std::int32_t* pixel = cur + (x + length) * n;
            bool near = true;
            // All components are tested before any is overwritten, so a pixel that ends the run
            // keeps its original samples for interruption coding.
            for (int c = 0; c < n; ++c) near = near && std::abs(pixel[c] - ra[c]) <= p_.near;
            if (!near) break;
            for (int c = 0; c < n; ++c) pixel[c] = ra[c];
        }
        x += length;
        Run(length, x == width, runIndex);
        if (x == width) break;
        // Components of an interrupting pixel are coded as type 0 whatever their neighbours, with
        // one shared run index that drops once per pixel.
        for (int c = 0; c < n; ++c) {
            const int i = x * n + c;
            const int a = cur[i - n], below = prev[i];
            const int sign = below < a ? -1 : 1;
            const int e = QuantizeError((cur[i] - below) * sign, p_);
            InterruptionError(0, e, runIndex);
            cur[i] = Reconstruct(below, e * sign, p_);
        }
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
}

// Reads the samples of one component (or, with n components, of every
// component of a pixel-interleaved line) into a coding line.
void LoadLine(const std::uint8_t* samples, const FrameFormat& f, int y, int component, int n, std::int32_t* line) {
    const std::size_t width = static_cast<std::size_t>(f.columns);
    const std::size_t stride = static_cast<std::size_t>(f.components);
    const std::size_t rowSamples = width * stride;
    if (f.bytesPerSample == 1) {
        const std::uint8_t* from = samples + y * rowSamples + component;
        for (std::size_t x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) line[x * n + c] = from[x * stride + c];
    } else {
        const std::uint8_t* from = samples + 2 * (y * rowSamples + component);
        for (std::size_t x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) {
                const std::uint8_t* s = from + 2 * (x * stride + c);
                // Two-byte samples are read low byte first.
                line[x * n + c] = s[0] | s[1] << 8;
            }
    }
}

void CodeScan(const std::uint8_t* samples, const FrameFormat& f, const Parameters& p, const Quantizer& q,
              int firstComponent, int n, int interleave, BitWriter& out) {
    const int width = f.columns;
    const bool pixels = interleave == 2;
    // Two extra positions per line hold the left and right edge neighbours, a whole pixel each in
    // pixel mode. In line mode with width 512 and three components, lineLength is 514 and the
    // buffer holds 6 lines.
    const int lineLength = pixels ? (width + 2) * n : width + 2;
    const int lines = pixels ? 1 : n;
    const int lead = pixels ? n : 1;
    // The zero fill serves as the line above the first one.
    std::vector<std::int32_t> buffer(static_cast<std::size_t>(lineLength) * 2 * lines, 0);
    std::int32_t* prev[kMaxComponents];
    std::int32_t* cur[kMaxComponents];
    for (int c = 0; c < lines; ++c) {
        prev[c] = buffer.data() + static_cast<std::size_t>(2 * c) * lineLength + lead;
        cur[c] = buffer.data() + static_cast<std::size_t>(2 * c + 1) * lineLength + lead;
    }
    // In line mode each component keeps its own run index, though the encoder's statistics are
    // shared. Pixel mode uses entry 0 alone.
    int runIndex[kMaxComponents] = {};
    ScanEncoder encoder(p, q, out);
    for (int y = 0; y < f.rows; ++y) {
        for (int c = 0; c < lines; ++c) {
            if (pixels) {
                LoadLine(samples, f, y, firstComponent, n, cur[0]);
                for (int k = 0; k < n; ++k) {
                    // Edge rules: the sample past the right end repeats the last one above, and
                    // the one left of the start copies the first one above. The swap keeps that
                    // left value in prev, where it becomes rc at the start of the next line.
                    prev[0][width * n + k] = prev[0][(width - 1) * n + k];
                    cur[0][k - n] = prev[0][k];
                }
                if (p.near == 0) encoder.PixelLine<true>(prev[0], cur[0], width, n, runIndex[0]);
                else encoder.PixelLine<false>(prev[0], cur[0], width, n, runIndex[0]);
            } else {
                LoadLine(samples, f, y, firstComponent + c, 1, cur[c]);
                prev[c][width] = prev[c][width - 1];
                cur[c][-1] = prev[c][0];
                if (p.near == 0) encoder.Line<true>(prev[c], cur[c], width, runIndex[c]);
                else encoder.Line<false>(prev[c], cur[c], width, runIndex[c]);
            }
            std::swap(prev[c], cur[c]);
        }
    }
    out.EndScan();
}

// Rebuilds the parameters with zeros for the thresholds and reset, then compares. Expects a p that
// MakeParameters has already accepted for the same maxValue and near, since the result of the call
// is not checked.
bool IsDefault(const Parameters& p) {
    Parameters defaults;
    std::string why;
    MakeParameters(p.maxValue, p.near, 0, 0, 0, 0, defaults, why);
    return p.t1 == defaults.t1 && p.t2 == defaults.t2 && p.t3 == defaults.t3 && p.reset == defaults.reset;
}

void WriteFrameHeader(BitWriter& out, const FrameFormat& f) {
    out.Marker(jpeg::kSOF55);
    // The length counts its own two bytes: 2 + 1 + 2 + 2 + 1 is 8, plus 3 per component, so 17 for
    // three components.
    out.Word(static_cast<std::uint16_t>(8 + 3 * f.components));
    out.Byte(static_cast<std::uint8_t>(f.precision));
    out.Word(static_cast<std::uint16_t>(f.rows));
    out.Word(static_cast<std::uint16_t>(f.columns));
    out.Byte(static_cast<std::uint8_t>(f.components));
    for (int c = 0; c < f.components; ++c) {
        out.Byte(static_cast<std::uint8_t>(c));  // identifiers counted from 0
        // Horizontal and vertical sampling factors of 1: no component is subsampled.
        out.Byte(0x11);
        out.Byte(0);
    }
}

void WritePresets(BitWriter& out, const Parameters& p) {
    out.Marker(jpeg::kLSE);
    out.Word(13);
    out.Byte(kPresetCodingParameters);
    for (int v : {p.maxValue, p.t1, p.t2, p.t3, p.reset}) out.Word(static_cast<std::uint16_t>(v));
}

void WriteScanHeader(BitWriter& out, int firstComponent, int n, int near, int interleave) {
    out.Marker(jpeg::kSOS);
    out.Word(static_cast<std::uint16_t>(6 + 2 * n));
    out.Byte(static_cast<std::uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        // Must match the identifiers that WriteFrameHeader counted from 0.
        out.Byte(static_cast<std::uint8_t>(firstComponent + c));
        out.Byte(0);  // no mapping table
    }
    out.Byte(static_cast<std::uint8_t>(near));
    out.Byte(static_cast<std::uint8_t>(interleave));
    out.Byte(0);  // no point transform
}

}  // namespace

CodecBuffer JpegLSCodec::Encode(const std::uint8_t* pixels, const FrameFormat& format,
                                const JpegLSParameters& parameters) {
    error_.clear();
    auto refuse = [this](const std::string& why) {
        error_ = why;
        return CodecBuffer();
    };
    if (!pixels || !format.IsValid() || format.bytesPerSample > 2 || format.components > kMaxComponents)
        return refuse("JPEG-LS: no pixels, or a frame shape the coder cannot take");
    if (format.precision < 2) return refuse("JPEG-LS: precision below 2 bits");
    if (format.rows > kMaxDimension || format.columns > kMaxDimension)
        return refuse("JPEG-LS: more than 65535 rows or columns");
    // A single component has nothing to interleave, so the requested mode is ignored, even one out
    // of range.
    const int interleave = format.components == 1 ? 0 : parameters.interleave;
    if (interleave < 0 || interleave > 2) return refuse("JPEG-LS: interleave mode outside 0 to 2");
    Parameters p;
    std::string why;
    if (!MakeParameters((1 << format.precision) - 1, parameters.near, parameters.threshold1, parameters.threshold2,
                        parameters.threshold3, parameters.reset, p, why))
        return refuse(why);
    Quantizer q;
    q.Build(p);
    // samples may point into masked, so masked has to stay alive until the last scan is coded. If
    // it is empty, the caller's pixels are read directly.
    CodecBuffer masked = MaskedCopy(pixels, format);
    const std::uint8_t* samples = masked ? masked.data() : pixels;

    BitWriter out;
    if (!out.Reserve(format.Bytes() / 2 + 1024)) return refuse("JPEG-LS: out of memory");
    out.Marker(jpeg::kSOI);
    WriteFrameHeader(out, format);
    if (!IsDefault(p)) WritePresets(out, p);
    if (interleave == 0) {
        for (int c = 0; c < format.components; ++c) {
            WriteScanHeader(out, c, 1, p.near, 0);
            CodeScan(samples, format, p, q, c, 1, 0, out);
        }
    } else {
        WriteScanHeader(out, 0, format.components, p.near, interleave);
        CodeScan(samples, format, p, q, 0, format.components, interleave, out);
    }
    out.Marker(jpeg::kEOI);
    // Write failures are not checked along the way; this one test covers the headers and scans
    // before any data is returned.
    if (out.Failed()) return refuse("JPEG-LS: out of memory");
    // Size is read before Take, because the evaluation order of arguments in a single call would
    // be unspecified.
    const std::size_t size = out.Size();
    return CodecBuffer(out.Take(), size);
}

CodecBuffer JpegLSCodec::Encode(const std::uint8_t* pixels, int rows, int columns, int bitsStored, bool colour,
                                int near) {
    FrameFormat f;
    f.rows = rows;
    f.columns = columns;
    f.components = colour ? 3 : 1;
    // Colour input is taken as three 8-bit components and bitsStored is ignored. For grey, 12
    // stored bits give two bytes per sample and 8 give one.
    f.precision = colour ? 8 : bitsStored;
    f.bytesPerSample = f.precision > 8 ? 2 : 1;
    JpegLSParameters parameters;
    parameters.near = near;
    return Encode(pixels, f, parameters);
}

}  // namespace ws
