// JPEG 2000 through OpenJPEG, in memory: the library reads and writes
// through stream callbacks over our own buffers, reports through message
// handlers kept per call, and its images and codecs are released by the
// small owners below on every path out.

#include "ws/dicomcodec/Jpeg2000Codec.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ws {

namespace {

// A codestream starts with SOC and SIZ; a JP2 file with its signature box.
constexpr std::uint8_t kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr std::uint8_t kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// The shortest data handed to the library at all.
constexpr std::size_t kShortestStream = 10;
// OpenJPEG's default number of resolution levels (five decompositions).
constexpr int kResolutions = 6;
// The wavelet filter of a component: 1 the reversible 5/3, 0 the 9/7.
constexpr OPJ_UINT32 kReversibleFilter = 1;
constexpr int kMaxPrecision = 16;
constexpr int kMaxComponents = 64;

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// The first error the library reported in this call.
void NoteError(const char* message, void* client) {
    auto* error = static_cast<std::string*>(client);
    if (!error->empty()) return;
    *error = message;
    while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
}
void Ignore(const char*, void*) {}

void Listen(opj_codec_t* codec, std::string& error) {
    opj_set_error_handler(codec, NoteError, &error);
    opj_set_warning_handler(codec, Ignore, nullptr);
    opj_set_info_handler(codec, Ignore, nullptr);
}

CodecBuffer Fail(CodecError* error, const std::string& why) {
    if (error) *error = "JPEG 2000: " + why;
    return {};
}

// Input over the caller's bytes.
struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* in = static_cast<MemoryInput*>(user);
    if (in->position >= in->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, in->size - in->position);
    std::memcpy(buffer, in->data + in->position, n);
    in->position += n;
    return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
    auto* in = static_cast<MemoryInput*>(user);
    if (count < 0) {
        const std::size_t back = std::min<std::size_t>(static_cast<std::size_t>(-count), in->position);
        in->position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), in->size - in->position);
    in->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekInput(OPJ_OFF_T to, void* user) {
    auto* in = static_cast<MemoryInput*>(user);
    if (to < 0 || static_cast<std::uint64_t>(to) > in->size) return OPJ_FALSE;
    in->position = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}

Stream OpenInput(MemoryInput& in) {
    Stream s(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!s) return s;
    opj_stream_set_user_data(s.get(), &in, nullptr);
    opj_stream_set_user_data_length(s.get(), in.size);
    opj_stream_set_read_function(s.get(), ReadInput);
    opj_stream_set_skip_function(s.get(), SkipInput);
    opj_stream_set_seek_function(s.get(), SeekInput);
    return s;
}

// Output into a growing block; the encoder skips ahead and seeks back to
// fill in lengths, so writes land at the position, not at the end.
struct MemoryOutput {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* out = static_cast<MemoryOutput*>(user);
    if (out->position + count > out->bytes.size()) out->bytes.resize(out->position + count);
    std::memcpy(out->bytes.data() + out->position, buffer, count);
    out->position += count;
    return count;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user) {
    auto* out = static_cast<MemoryOutput*>(user);
    if (count < 0 && static_cast<std::size_t>(-count) > out->position) return -1;
    out->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(out->position) + count);
    if (out->position > out->bytes.size()) out->bytes.resize(out->position);
    return count;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T to, void* user) {
    auto* out = static_cast<MemoryOutput*>(user);
    if (to < 0) return OPJ_FALSE;
    out->position = static_cast<std::size_t>(to);
    if (out->position > out->bytes.size()) out->bytes.resize(out->position);
    return OPJ_TRUE;
}

Stream OpenOutput(MemoryOutput& out) {
    Stream s(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!s) return s;
    opj_stream_set_user_data(s.get(), &out, nullptr);
    opj_stream_set_write_function(s.get(), WriteOutput);
    opj_stream_set_skip_function(s.get(), SkipOutput);
    opj_stream_set_seek_function(s.get(), SeekOutput);
    return s;
}

// The most resolution levels a frame this small takes: each decomposition
// halves the smaller side, which must keep at least one sample.
int ResolutionsFor(int rows, int columns) {
    int levels = kResolutions;
    while (levels > 1 && (std::min(rows, columns) >> (levels - 1)) == 0) --levels;
    return levels;
}

// One component's samples from the frame, left at `precision` bits and, for
// signed formats, sign-extended from its top bit.
void FillComponent(const std::uint8_t* samples, const FrameFormat& f, int component, OPJ_INT32* to) {
    const std::size_t n = f.Pixels(), step = static_cast<std::size_t>(f.components);
    const std::uint32_t mask = f.precision >= 32 ? 0xFFFFFFFFu : (1u << f.precision) - 1;
    const std::uint32_t sign = 1u << (f.precision - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * step + static_cast<std::size_t>(component);
        std::uint32_t v = f.bytesPerSample == 1 ? samples[at] : static_cast<std::uint32_t>(samples[2 * at] | samples[2 * at + 1] << 8);
        v &= mask;
        to[i] = f.isSigned && (v & sign) ? static_cast<OPJ_INT32>(v) - static_cast<OPJ_INT32>(mask) - 1
                                         : static_cast<OPJ_INT32>(v);
    }
}

bool IsCodestream(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof kCodestreamStart && std::memcmp(data, kCodestreamStart, sizeof kCodestreamStart) == 0;
}
bool IsJp2(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof kJp2Signature && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0;
}

std::uint32_t Big32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The image size (SIZ) from the main header, read before the library sees
// the stream: OpenJPEG sets up every tile as it reads the header, so a
// header claiming a large image of many tiles would take its memory before
// the size could be refused. False when the stream claims more than
// maxBytes of samples, more tiles than it can have, or no image at all.
bool SizeFits(const std::uint8_t* data, std::size_t size, std::size_t maxBytes) {
    std::size_t at = 0;
    if (IsJp2(data, size)) {
        // The codestream is the content of the "jp2c" box.
        at = sizeof kJp2Signature;
        while (at + 8 <= size) {
            std::uint64_t length = Big32(data + at);
            std::size_t header = 8;
            if (length == 1 && at + 16 <= size) {
                length = static_cast<std::uint64_t>(Big32(data + at + 8)) << 32 | Big32(data + at + 12);
                header = 16;
            }
            if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
                at += header;
                break;
            }
            if (length < header || length > size - at) return false;
            at += static_cast<std::size_t>(length);
        }
    }
    // SOC, SIZ marker and length, capabilities, then eight 32-bit sizes and
    // the component count.
    constexpr std::size_t kSizFixed = 4 + 2 + 2 + 32 + 2;
    if (at + kSizFixed > size || !IsCodestream(data + at, size - at)) return false;
    const std::uint8_t* siz = data + at + 8;
    const std::uint64_t xs = Big32(siz), ys = Big32(siz + 4), x0 = Big32(siz + 8), y0 = Big32(siz + 12);
    const std::uint64_t tw = Big32(siz + 16), th = Big32(siz + 20), tx0 = Big32(siz + 24), ty0 = Big32(siz + 28);
    const std::uint64_t components = static_cast<std::uint64_t>(siz[32]) << 8 | siz[33];
    if (xs <= x0 || ys <= y0 || tw == 0 || th == 0 || tx0 > x0 || ty0 > y0 || components == 0) return false;
    if (at + kSizFixed + 3 > size) return false;
    const std::uint64_t pixels = (xs - x0) * (ys - y0);
    // What the decoder would give: three components for colour, else
    // component 0, one or two bytes each by its precision.
    const std::uint64_t bytes = (siz[34] & 0x7F) + 1 > 8 ? 2 : 1;
    if (pixels * (components == 3 ? 3 : 1) * bytes > maxBytes) return false;
    const std::uint64_t tiles = ((xs - tx0 + tw - 1) / tw) * ((ys - ty0 + th - 1) / th);
    // The standard numbers tiles up to 65534, and the library keeps tens of
    // kilobytes for each as it reads the header: beyond a few tiles, tiles
    // smaller than 32 x 32 on average are refused.
    constexpr std::uint64_t kMostTiles = 65535, kFewTiles = 16, kSmallestTile = 32 * 32;
    return tiles <= kMostTiles && tiles <= std::max(kFewTiles, pixels / kSmallestTile);
}

// How the default tile's components were coded (read from the main header).
void ReadCoding(opj_codec_t* codec, Jpeg2000Info& info) {
    opj_codestream_info_v2_t* coding = opj_get_cstr_info(codec);
    if (!coding) return;
    const opj_tile_info_v2_t& tile = coding->m_default_tile_info;
    info.reversible = tile.tccp_info != nullptr && coding->nbcomps > 0;
    for (OPJ_UINT32 c = 0; info.reversible && c < coding->nbcomps; ++c)
        info.reversible = tile.tccp_info[c].qmfbid == kReversibleFilter;
    info.componentTransform = tile.mct != 0;
    opj_destroy_cstr_info(&coding);
}

// Whether the decoded image is colour: three components of one size and
// precision, none subsampled.
bool IsColour(const opj_image_t& image) {
    if (image.numcomps != 3) return false;
    const opj_image_comp_t* c = image.comps;
    for (int i = 0; i < 3; ++i) {
        if (c[i].w != c[0].w || c[i].h != c[0].h || c[i].prec != c[0].prec || c[i].sgnd != c[0].sgnd) return false;
        if (c[i].dx != 1 || c[i].dy != 1) return false;
    }
    return true;
}

// The decoded components into interleaved samples, clamped to their range.
void Interleave(const opj_image_t& image, int components, int bytes, std::uint8_t* out) {
    const opj_image_comp_t& first = image.comps[0];
    const std::size_t n = static_cast<std::size_t>(first.w) * first.h;
    const int precision = static_cast<int>(first.prec);
    const OPJ_INT32 low = first.sgnd ? -(1 << (precision - 1)) : 0;
    const OPJ_INT32 high = first.sgnd ? (1 << (precision - 1)) - 1 : (1 << precision) - 1;
    for (int c = 0; c < components; ++c) {
        const OPJ_INT32* from = image.comps[c].data;
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint32_t>(std::clamp(from[i], low, high));
            const std::size_t at = i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c);
            if (bytes == 1) {
                out[at] = static_cast<std::uint8_t>(v);
            } else {
                out[2 * at] = static_cast<std::uint8_t>(v);
                out[2 * at + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
}

}  // namespace

CodecBuffer Jpeg2000EncodeFrame(const std::uint8_t* samples, const FrameFormat& f, int quality, CodecError* error) {
    if (!samples || !f.IsValid()) return Fail(error, "no frame to code");
    if (f.components != 1 && f.components != 3) return Fail(error, "grey or three-component colour only");
    if (f.bytesPerSample > 2 || f.precision > kMaxPrecision) return Fail(error, "at most 16 bits per sample");
    if (quality < 1) return Fail(error, "quality below 1");
    const bool reversible = quality >= 100;

    std::vector<opj_image_cmptparm_t> parameters(static_cast<std::size_t>(f.components));
    for (opj_image_cmptparm_t& p : parameters) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(f.columns);
        p.h = static_cast<OPJ_UINT32>(f.rows);
        p.prec = static_cast<OPJ_UINT32>(f.precision);
        p.sgnd = f.isSigned ? 1 : 0;
    }
    Image image(opj_image_create(static_cast<OPJ_UINT32>(f.components), parameters.data(),
                                 f.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image) return Fail(error, "out of memory");
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(f.columns);
    image->y1 = static_cast<OPJ_UINT32>(f.rows);
    for (int c = 0; c < f.components; ++c) FillComponent(samples, f, c, image->comps[c].data);

    opj_cparameters_t coding;
    opj_set_default_encoder_parameters(&coding);
    coding.tcp_numlayers = 1;
    coding.cp_disto_alloc = 1;
    coding.irreversible = reversible ? 0 : 1;
    // Rate 0 keeps every bit; else the frame's size divided by the ratio.
    coding.tcp_rates[0] = reversible ? 0.0f : 100.0f / static_cast<float>(quality);
    coding.tcp_mct = f.components == 3 ? 1 : 0;
    coding.numresolution = ResolutionsFor(f.rows, f.columns);

    std::string why;
    Codec codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec) return Fail(error, "out of memory");
    Listen(codec.get(), why);
    if (!opj_setup_encoder(codec.get(), &coding, image.get())) return Fail(error, why.empty() ? "bad parameters" : why);
    MemoryOutput out;
    Stream stream = OpenOutput(out);
    if (!stream) return Fail(error, "out of memory");
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
        return Fail(error, why.empty() ? "the encoder failed" : why);
    stream.reset();
    CodecBuffer result = CodecBuffer::Allocate(out.bytes.size());
    if (!result) return Fail(error, "out of memory");
    std::memcpy(result.data(), out.bytes.data(), out.bytes.size());
    return result;
}

CodecBuffer Jpeg2000DecodeFrame(const std::uint8_t* data, std::size_t size, Jpeg2000Info* info, CodecError* error,
                                std::size_t maxBytes) {
    if (!data || size < kShortestStream) return Fail(error, "no stream to decode");
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    if (IsCodestream(data, size)) format = OPJ_CODEC_J2K;
    else if (IsJp2(data, size)) format = OPJ_CODEC_JP2;
    else return Fail(error, "neither a codestream nor a JP2 file");
    if (!SizeFits(data, size, maxBytes)) return Fail(error, "the stream claims more samples or tiles than it may hold");

    std::string why;
    Codec codec(opj_create_decompress(format));
    if (!codec) return Fail(error, "out of memory");
    Listen(codec.get(), why);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return Fail(error, "decoder set-up");
    // A stream cut short fails instead of giving the image at a lower quality.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    MemoryInput in{data, size};
    Stream stream = OpenInput(in);
    if (!stream) return Fail(error, "out of memory");
    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return Fail(error, why.empty() ? "unreadable header" : why);
    }
    Image image(header);
    if (image->numcomps < 1 || image->numcomps > kMaxComponents) return Fail(error, "component count out of range");
    // Copies: a JP2 palette makes the decoder replace the component array.
    const opj_image_comp_t first = image->comps[0];
    const bool colour = IsColour(*image);
    if (first.prec < 1 || first.prec > kMaxPrecision) return Fail(error, "more than 16 bits per sample");
    if (first.w == 0 || first.h == 0) return Fail(error, "empty image");
    const int components = colour ? 3 : 1, bytes = first.prec > 8 ? 2 : 1;
    // The size from the header, checked before the library allocates the image.
    const std::uint64_t total =
        static_cast<std::uint64_t>(first.w) * first.h * static_cast<std::uint64_t>(components * bytes);
    if (total > maxBytes) return Fail(error, "the stream holds more samples than the image");
    Jpeg2000Info read;
    ReadCoding(codec.get(), read);
    if (!colour && image->numcomps > 1) {
        const OPJ_UINT32 only = 0;
        if (!opj_set_decoded_components(codec.get(), 1, &only, OPJ_FALSE)) return Fail(error, "component selection");
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return Fail(error, why.empty() ? "corrupt or cut-short stream" : why);
    // The image as decoded: the header's shape must still hold.
    if (image->numcomps < static_cast<OPJ_UINT32>(components) || (colour && !IsColour(*image)))
        return Fail(error, "the decoder's output differs from the stream's header");
    for (int c = 0; c < components; ++c) {
        const opj_image_comp_t& got = image->comps[c];
        if (!got.data || got.w != first.w || got.h != first.h || got.prec != first.prec || got.sgnd != first.sgnd)
            return Fail(error, "the decoder's output differs from the stream's header");
    }
    CodecBuffer out = CodecBuffer::Allocate(static_cast<std::size_t>(total));
    if (!out) return Fail(error, "out of memory");
    Interleave(*image, components, bytes, out.data());
    if (info) {
        read.rows = static_cast<int>(first.h);
        read.columns = static_cast<int>(first.w);
        read.components = components;
        read.precision = static_cast<int>(first.prec);
        read.isSigned = first.sgnd != 0;
        *info = read;
    }
    return out;
}

std::uint8_t* Jpeg2000Encode(const std::uint8_t* pixels, int rows, int columns, int bitsStored, std::size_t& size,
                             int quality, bool colour) {
    if (!pixels || rows <= 0 || columns <= 0 || bitsStored <= 0 || bitsStored > 32) return nullptr;
    FrameFormat f;
    f.rows = rows;
    f.columns = columns;
    f.components = colour ? 3 : 1;
    f.precision = colour ? 8 : bitsStored;
    f.bytesPerSample = f.precision > 8 ? 2 : 1;
    CodecBuffer out = Jpeg2000EncodeFrame(pixels, f, quality);
    if (!out) return nullptr;
    size = out.size();
    return out.Release();
}

std::uint8_t* Jpeg2000Decode(const std::uint8_t* data, std::size_t& size, bool* lossy) {
    if (lossy) *lossy = false;
    Jpeg2000Info info;
    CodecBuffer out = Jpeg2000DecodeFrame(data, size, &info);
    if (!out) return nullptr;
    if (lossy) *lossy = !info.reversible;
    size = out.size();
    return out.Release();
}

}  // namespace ws
