// The toolkit's lossless codecs beside the public codecs that serve as their
// references, on the same 16-bit 2048 x 2560 CR plate (a synthetic raw plate
// with quantum noise, testing/phantom), one thread, in one run:
//   JPEG-LS lossless encode and decode   ours vs CharLS 2.4
//   lossless JPEG (SV1) decode            ours vs DCMTK's 16-bit IJG decoder
//   RLE decode                            ours vs DCMTK's RLE decoder with the
//                                         byte scatter its codec does
// Each pair codes the same stream; results are checked once against the plate.

#include <benchmark/benchmark.h>

#include <charls/charls.h>
#include <dcmtk/dcmdata/dcrledec.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg16.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ws/dicomcodec/JpegLSCodec.h"
#include "ws/dicomcodec/LosslessJpegCodec.h"
#include "ws/dicomcodec/RleCodec.h"
#include "phantom/Phantom.h"

namespace {

constexpr int kColumns = 2048;
constexpr int kRows = 2560;

ws::FrameFormat PlateFormat() {
    ws::FrameFormat f;
    f.rows = kRows;
    f.columns = kColumns;
    f.bytesPerSample = 2;
    f.precision = 16;
    return f;
}

const std::vector<std::uint8_t>& Plate() {
    static const std::vector<std::uint8_t> bytes = [] {
        phantom::PlateSpec spec;
        spec.width = kColumns;
        spec.height = kRows;
        std::vector<std::uint16_t> samples = phantom::MakePlate(spec);
        std::vector<std::uint8_t> b(samples.size() * 2);
        std::memcpy(b.data(), samples.data(), b.size());  // little-endian host
        return b;
    }();
    return bytes;
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

std::vector<std::uint8_t> ToVector(const ws::CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }

// JPEG-LS -------------------------------------------------------------------

const std::vector<std::uint8_t>& JpegLSStream() {
    static const std::vector<std::uint8_t> stream = [] {
        ws::JpegLSCodec codec;
        return ToVector(codec.Encode(Plate().data(), PlateFormat()));
    }();
    return stream;
}

charls::frame_info CharLSFrame() { return {kColumns, kRows, 16, 1}; }

void BM_JpegLS_Encode_Ours(benchmark::State& state) {
    Plate();  // made outside the timing
    ws::JpegLSCodec codec;
    for (auto _ : state) {
        ws::CodecBuffer coded = codec.Encode(Plate().data(), PlateFormat());
        benchmark::DoNotOptimize(coded.data());
    }
}

void BM_JpegLS_Encode_CharLS(benchmark::State& state) {
    Plate();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        charls::jpegls_encoder encoder;
        encoder.frame_info(CharLSFrame());
        out.resize(encoder.estimated_destination_size());
        encoder.destination(out);
        benchmark::DoNotOptimize(encoder.encode(Plate()));
    }
    Check(out.size() > 0, "CharLS encode");
}

void BM_JpegLS_Decode_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t>& stream = JpegLSStream();
    ws::JpegLSCodec codec;
    Check(ToVector(codec.Decode(stream.data(), stream.size())) == Plate(), "our JPEG-LS decode");
    for (auto _ : state) {
        ws::CodecBuffer decoded = codec.Decode(stream.data(), stream.size());
        benchmark::DoNotOptimize(decoded.data());
    }
}

void BM_JpegLS_Decode_CharLS(benchmark::State& state) {
    const std::vector<std::uint8_t>& stream = JpegLSStream();
    std::vector<std::uint8_t> out(Plate().size());
    for (auto _ : state) {
        charls::jpegls_decoder decoder(stream, true);
        decoder.decode(out);
        benchmark::DoNotOptimize(out.data());
    }
    Check(out == Plate(), "CharLS decode");
}

// Lossless JPEG -------------------------------------------------------------

const std::vector<std::uint8_t>& LosslessJpegStream() {
    static const std::vector<std::uint8_t> stream = ToVector(ws::LosslessJpegEncode(Plate().data(), PlateFormat(), 2));
    return stream;
}

void BM_LosslessJpeg_Decode_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t>& stream = LosslessJpegStream();
    Check(ToVector(ws::LosslessJpegDecode(stream.data(), stream.size())) == Plate(), "our lossless JPEG decode");
    for (auto _ : state) {
        ws::CodecBuffer decoded = ws::LosslessJpegDecode(stream.data(), stream.size());
        benchmark::DoNotOptimize(decoded.data());
    }
}

void BM_LosslessJpeg_Decode_DCMTK(benchmark::State& state) {
    std::vector<std::uint8_t> stream = LosslessJpegStream();
    std::vector<std::uint8_t> out(Plate().size());
    DJCodecParameter parameters(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default);
    for (auto _ : state) {
        DJDecompressIJG16Bit decoder(parameters, OFFalse);
        Check(decoder.init().good(), "DCMTK init");
        Check(decoder.decode(stream.data(), static_cast<Uint32>(stream.size()), out.data(), static_cast<Uint32>(out.size()),
                             OFFalse)
                  .good(),
              "DCMTK lossless JPEG decode");
        benchmark::DoNotOptimize(out.data());
    }
    Check(out == Plate(), "DCMTK lossless JPEG result");
}

// RLE -----------------------------------------------------------------------

const std::vector<std::uint8_t>& RleStream() {
    static const std::vector<std::uint8_t> stream = [] {
        ws::RleCodec codec;
        return ToVector(codec.Encode(Plate().data(), PlateFormat()));
    }();
    return stream;
}

void BM_Rle_Decode_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t>& stream = RleStream();
    ws::RleCodec codec;
    Check(ToVector(codec.DecodeFrame(stream.data(), stream.size(), PlateFormat())) == Plate(), "our RLE decode");
    for (auto _ : state) {
        ws::CodecBuffer decoded = codec.DecodeFrame(stream.data(), stream.size(), PlateFormat());
        benchmark::DoNotOptimize(decoded.data());
    }
}

// What DCMTK's RLE codec does per frame: one decoder per stripe of the
// frame, each stripe decoded into its buffer and scattered into the samples.
void BM_Rle_Decode_DCMTK(benchmark::State& state) {
    std::vector<std::uint8_t> stream = RleStream();
    std::vector<std::uint8_t> out(Plate().size());
    const std::size_t stripe = static_cast<std::size_t>(kRows) * kColumns;
    for (auto _ : state) {
        DcmRLEDecoder decoder(stripe);
        std::uint32_t offsets[3];
        std::memcpy(offsets, stream.data() + 4, 8);
        offsets[2] = static_cast<std::uint32_t>(stream.size());
        for (int s = 0; s < 2; ++s) {
            decoder.clear();
            Check(decoder.decompress(stream.data() + offsets[s], offsets[s + 1] - offsets[s]).good() ||
                      decoder.size() == stripe,
                  "DCMTK RLE decode");
            const auto* from = static_cast<const std::uint8_t*>(decoder.getOutputBuffer());
            std::uint8_t* to = out.data() + (1 - s);  // most significant byte first
            for (std::size_t i = 0; i < stripe; ++i) {
                *to = *from++;
                to += 2;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    Check(out == Plate(), "DCMTK RLE result");
}

}  // namespace

BENCHMARK(BM_JpegLS_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLS_Encode_CharLS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLS_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLS_Decode_CharLS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessJpeg_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessJpeg_Decode_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Decode_DCMTK)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
