// Encoder of lossless JPEG (T.81 process 14): one interleaved scan, a
// predictor chosen by the caller or by trying all seven, Huffman tables
// optimised for the chosen predictor.

#include "HuffmanBits.h"
#include "JpegSegments.h"
#include "ws/dicomcodec/LosslessJpegCodec.h"

#include <array>
#include <bit>
#include <vector>

namespace ws {

namespace {

using jpeg::HuffmanBitWriter;
using jpeg::HuffmanEncoder;
using jpeg::HuffmanSpec;

constexpr int kPredictors = 7;
constexpr int kMaxComponents = 4;
constexpr int kMaxDimension = 65535;
// The standard's default table codes differences of categories 0 to 11.
constexpr int kDefaultTableTop = 11;

using Counts = std::uint32_t[256];

// The samples of a frame as 16-bit values, one row at a time.
class SampleRows {
public:
    // Keeps the pointer without copying, so the samples must outlive this object. The width counts
    // samples, not pixels: 512 columns of 3 components make 1536.
    SampleRows(const std::uint8_t* samples, const FrameFormat& f)
        : samples_(samples), width_(static_cast<std::size_t>(f.columns) * f.components), bytes_(f.bytesPerSample) {}
    void Load(int y, std::uint16_t* row) const {
        const std::uint8_t* from = samples_ + static_cast<std::size_t>(y) * width_ * bytes_;
        if (bytes_ == 1) {
            for (std::size_t i = 0; i < width_; ++i) row[i] = from[i];
        } else {
            for (std::size_t i = 0; i < width_; ++i) row[i] = static_cast<std::uint16_t>(from[2 * i] | from[2 * i + 1] << 8);
        }
    }

private:
    const std::uint8_t* samples_;
    std::size_t width_;
    int bytes_;
};

// Takes the predictor at run time because PlanCoding compares several for each sample. Formulas
// and rounding must stay equal to the decoder's Predict.
int Predict(int predictor, int a, int b, int c) {
    switch (predictor) {
        case 1: return a;
        case 2: return b;
        case 3: return c;
        case 4: return a + b - c;
        case 5: return a + ((b - c) >> 1);
        case 6: return b + ((a - c) >> 1);
        default: return (a + b) >> 1;
    }
}

// The difference modulo 2^16 as T.81 H.1.2.2 codes it: -32767 to 32768.
inline int Difference(int sample, int prediction) {
    // Wrapping keeps differences short: sample 0 predicted as 65535 gives 1, not -65535. The
    // decoder adds modulo 2^16 and so gets back to 0.
    const int d = (sample - prediction) & 0xFFFF;
    return d > 32768 ? d - 65536 : d;
}

inline int Category(int difference) {
    // The category is the number of bits in the magnitude: 0 gives 0, 1 gives 1, -5 gives 3, and
    // 32768 gives 16.
    const unsigned magnitude = static_cast<unsigned>(difference < 0 ? -difference : difference);
    return static_cast<int>(std::bit_width(magnitude));
}

// Walks every sample with the prediction rules of the first row and column,
// calling visit(component, sample, a, b, c, firstRow, firstColumn).
template <typename Visit>
void ForEachSample(const SampleRows& rows, const FrameFormat& f, Visit visit) {
    const int n = f.components;
    const std::size_t width = static_cast<std::size_t>(f.columns) * n;
    std::vector<std::uint16_t> above(width), row(width);
    for (int y = 0; y < f.rows; ++y) {
        rows.Load(y, row.data());
        for (std::size_t i = 0; i < width; ++i) {
            const int c = static_cast<int>(i % n);
            const bool firstColumn = i < static_cast<std::size_t>(n);
            // Neighbours outside the image are passed as 0. These are placeholders, so a visitor
            // has to go by firstRow and firstColumn before it uses them.
            const int a = firstColumn ? 0 : row[i - n];
            const int b = y ? above[i] : 0;
            const int cc = (y && !firstColumn) ? above[i - n] : 0;
            visit(c, row[i], a, b, cc, y == 0, firstColumn);
        }
        // The row just visited becomes the one above, and the next Load overwrites the older
        // buffer.
        above.swap(row);
    }
}

// With the defaults all components share table 0. PlanCoding otherwise gives each component a
// table of its own.
struct Plan {
    int predictor = 1;
    int tableCount = 1;                       // tables written
    int tableOf[kMaxComponents] = {};        // table of each component
    HuffmanSpec tables[kMaxComponents];
};

std::uint64_t Cost(const Counts& counts, const HuffmanSpec& spec) {
    HuffmanEncoder encoder;
    encoder.Build(spec);
    std::uint64_t bits = 0;
    // Each sample costs its code plus as many extra bits as its category, except category 16,
    // which has none. Ten samples of category 3 with a 4-bit code cost 10 * (4 + 3) = 70 bits.
    for (int s = 0; s <= 16; ++s) bits += static_cast<std::uint64_t>(counts[s]) * (encoder.length[s] + (s < 16 ? s : 0));
    return bits;
}

// Counts the categories in one pass over the image, then derives tables from the counts. With a
// given predictor, the default table is used if it covers the image; otherwise the cheapest
// candidate with optimised tables wins.
bool PlanCoding(const SampleRows& rows, const FrameFormat& f, int selection, Plan& plan, CodecError& error) {
    // Selections 2 to 8 name predictors 1 to 7; any other value tries all seven.
    const bool given = selection >= 2 && selection <= 8;
    const int initial = 1 << (f.precision - 1);
    // Category counts per predictor and component, in one pass.
    std::vector<std::array<Counts, kMaxComponents>> counts(kPredictors + 1);
    for (auto& perComponent : counts)
        for (Counts& c : perComponent) std::fill(std::begin(c), std::end(c), 0u);
    ForEachSample(rows, f, [&](int c, int x, int a, int b, int cc, bool firstRow, bool firstColumn) {
        if (firstRow || firstColumn) {
            // The same for every predictor.
            const int prediction = firstRow ? (firstColumn ? initial : a) : b;
            const int s = Category(Difference(x, prediction));
            for (int p = 1; p <= kPredictors; ++p) ++counts[p][c][s];
            return;
        }
        // With a given predictor the loop runs once, for that predictor. The counts of the others
        // then hold just the first row and column and are not read.
        for (int p = given ? selection - 1 : 1; p <= (given ? selection - 1 : kPredictors); ++p)
            ++counts[p][c][Category(Difference(x, Predict(p, a, b, cc)))];
    });

    const int n = f.components;
    if (given) {
        plan.predictor = selection - 1;
        int top = 0;
        for (int c = 0; c < n; ++c)
            for (int s = 0; s <= 16; ++s)
                if (counts[plan.predictor][c][s]) top = std::max(top, s);
        // The default table has no code for a higher category. A single difference of 2048, which
        // is category 12, is enough to need optimised tables.
        if (top <= kDefaultTableTop) {
            plan.tableCount = 1;
            plan.tables[0] = jpeg::DefaultLuminanceTable();
            return true;
        }
    }
    std::uint64_t best = UINT64_MAX;
    for (int p = given ? plan.predictor : 1; p <= (given ? plan.predictor : kPredictors); ++p) {
        Plan candidate;
        candidate.predictor = p;
        candidate.tableCount = n;
        std::uint64_t cost = 0;
        for (int c = 0; c < n; ++c) {
            candidate.tableOf[c] = c;
            if (!jpeg::OptimalTable(counts[p][c], candidate.tables[c])) {
                error = "lossless JPEG: Huffman code size table overflow";
                return false;
            }
            cost += Cost(counts[p][c], candidate.tables[c]);
        }
        // The comparison is strict, so on a tie the lower predictor stays. Header bytes are not
        // part of the cost.
        if (cost < best) best = cost, plan = candidate;
    }
    return true;
}

void WriteHeaders(HuffmanBitWriter& out, const FrameFormat& f, const Plan& plan) {
    const int n = f.components;
    out.Marker(jpeg::kSOI);
    out.Marker(jpeg::kSOF3);
    // Segment lengths include their own two bytes: 2 + 6 fixed bytes + 3 per component, so 17 for
    // three components.
    out.Word(static_cast<std::uint16_t>(8 + 3 * n));
    out.Byte(static_cast<std::uint8_t>(f.precision));
    out.Word(static_cast<std::uint16_t>(f.rows));
    out.Word(static_cast<std::uint16_t>(f.columns));
    out.Byte(static_cast<std::uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        out.Byte(static_cast<std::uint8_t>(c));  // identifiers counted from 0
        out.Byte(0x11);
        out.Byte(0);
    }
    for (int t = 0; t < plan.tableCount; ++t) {
        const HuffmanSpec& spec = plan.tables[t];
        out.Marker(jpeg::kDHT);
        // Two length bytes, one for class and index and 16 counts make 19, followed by the values.
        out.Word(static_cast<std::uint16_t>(19 + spec.count));
        out.Byte(static_cast<std::uint8_t>(t));  // class 0 (DC), index t
        for (int i = 1; i <= 16; ++i) out.Byte(spec.bits[i]);
        out.Bytes(spec.values.data(), static_cast<std::size_t>(spec.count));
    }
    out.Marker(jpeg::kSOS);
    out.Word(static_cast<std::uint16_t>(6 + 2 * n));
    out.Byte(static_cast<std::uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        out.Byte(static_cast<std::uint8_t>(c));
        // The upper half of the byte selects the DC table, the only kind a lossless scan uses.
        out.Byte(static_cast<std::uint8_t>(plan.tableOf[c] << 4));
    }
    out.Byte(static_cast<std::uint8_t>(plan.predictor));
    out.Byte(0);  // Se
    out.Byte(0);  // Ah, Al: no point transform
}

// Must predict exactly as PlanCoding counted, since the tables may have codes only for the
// categories seen there.
bool CodeSamples(HuffmanBitWriter& out, const SampleRows& rows, const FrameFormat& f, const Plan& plan) {
    HuffmanEncoder encoders[kMaxComponents];
    for (int t = 0; t < plan.tableCount; ++t)
        if (!encoders[t].Build(plan.tables[t])) return false;
    const int initial = 1 << (f.precision - 1);
    bool ok = true;
    ForEachSample(rows, f, [&](int c, int x, int a, int b, int cc, bool firstRow, bool firstColumn) {
        const int prediction = firstRow ? (firstColumn ? initial : a) : firstColumn ? b : Predict(plan.predictor, a, b, cc);
        const int d = Difference(x, prediction);
        const int s = Category(d);
        const HuffmanEncoder& table = encoders[plan.tableOf[c]];
        // Length 0 means that the table has no code for this category. The walk still goes on to
        // the end, but the false result makes the caller drop the whole stream.
        if (!table.length[s]) {
            ok = false;
            return;
        }
        out.Put(table.code[s], table.length[s]);
        // Only the low s bits belong in the stream. For d = -5, s is 3 and d - 1 = -6 ends in the
        // bits 010; the decoder reads 2 and computes 2 - 8 + 1 = -5.
        if (s > 0 && s < 16) out.Put(static_cast<std::uint32_t>(d < 0 ? d - 1 : d), s);
    });
    return ok;
}

CodecBuffer Refuse(CodecError* error, const char* why) {
    if (error) *error = why;
    return {};
}

}  // namespace

CodecBuffer LosslessJpegEncode(const std::uint8_t* samples, const FrameFormat& format, int selection,
                               CodecError* error) {
    if (error) error->clear();
    if (!samples || !format.IsValid() || format.bytesPerSample > 2 || format.components > kMaxComponents)
        return Refuse(error, "lossless JPEG: no samples, or a frame shape the coder cannot take");
    if (format.precision < 2) return Refuse(error, "lossless JPEG: precision below 2 bits");
    // The frame header stores rows and columns in 16 bits each.
    if (format.rows > kMaxDimension || format.columns > kMaxDimension)
        return Refuse(error, "lossless JPEG: maximum image dimension for JFIF is 65535 pixels");
    // When this comes back empty, the caller's samples are read directly. It must live as long as
    // rows, which points into it.
    CodecBuffer masked = MaskedCopy(samples, format);
    const SampleRows rows(masked ? masked.data() : samples, format);

    Plan plan;
    CodecError why;
    if (!PlanCoding(rows, format, selection, plan, why)) return Refuse(error, why.c_str());
    HuffmanBitWriter out;
    if (!out.Reserve(format.Bytes() / 2 + 1024)) return Refuse(error, "lossless JPEG: out of memory");
    WriteHeaders(out, format, plan);
    if (!CodeSamples(out, rows, format, plan)) return Refuse(error, "lossless JPEG: a difference without a code");
    // Fills up the last byte, so that the EOI marker starts on a byte boundary.
    out.PadWithOnes();
    out.Marker(jpeg::kEOI);
    // The single writes above are not checked, so a failure of the writer is caught here, before
    // the buffer is handed over.
    if (out.Failed()) return Refuse(error, "lossless JPEG: out of memory");
    // Read before Take in a statement of its own, because the evaluation order of constructor
    // arguments is not fixed.
    const std::size_t size = out.Size();
    return CodecBuffer(out.Take(), size);
}

}  // namespace ws
