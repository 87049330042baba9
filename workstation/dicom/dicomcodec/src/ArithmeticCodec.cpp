#include "ws/dicomcodec/ArithmeticCodec.h"

#include <cstring>
#include <vector>

namespace ws {

namespace {

constexpr char kSignature[] = "ARITHME";
constexpr std::size_t kSignatureLength = 7;

// The coder's 31-bit interval.
constexpr std::uint32_t kTop = 0x7FFFFFFFu;
constexpr std::uint32_t kHalf = 1u << 30;
constexpr std::uint32_t kQuarter = 1u << 29;
constexpr std::uint32_t kThreeQuarters = 3u * kQuarter;
// After renormalisation the interval is wider than a quarter, so a total
// count up to a quarter still leaves every symbol a step of at least one.
constexpr std::uint64_t kMaxTotal = kQuarter;

// A stream cut short decodes on through the zero bits that stand for the
// missing bytes, and those hold the interval around its midpoint: the
// decoder ends with a long tail of held-back (pending) bits. A whole stream
// ends with a handful; the encoder refuses the rare image whose code would
// end with more, so the decoder can refuse every stream that does.
constexpr std::uint64_t kMaxFinalPending = 64;

constexpr int kSymbols8 = 257;
constexpr int kSymbols16 = 65537;

// Adaptive frequencies: every symbol starts at 1 and gains 1 each time it is
// coded. Cumulative counts come from a binary indexed tree.
class FrequencyModel {
public:
    explicit FrequencyModel(int symbols) : count_(symbols), frequency_(symbols, 1), tree_(symbols + 1, 0) {
        for (int i = 1; i <= symbols; ++i) tree_[i] = static_cast<std::uint32_t>(i & -i);
        total_ = static_cast<std::uint32_t>(symbols);
    }
    std::uint32_t Total() const { return total_; }
    std::uint32_t Frequency(int symbol) const { return frequency_[symbol]; }
    // Sum of the frequencies of the symbols below `symbol`.
    std::uint32_t Below(int symbol) const {
        std::uint32_t sum = 0;
        for (int i = symbol; i > 0; i -= i & -i) sum += tree_[i];
        return sum;
    }
    // The symbol whose cumulative range holds `target` (< Total()).
    int Find(std::uint32_t target) const {
        int position = 0;
        int step = 1;
        while (step * 2 <= count_) step *= 2;
        for (; step > 0; step /= 2) {
            if (position + step <= count_ && tree_[position + step] <= target) {
                position += step;
                target -= tree_[position];
            }
        }
        return position;  // position symbols lie wholly below the target
    }
    void Update(int symbol) {
        ++frequency_[symbol];
        ++total_;
        for (int i = symbol + 1; i <= count_; i += i & -i) ++tree_[i];
    }

private:
    int count_;
    std::vector<std::uint32_t> frequency_;
    std::vector<std::uint32_t> tree_;
    std::uint32_t total_ = 0;
};

// Bits most significant first into a growing block.
class BitWriter {
public:
    explicit BitWriter(std::size_t capacity) : out_(CodecBuffer::Allocate(capacity)), capacity_(capacity) {}
    bool Ok() const { return static_cast<bool>(out_); }
    void Put(unsigned bit) {
        byte_ = static_cast<std::uint8_t>((byte_ << 1) | bit);
        if (++bits_ == 8) Store();
    }
    void PutWithPending(unsigned bit, std::uint64_t& pending) {
        Put(bit);
        for (; pending > 0; --pending) Put(bit ^ 1u);
    }
    void Pad() {
        while (bits_ != 0) Put(0);
    }
    std::size_t Size() const { return size_; }
    CodecBuffer Take() {
        out_.Shrink(size_);
        return std::move(out_);
    }

private:
    void Store() {
        bits_ = 0;
        if (!out_) return;
        if (size_ == capacity_) {
            std::size_t grown = capacity_ + capacity_ / 2 + 64;
            auto* bytes = static_cast<std::uint8_t*>(std::realloc(out_.data(), grown));
            if (!bytes) {
                out_ = CodecBuffer();
                return;
            }
            out_.Release();
            out_ = CodecBuffer(bytes, grown);
            capacity_ = grown;
        }
        out_.data()[size_++] = byte_;
        byte_ = 0;
    }

    CodecBuffer out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    std::uint8_t byte_ = 0;
    int bits_ = 0;
};

// Bits most significant first; past the end every bit is 0.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned Get() {
        const std::uint64_t at = read_++;
        const std::size_t byte = static_cast<std::size_t>(at >> 3);
        if (byte >= size_) return 0;
        return (data_[byte] >> (7 - (at & 7))) & 1u;
    }
    std::uint64_t Available() const { return 8 * static_cast<std::uint64_t>(size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t read_ = 0;
};

struct Interval {
    std::uint32_t low = 0;
    std::uint32_t high = kTop;

    void Narrow(const FrequencyModel& model, int symbol, std::uint32_t step) {
        const std::uint32_t below = model.Below(symbol);
        high = low + step * (below + model.Frequency(symbol)) - 1;
        low = low + step * below;
    }
};

std::uint16_t SampleAt(const std::uint8_t* p, bool eightBit, bool highByteFirst) {
    if (eightBit) return p[0];
    return highByteFirst ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

void PutSample(std::uint8_t* p, unsigned value, bool eightBit, bool highByteFirst) {
    if (eightBit) {
        p[0] = static_cast<std::uint8_t>(value);
    } else if (highByteFirst) {
        p[0] = static_cast<std::uint8_t>(value >> 8), p[1] = static_cast<std::uint8_t>(value);
    } else {
        p[0] = static_cast<std::uint8_t>(value), p[1] = static_cast<std::uint8_t>(value >> 8);
    }
}

std::uint16_t ReadLE16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }

}  // namespace

CodecBuffer ArithmeticCodec::Fail(const char* why) {
    error_ = why;
    return {};
}

CodecBuffer ArithmeticCodec::Encode(const std::uint8_t* pixels, int rows, int columns, bool colour, bool eightBit,
                                    bool highByteFirst) {
    error_.clear();
    if (!pixels || rows < 1 || columns < 1) return Fail("arithmetic coder: no pixels");
    if (rows > 0xFFFF || columns > 0xFFFF) return Fail("arithmetic coder: more than 65535 rows or columns");
    const int symbols = eightBit ? kSymbols8 : kSymbols16;
    const std::uint64_t samples = static_cast<std::uint64_t>(rows) * columns * (colour ? 3 : 1);
    if (samples + symbols > kMaxTotal) return Fail("arithmetic coder: more samples than the coder can count");
    const std::size_t width = eightBit ? 1 : 2;
    const std::size_t raw = static_cast<std::size_t>(samples) * width;

    BitWriter out(kHeaderSize + raw);
    if (!out.Ok()) return Fail("arithmetic coder: out of memory");
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, kSignature, kSignatureLength);
    header[7] = static_cast<std::uint8_t>(rows), header[8] = static_cast<std::uint8_t>(rows >> 8);
    header[9] = static_cast<std::uint8_t>(columns), header[10] = static_cast<std::uint8_t>(columns >> 8);
    header[11] = colour ? 1 : 0;
    header[12] = eightBit ? 1 : 0;
    header[13] = highByteFirst ? 1 : 0;
    for (std::uint8_t byte : header)
        for (int bit = 7; bit >= 0; --bit) out.Put((byte >> bit) & 1u);

    FrequencyModel model(symbols);
    Interval range;
    std::uint64_t pending = 0;
    for (std::size_t i = 0; i < raw; i += width) {
        const int symbol = SampleAt(pixels + i, eightBit, highByteFirst);
        const std::uint32_t step = (range.high - range.low + 1) / model.Total();
        range.Narrow(model, symbol, step);
        for (;;) {
            if (range.high < kHalf) {
                out.PutWithPending(0, pending);
            } else if (range.low >= kHalf) {
                out.PutWithPending(1, pending);
                range.low -= kHalf, range.high -= kHalf;
            } else {
                break;
            }
            range.low = 2 * range.low, range.high = 2 * range.high + 1;
        }
        while (range.low >= kQuarter && range.high < kThreeQuarters) {
            ++pending;
            range.low = 2 * (range.low - kQuarter), range.high = 2 * (range.high - kQuarter) + 1;
        }
        model.Update(symbol);
    }
    if (pending > kMaxFinalPending) return Fail("arithmetic coder: this image codes to an ambiguous stream end");
    if (range.low < kQuarter) {
        ++pending;
        out.PutWithPending(0, pending);
    } else {
        out.Put(1);
    }
    out.Pad();
    if (!out.Ok()) return Fail("arithmetic coder: out of memory");
    return out.Take();
}

CodecBuffer ArithmeticCodec::Decode(const std::uint8_t* data, std::size_t size, std::size_t maxBytes) {
    error_.clear();
    rows_ = columns_ = 0;
    if (!data || size < kHeaderSize || std::memcmp(data, kSignature, kSignatureLength) != 0)
        return Fail("arithmetic coder: no ARITHME signature");
    const int rows = ReadLE16(data + 7), columns = ReadLE16(data + 9);
    const bool colour = data[11] != 0, eightBit = data[12] != 0, highByteFirst = data[13] != 0;
    if (rows < 1 || columns < 1) return Fail("arithmetic coder: empty image");
    const int symbols = eightBit ? kSymbols8 : kSymbols16;
    const std::uint64_t samples = static_cast<std::uint64_t>(rows) * columns * (colour ? 3 : 1);
    if (samples + symbols > kMaxTotal) return Fail("arithmetic coder: more samples than the coder can count");
    const std::size_t width = eightBit ? 1 : 2;
    const std::size_t bytes = static_cast<std::size_t>(samples) * width;
    if (bytes > maxBytes) return Fail("arithmetic coder: image larger than expected");
    CodecBuffer out = CodecBuffer::Allocate(bytes);
    if (!out) return Fail("arithmetic coder: out of memory");

    BitReader in(data + kHeaderSize, size - kHeaderSize);
    std::uint32_t value = 0;
    for (int i = 0; i < 31; ++i) value = 2 * value + in.Get();
    FrequencyModel model(symbols);
    Interval range;
    // Mirrors the encoder's count of bits it has written (shifted) and of
    // those it still holds back (pending), to tell a stream cut short.
    std::uint64_t shifted = 0, pending = 0;
    const std::uint64_t available = in.Available();
    for (std::size_t i = 0; i < bytes; i += width) {
        const std::uint32_t step = (range.high - range.low + 1) / model.Total();
        const std::uint32_t target = (value - range.low) / step;
        if (target >= model.Total()) return Fail("arithmetic coder: corrupt stream");
        // The last symbol of the model is never coded.
        const int symbol = model.Find(target);
        if (symbol >= symbols - 1) return Fail("arithmetic coder: corrupt stream");
        range.Narrow(model, symbol, step);
        for (;;) {
            if (range.high < kHalf) {
                // nothing to take off
            } else if (range.low >= kHalf) {
                range.low -= kHalf, range.high -= kHalf, value -= kHalf;
            } else {
                break;
            }
            range.low = 2 * range.low, range.high = 2 * range.high + 1;
            value = 2 * value + in.Get();
            ++shifted;
            pending = 0;
        }
        while (range.low >= kQuarter && range.high < kThreeQuarters) {
            range.low = 2 * (range.low - kQuarter), range.high = 2 * (range.high - kQuarter) + 1;
            value = 2 * (value - kQuarter) + in.Get();
            ++shifted;
            ++pending;
        }
        if (shifted - pending > available) return Fail("arithmetic coder: stream ends before the image");
        PutSample(out.data() + i, static_cast<unsigned>(symbol), eightBit, highByteFirst);
        model.Update(symbol);
    }
    // The encoder's last bits: two more after the pending ones, or a single
    // one that makes the pending ones unnecessary.
    // A stream that ends early decodes to other symbols that need another
    // number of bits, so the coded length must be what the symbols took
    // (one zero byte more is the even-length padding of a DICOM item).
    const std::uint64_t written = range.low < kQuarter ? shifted + 2 : shifted - pending + 1;
    const std::uint64_t needed = (written + 7) / 8, coded = size - kHeaderSize;
    if (pending > kMaxFinalPending || (coded != needed && !(coded == needed + 1 && data[size - 1] == 0)))
        return Fail("arithmetic coder: stream length does not match its samples (cut short or corrupt)");
    rows_ = rows, columns_ = columns, colour_ = colour, eightBit_ = eightBit;
    return out;
}

}  // namespace ws
