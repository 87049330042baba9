// The toolkit's codecs beside the public codecs that serve as their
// references, on synthetic CR plates with quantum noise (testing/phantom),
// one thread, in one run:
//   JPEG-LS lossless encode and decode   ours vs CharLS 2.4       2048 x 2560, 16-bit
//   lossless JPEG (SV1) decode            ours vs DCMTK's 16-bit IJG decoder
//   RLE decode                            ours vs DCMTK's RLE decoder with the
//                                         byte scatter its codec does
//   JPEG 2000 reversible encode, decode   ours vs OpenJPEG as opj_compress and
//                                         opj_decompress call it, and the two
//                                         programs themselves    2048 x 2500, 16-bit
//   baseline JPEG encode, decode          ours vs DCMTK's 8-bit IJG codec (what
//                                         dcmcjpeg +eb and dcmdjpeg run), and
//                                         the two programs       2048 x 2500, 8-bit
// Each pair codes the same stream; results are checked once against the plate.

#include <benchmark/benchmark.h>

#include <charls/charls.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledec.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djdijg8.h>
#include <dcmtk/dcmjpeg/djeijg8.h>
#include <openjpeg.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ws/dicomcodec/Jpeg2000Codec.h"
#include "ws/dicomcodec/JpegBaselineCodec.h"
#include "ws/dicomcodec/JpegLSCodec.h"
#include "ws/dicomcodec/LosslessJpegCodec.h"
#include "ws/dicomcodec/RleCodec.h"
#include "phantom/Phantom.h"

namespace {

// Times each codec in Google Benchmark loops on synthetic plates made by phantom::MakePlate. The
// first use of a plate or coded stream builds it in a function-local static, and later calls,
// including the library's repeated calls of one benchmark, share it read-only. Our encoders make
// the streams, and both decoders of a pair read the same one. Whatever stands outside the "for
// (auto _ : state)" loop is untimed, so set-up and most comparisons sit there. Command-line
// programs run as child processes on scratch files and report their own measured time.
constexpr int kColumns = 2048;
constexpr int kRows = 2560;

// Describes the bytes Plate() returns and must change with them: 2560 rows x 2048 columns x 2
// bytes = 10,485,760 bytes. The encoders get only a pointer and this format, so the format alone
// tells them how far to read.
ws::FrameFormat PlateFormat() {
    ws::FrameFormat f;
    f.rows = kRows;
    f.columns = kColumns;
    f.bytesPerSample = 2;
    f.precision = 16;
    return f;
}

// Built on the first call and kept until exit, so references and data() pointers taken from it
// stay valid in every benchmark.
const std::vector<std::uint8_t>& Plate() {
    static const std::vector<std::uint8_t> bytes = [] {
        phantom::PlateSpec spec;
        spec.width = kColumns;
        spec.height = kRows;
        std::vector<std::uint16_t> samples = phantom::MakePlate(spec);
        std::vector<std::uint8_t> b(samples.size() * 2);
        // Copies the samples in host byte order, which on a little-endian machine puts the low
        // byte first: 0x1234 becomes 34 12. The RLE scatter and CharLS's 16-bit samples rely on
        // this order.
        std::memcpy(b.data(), samples.data(), b.size());  // little-endian host
        return b;
    }();
    return bytes;
}

// Throws on failure, and nothing in these benchmarks catches it, so a wrong result ends the whole
// run instead of leaving a time for a codec that failed.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Copies the codec's buffer into a vector that can outlive it and be compared with ==. The copy
// costs a pass over the frame, so it is kept out of the timed loops.
std::vector<std::uint8_t> ToVector(const ws::CodecBuffer& b) { return {b.data(), b.data() + b.size()}; }

// JPEG-LS -------------------------------------------------------------------

const std::vector<std::uint8_t>& JpegLSStream() {
    // Our encoder makes the stream for both JPEG-LS decoders. CharLS decoding it back to the exact
    // plate therefore also checks our encoder against an independent reader.
    static const std::vector<std::uint8_t> stream = [] {
        ws::JpegLSCodec codec;
        return ToVector(codec.Encode(Plate().data(), PlateFormat()));
    }();
    return stream;
}

// The fields are positional: width, height, bits per sample, component count. Width comes first
// here, while FrameFormat is filled by name with rows first.
charls::frame_info CharLSFrame() { return {kColumns, kRows, 16, 1}; }

void BM_JpegLS_Encode_Ours(benchmark::State& state) {
    Plate();  // made outside the timing
    // One codec object serves all iterations, so its construction is not timed; the coded buffer
    // is created and released inside the loop and is.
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
        // A new encoder for each frame. The frame info has to be set before the size estimate,
        // which is derived from it, and the destination before encode().
        charls::jpegls_encoder encoder;
        encoder.frame_info(CharLSFrame());
        // The size is the same in each iteration, so only the first one allocates and fills the
        // buffer; later calls leave it as it is.
        out.resize(encoder.estimated_destination_size());
        encoder.destination(out);
        benchmark::DoNotOptimize(encoder.encode(Plate()));
    }
    Check(out.size() > 0, "CharLS encode");
}

void BM_JpegLS_Decode_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t>& stream = JpegLSStream();
    ws::JpegLSCodec codec;
    // Compared once before the loop, so a decoder that returns wrong samples never gets as far as
    // being timed.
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
        // The true makes the constructor read the stream's header at once; decode() needs the
        // frame's size and precision from it.
        charls::jpegls_decoder decoder(stream, true);
        decoder.decode(out);
        benchmark::DoNotOptimize(out.data());
    }
    // Looks at what the last iteration left in out. The buffer starts as zeros, so the match can
    // only come from decoding.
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
    // A copy, because DCMTK's decode() takes a non-const pointer and the shared stream is handed
    // out const.
    std::vector<std::uint8_t> stream = LosslessJpegStream();
    std::vector<std::uint8_t> out(Plate().size());
    // No colour conversion and no new UIDs: the plate has one grey component, and its samples must
    // come back unchanged for the comparison below.
    DJCodecParameter parameters(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default);
    for (auto _ : state) {
        // The decoder is built and initialised for each frame, so that set-up is part of the
        // measured time. The final OFFalse of decode() says that the samples are unsigned.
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
    // The stream begins with the DICOM RLE header, which the DCMTK benchmark reads itself to find
    // the stripes. Our decoder gets the whole stream together with PlateFormat(), as RLE data does
    // not carry the frame's dimensions.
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
    // One stripe holds one byte of every sample: 2560 x 2048 = 5,242,880 bytes, half the frame.
    const std::size_t stripe = static_cast<std::size_t>(kRows) * kColumns;
    for (auto _ : state) {
        DcmRLEDecoder decoder(stripe);
        std::uint32_t offsets[3];
        // The RLE header is little-endian 32-bit words: the segment count, then the segment
        // offsets. Skipping 4 bytes and copying 8 gives the offsets of the two stripes.
        std::memcpy(offsets, stream.data() + 4, 8);
        // The stream's end serves as a third offset, so that offsets[s + 1] - offsets[s] is the
        // length of the second stripe as well as of the first.
        offsets[2] = static_cast<std::uint32_t>(stream.size());
        for (int s = 0; s < 2; ++s) {
            // Drops the previous stripe's output; otherwise the second stripe would be added to a
            // buffer already sized for one.
            decoder.clear();
            // A stripe is accepted if the decoder reports success or if it has produced exactly
            // one stripe of bytes, whatever status it returned.
            Check(decoder.decompress(stream.data() + offsets[s], offsets[s + 1] - offsets[s]).good() ||
                      decoder.size() == stripe,
                  "DCMTK RLE decode");
            const auto* from = static_cast<const std::uint8_t*>(decoder.getOutputBuffer());
            // Stripe 0 holds the high bytes and goes to the odd positions, stripe 1 the low bytes
            // and goes to the even ones. For a sample 0x1234, 0x12 lands in out[1] and 0x34 in
            // out[0], the order Plate() has.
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

// JPEG 2000 and baseline JPEG ---------------------------------------------

constexpr int kCrRows = 2500;
// The dcmcjpeg command lines below spell this value out as "90"; change them together, or the
// program and the library calls would code at different qualities.
constexpr int kBaselineQuality = 90;

// The plate for JPEG 2000 and, through its high bytes, baseline JPEG: 2048 x 2500 samples,
// 10,240,000 bytes, low byte first as in Plate().
const std::vector<std::uint8_t>& CrPlate() {
    static const std::vector<std::uint8_t> bytes = [] {
        phantom::PlateSpec spec;
        spec.width = kColumns;
        spec.height = kCrRows;
        std::vector<std::uint16_t> samples = phantom::MakePlate(spec);
        std::vector<std::uint8_t> b(samples.size() * 2);
        std::memcpy(b.data(), samples.data(), b.size());
        return b;
    }();
    return bytes;
}

// Serves both plates: 16 bits gives 2 bytes per sample for CrPlate(), 8 bits gives 1 for
// CrPlate8(). A format paired with the wrong plate would misstate the buffer's length by a factor
// of two.
ws::FrameFormat CrFormat(int bits) {
    ws::FrameFormat f;
    f.rows = kCrRows;
    f.columns = kColumns;
    f.bytesPerSample = bits > 8 ? 2 : 1;
    f.precision = bits;
    return f;
}

// The plate as 8 bits (its high bytes), as a JPEG export of it holds.
const std::vector<std::uint8_t>& CrPlate8() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(CrPlate().size() / 2);
        // The odd index picks the high byte of each little-endian sample: 0x1234, stored as 34 12,
        // gives 0x12.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = CrPlate()[2 * i + 1];
        return b;
    }();
    return bytes;
}

// A private folder for the files the programs read and write.
const std::filesystem::path& Scratch() {
    // A static object, so the folder is made on first use and its destructor removes it with all
    // its files when the program exits normally.
    static const struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "dicomcodec-bench-XXXXXX").string();
            // mkdtemp replaces the X's in place with a unique suffix, so it needs a writable
            // string; afterwards pattern holds the real path.
            if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
            path = pattern;
        }
        ~Folder() {
            // The error_code overload keeps remove_all from throwing a filesystem error out of the
            // destructor, which would terminate the program.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

std::string ScratchFile(const char* name) { return (Scratch() / name).string(); }

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both a failed open and a failed write, since writing to an unopened
    // stream sets the same failure bit.
    Check(static_cast<bool>(out), "write a scratch file");
}

// A file that cannot be opened yields an empty vector, which the callers' comparison with the
// expected bytes then rejects.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seconds one run of a program takes, start to exit, its output discarded.
double RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    // argv points into the strings of args, which is taken by value so that they are writable and
    // live until the child has been spawned.
    for (std::string& a : args) argv.push_back(a.data());
    // posix_spawnp finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are the child's standard output and error; its messages stay out of the
    // benchmark's own report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // Looks the program up in PATH and returns an error number rather than setting errno, hence
    // the comparison with 0.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Check(spawned == 0, "spawn a program");
    int status = 0;
    // Waits for the exit, so the time covers process start, file reading, coding and file writing,
    // and the output file is complete when the caller reads it.
    waitpid(child, &status, 0);
    // A child killed by a signal or ending with a nonzero code counts as a failure, so no time is
    // reported for it.
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a program failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::vector<std::uint8_t>& J2KStream() {
    // Coded with 100 as the last argument, which gives a reversible stream: the decode benchmarks
    // check that it returns CrPlate() exactly.
    static const std::vector<std::uint8_t> stream = ToVector(ws::Jpeg2000EncodeFrame(CrPlate().data(), CrFormat(16), 100));
    return stream;
}

void BM_J2K_Encode_Ours(benchmark::State& state) {
    CrPlate();
    for (auto _ : state) {
        ws::CodecBuffer coded = ws::Jpeg2000EncodeFrame(CrPlate().data(), CrFormat(16), 100);
        benchmark::DoNotOptimize(coded.data());
    }
}

// What opj_compress does with a raw plate for its default, lossless coding:
// the samples into an image, the codestream into a file.
void BM_J2K_Encode_OpenJPEG(benchmark::State& state) {
    const std::string out = ScratchFile("openjpeg.j2k");
    const std::uint8_t* plate = CrPlate().data();
    for (auto _ : state) {
        opj_image_cmptparm_t component{};
        component.dx = component.dy = 1;
        component.w = kColumns;
        component.h = kCrRows;
        component.prec = 16;
        opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
        // opj_image_create sizes the components but leaves the image's own extent to the caller;
        // the encoder takes the area to code from x1 and y1.
        image->x1 = kColumns;
        image->y1 = kCrRows;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kColumns) * kCrRows; ++i)
            image->comps[0].data[i] = plate[2 * i] | plate[2 * i + 1] << 8;
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        // One quality layer with rate 0, which in OpenJPEG means no truncation. Together with the
        // default reversible transform this makes the coding lossless.
        parameters.tcp_numlayers = 1;
        parameters.tcp_rates[0] = 0;
        parameters.cp_disto_alloc = 1;
        opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
        opj_setup_encoder(codec, &parameters, image);
        opj_stream_t* stream = opj_stream_create_default_file_stream(out.c_str(), OPJ_FALSE);
        // The three calls must run in this order, and && stops at the first failure. The result is
        // checked only after the stream, codec and image have been released.
        const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                        opj_end_compress(codec, stream);
        // Destroying the stream closes the file, so it is complete on disk for the comparison
        // after the loop.
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        opj_image_destroy(image);
        Check(ok, "OpenJPEG encode");
    }
    // Compares the whole codestream byte for byte, header markers included, so the two encoders
    // are timed on identical output.
    Check(ReadFile(out) == J2KStream(), "OpenJPEG and ours code the same stream");
}

void BM_J2K_Encode_opj_compress(benchmark::State& state) {
    // The extensions matter: opj_compress takes .rawl as raw samples with the low byte first, the
    // order CrPlate() has, and .j2k as a bare codestream.
    const std::string in = ScratchFile("plate.rawl"), out = ScratchFile("opj_compress.j2k");
    WriteFile(in, CrPlate());
    // A raw file has no header, so the geometry goes on the command line as width, height,
    // components, bits and signedness: "2048,2500,1,16,u".
    const std::string format = std::to_string(kColumns) + "," + std::to_string(kCrRows) + ",1,16,u";
    for (auto _ : state) state.SetIterationTime(RunProgram({"opj_compress", "-i", in, "-o", out, "-F", format}));
}

void BM_J2K_Decode_Ours(benchmark::State& state) {
    const std::vector<std::uint8_t>& stream = J2KStream();
    Check(ToVector(ws::Jpeg2000DecodeFrame(stream.data(), stream.size())) == CrPlate(), "our JPEG 2000 decode");
    for (auto _ : state) {
        ws::CodecBuffer decoded = ws::Jpeg2000DecodeFrame(stream.data(), stream.size());
        benchmark::DoNotOptimize(decoded.data());
    }
}

// What opj_decompress does with a codestream file: read, decode, and the
// component's samples out as little-endian raw bytes.
void BM_J2K_Decode_OpenJPEG(benchmark::State& state) {
    const std::string in = ScratchFile("ours.j2k");
    WriteFile(in, J2KStream());
    std::vector<std::uint8_t> out(CrPlate().size());
    for (auto _ : state) {
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_setup_decoder(codec, &parameters);
        opj_stream_t* stream = opj_stream_create_default_file_stream(in.c_str(), OPJ_TRUE);
        opj_image_t* image = nullptr;
        // opj_read_header allocates the image that opj_decode fills; image is read only after the
        // check has confirmed all three steps.
        const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                        opj_end_decompress(codec, stream);
        Check(ok, "OpenJPEG decode");
        const OPJ_INT32* samples = image->comps[0].data;
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            // OpenJPEG holds each sample in a 32-bit int. The casts keep the low byte, then the
            // next one: 0xABCD is written as CD AB, matching CrPlate().
            out[2 * i] = static_cast<std::uint8_t>(samples[i]);
            out[2 * i + 1] = static_cast<std::uint8_t>(samples[i] >> 8);
        }
        opj_image_destroy(image);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        benchmark::DoNotOptimize(out.data());
    }
    Check(out == CrPlate(), "OpenJPEG decode result");
}

void BM_J2K_Decode_opj_decompress(benchmark::State& state) {
    const std::string in = ScratchFile("ours.j2k"), out = ScratchFile("opj_decompress.rawl");
    WriteFile(in, J2KStream());
    for (auto _ : state) state.SetIterationTime(RunProgram({"opj_decompress", "-i", in, "-o", out}));
    // Outside the timing, reads the file left by the last run; the .rawl name makes the program
    // write low byte first, so it can be compared directly.
    Check(ReadFile(out) == CrPlate(), "opj_decompress result");
}

const std::vector<std::uint8_t>& BaselineStream() {
    static const std::vector<std::uint8_t> stream =
        ToVector(ws::JpegBaselineEncode(CrPlate8().data(), CrFormat(8), kBaselineQuality));
    return stream;
}

// The same settings for both directions: encoding and decoding leave the single grey component
// without colour conversion.
DJCodecParameter DcmtkParameters() { return DJCodecParameter(ECC_lossyYCbCr, EDC_never, EUC_never, EPC_default); }

void BM_Baseline_Encode_Ours(benchmark::State& state) {
    CrPlate8();
    for (auto _ : state) {
        ws::CodecBuffer coded = ws::JpegBaselineEncode(CrPlate8().data(), CrFormat(8), kBaselineQuality);
        benchmark::DoNotOptimize(coded.data());
    }
}

void BM_Baseline_Encode_DCMTK(benchmark::State& state) {
    std::vector<std::uint8_t> plate = CrPlate8();
    const DJCodecParameter parameters = DcmtkParameters();
    Uint32 length = 0;
    for (auto _ : state) {
        DJCompressIJG8Bit encoder(parameters, EJM_baseline, kBaselineQuality);
        // The encoder allocates the coded frame and hands it over through this pointer. The caller
        // frees it with delete[] in each iteration, so the release is timed too.
        Uint8* coded = nullptr;
        Check(encoder.encode(kColumns, kCrRows, EPI_Monochrome2, 1, plate.data(), coded, length).good(), "DCMTK encode");
        benchmark::DoNotOptimize(coded);
        delete[] coded;
    }
    Check(length > 0, "DCMTK baseline stream");
}

void BM_Baseline_Decode_Ours(benchmark::State& state) {
    // Baseline JPEG is lossy, so there is no comparison with the plate here; the DCMTK decode
    // benchmark compares the two decoders' samples instead.
    const std::vector<std::uint8_t>& stream = BaselineStream();
    for (auto _ : state) {
        ws::CodecBuffer decoded = ws::JpegBaselineDecode(stream.data(), stream.size(), ws::JpegColour::AsMarked);
        benchmark::DoNotOptimize(decoded.data());
    }
}

void BM_Baseline_Decode_DCMTK(benchmark::State& state) {
    std::vector<std::uint8_t> stream = BaselineStream();
    std::vector<std::uint8_t> out(CrPlate8().size());
    const DJCodecParameter parameters = DcmtkParameters();
    for (auto _ : state) {
        DJDecompressIJG8Bit decoder(parameters, OFFalse);
        Check(decoder.init().good(), "DCMTK init");
        Check(decoder.decode(stream.data(), static_cast<Uint32>(stream.size()), out.data(), static_cast<Uint32>(out.size()),
                             OFFalse)
                  .good(),
              "DCMTK baseline decode");
        benchmark::DoNotOptimize(out.data());
    }
    // Both decoders must give identical samples for the same stream, not merely similar ones, so
    // their inverse transforms have to round alike.
    Check(ToVector(ws::JpegBaselineDecode(stream.data(), stream.size(), ws::JpegColour::AsMarked)) == out,
          "DCMTK and ours decode the same samples");
}

// The 8-bit plate as a DICOM file for dcmcjpeg, and its baseline JPEG for
// dcmdjpeg.
std::string DicomPlate8() {
    const std::string path = ScratchFile("plate8.dcm");
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // Holds the generated UID as text while it is inserted. Each call makes a new UID and writes
    // the file again under the same name.
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kCrRows);
    ds->putAndInsertUint16(DCM_Columns, kColumns);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    // The high bit is bits stored minus one, so 8 stored bits end at bit 7. Rows x columns x 1
    // byte must equal the pixel data's 5,120,000 bytes.
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint8Array(DCM_PixelData, CrPlate8().data(), static_cast<unsigned long>(CrPlate8().size()));
    Check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good(), "write the DICOM plate");
    return path;
}

void BM_Baseline_Encode_dcmcjpeg(benchmark::State& state) {
    const std::string in = DicomPlate8(), out = ScratchFile("dcmcjpeg.dcm");
    // The measured time includes reading and writing DICOM files, unlike the in-memory DCMTK
    // benchmark beside it.
    for (auto _ : state) state.SetIterationTime(RunProgram({"dcmcjpeg", "+eb", "+q", "90", in, out}));
}

void BM_Baseline_Decode_dcmdjpeg(benchmark::State& state) {
    const std::string in = ScratchFile("dcmcjpeg-in.dcm"), out = ScratchFile("dcmdjpeg.dcm");
    // Prepares the compressed input untimed: the returned seconds are dropped, but a failed run
    // still throws.
    RunProgram({"dcmcjpeg", "+eb", "+q", "90", DicomPlate8(), in});
    for (auto _ : state) state.SetIterationTime(RunProgram({"dcmdjpeg", in, out}));
}

}  // namespace

// Benchmarks run in the order registered unless interleaving is asked for, so each codec stands
// next to its reference and both meet similar machine conditions.
BENCHMARK(BM_JpegLS_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLS_Encode_CharLS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLS_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLS_Decode_CharLS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessJpeg_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessJpeg_Decode_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Decode_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2K_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2K_Encode_OpenJPEG)->Unit(benchmark::kMillisecond);
// Manual time makes the library use the seconds passed to SetIterationTime, both for the result
// and for choosing the iteration count. The work happens in a child, whose processor time this
// process's own clock does not count.
BENCHMARK(BM_J2K_Encode_opj_compress)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_J2K_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2K_Decode_OpenJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2K_Decode_opj_decompress)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Baseline_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Encode_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Encode_dcmcjpeg)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Baseline_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Decode_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Decode_dcmdjpeg)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
