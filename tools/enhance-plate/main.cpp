// enhance-plate: makes a synthetic CR plate (a PA chest at its physical
// size), enhances it with libQuillon.so (loaded by path from this program's
// folder, as the scanner controller loads it) and writes the raw plate and
// the results as TIFF files. It makes the two calls side by side: the
// library's own (input and output apart) and the controller's (one buffer
// for both, so the enhancement starts from the library's square-root
// preview of the plate), which is why an exam's numbers look different in
// the two.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Quillon.h"
#include "greytiff/GreyTiff.h"
#include "phantom/Phantom.h"
#include "platform/SharedLibrary.h"
#include "toolcli/CommandLine.h"

namespace fs = std::filesystem;

namespace {

// Drives one synthetic plate through three enhancements and writes four files. MakeAndEnhance
// loads the library and binds its exports, makes the plate and saves it raw, then calls Enhance
// three times on that same unchanged plate, so differences between the results come from the mode
// and the buffers alone. Each Enhance call takes its own library handle from create to close, and
// no library state is carried between runs by this program. A failing step ends the program there;
// files written before it stay.
const toolcli::Program kProgram{
    "enhance-plate",
    "enhance-plate --out FOLDER [--size WxH] [--pitch PX_PER_MM] [--seed N]\n"
    "                     [--exam CON,EDG,LAT,LEX,UEX,LUT]\n"
    "  Plate sizes of the reader: 1260x1566, 1566x1866, 2172x2590, 2172x2628 (6 px/mm),\n"
    "  1890x2348, 2348x2798, 3258x3886 (9 px/mm), 4344x5256 (12 px/mm); default 2172x2590.\n"
    "  --exam: an exam's enhancement numbers as in the exam list (tools/exam-file);\n"
    "  default 2.5,1.5,3,0,0,1, the desk demo's chest.\n"
    "  Writes FOLDER/plate-raw.tif (raw codes, high exposure dark), plate-display.tif\n"
    "  (the library's own call), plate-controller.tif (one buffer, as the controller\n"
    "  calls it) and plate-log.tif (log exposure)."};

// The pointer types come from the declarations in Quillon.h, so a signature changed there is
// caught when the calls below are compiled. Naming the functions inside decltype does not link
// against the library.
struct QuillonExports {
    decltype(&QuillonCreate) create = nullptr;
    decltype(&QuillonInit) init = nullptr;
    decltype(&QuillonSetParams) setParams = nullptr;
    decltype(&QuillonGetImage) getImage = nullptr;
    decltype(&QuillonGetWindowAndLevel) getWindowAndLevel = nullptr;
    decltype(&QuillonClose) close = nullptr;

    // Stops at the first name that cannot be bound and leaves the later pointers null, so nothing
    // may be called through this struct after a false.
    bool Bind(platform::SharedLibrary& lib) {
        return lib.Bind(create, "QuillonCreate") && lib.Bind(init, "QuillonInit") &&
               lib.Bind(setParams, "QuillonSetParams") && lib.Bind(getImage, "QuillonGetImage") &&
               lib.Bind(getWindowAndLevel, "QuillonGetWindowAndLevel") && lib.Bind(close, "QuillonClose");
    }
};

// A default plate is 2172 / 6 = 362 mm wide and 2590 / 6, about 432 mm, high.
struct Options {
    int width = 2172;
    int height = 2590;
    // Not derived from the size: --size 4344x5256 without --pitch 12 stays at 6 pixels per mm and
    // describes a plate 724 mm wide.
    int pixelsPerMm = 6;
    std::uint64_t seed = 1;
    fs::path out;
    // The exam block as the controller hands it over: nsr is always 0 there.
    QuillonParams params{2.5f, 1.5f, 3.0f, 0.0f, 0.0f, 0.0f, 1};
};

// Reads five numbers that each end at a comma and takes all the remaining text as the LUT mode. A
// false can leave `p` partly overwritten, so the caller must not go on with it.
bool ParseExam(const std::string& text, QuillonParams& p) {
    // The order of this table is the order of the numbers in the text.
    float* const fields[] = {&p.con, &p.edg, &p.lat, &p.lex, &p.uex};
    std::size_t pos = 0;
    for (float* field : fields) {
        // For "2.5,1.5,3,0,0,1" the first comma is at 3, so "2.5" goes to con and the next search
        // starts at 4; after five rounds pos stands on the final "1".
        const std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) return false;
        const auto value = toolcli::ParseNumber(text.substr(pos, comma - pos), -100, 100);
        if (!value) return false;
        *field = static_cast<float>(*value);
        pos = comma + 1;
    }
    const auto lut = toolcli::ParseInteger(text.substr(pos), 0, 3);
    if (!lut) return false;
    p.lutMode = static_cast<std::int32_t>(*lut);
    p.nsr = 0.0f;
    // Asked last because it judges the whole block: numbers that each pass the range above can
    // still be unusable for the enhancement.
    return QuillonParamsUsable(&p) != 0;
}

// Options come in pairs of name and value, so each round uses two arguments. A repeated option
// overwrites the earlier one, and the first bad argument ends the parse with its exit code.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the value is looked for, so a stray last word is reported as unknown and
        // not as lacking a value. A new option has to be added here as well as to the chain below.
        if (arg != "--size" && arg != "--pitch" && arg != "--seed" && arg != "--out" && arg != "--exam")
            return toolcli::BadArgument(kProgram, arg, "unknown option");
        if (i + 1 >= argc) return toolcli::BadArgument(kProgram, arg, "needs a value");
        const std::string value = argv[++i];
        if (arg == "--size") {
            // "2172x2590" splits at 4. Without an 'x' the width is read from the whole text and
            // the height stays empty, so "2172" alone is refused.
            const std::size_t x = value.find('x');
            const auto w = toolcli::ParseInteger(value.substr(0, x), 8, 20000);
            const auto h = x == std::string::npos ? std::nullopt : toolcli::ParseInteger(value.substr(x + 1), 8, 20000);
            if (!w || !h) return toolcli::BadArgument(kProgram, value, "--size is WxH, each 8 to 20000");
            o.width = static_cast<int>(*w);
            o.height = static_cast<int>(*h);
        } else if (arg == "--pitch") {
            const auto pitch = toolcli::ParseInteger(value, 1, 48);
            if (!pitch) return toolcli::BadArgument(kProgram, value, "--pitch is 1 to 48 pixels per mm");
            o.pixelsPerMm = static_cast<int>(*pitch);
        } else if (arg == "--seed") {
            const auto seed = toolcli::ParseInteger(value, 0, 0x7FFFFFFF);
            if (!seed) return toolcli::BadArgument(kProgram, value, "--seed is a whole number from 0");
            o.seed = static_cast<std::uint64_t>(*seed);
        } else if (arg == "--out") {
            o.out = value;
        } else if (!ParseExam(value, o.params)) {
            return toolcli::BadArgument(kProgram, value,
                                        "--exam is CON,EDG,LAT,LEX,UEX,LUT with numbers an exam file takes "
                                        "(LUT 0 to 3; tools/exam-file/README.md)");
        }
    }
    // The output folder is the one option without a default.
    if (o.out.empty()) return toolcli::BadArgument(kProgram, "--out", "missing");
    return toolcli::kSuccess;
}

// window and level are in decades and stay 0 unless every step succeeded.
struct Result {
    int status = 0;
    float window = 0, level = 0;
};

// One enhancement; with `oneBuffer` the output buffer is the input too, as
// the controller calls the library.
Result Enhance(const QuillonExports& q, const std::vector<std::uint16_t>& plate, const Options& o, int mode,
               bool oneBuffer, std::vector<std::uint16_t>& out) {
    Result r;
    QuillonHandle h = nullptr;
    // From here the first status other than 0 is kept and skips the calls after it, so the caller
    // sees the failure that came first.
    r.status = q.create(&h, nullptr);
    if (r.status == 0) r.status = q.init(h, o.width, o.height, 16, 1, 1, 1, 2);
    if (r.status == 0) r.status = q.setParams(h, &o.params);
    if (oneBuffer) {
        // A copy, because the library overwrites its input in this case and the same plate is
        // needed for the next run.
        out = plate;
        if (r.status == 0) r.status = q.getImage(h, out.data(), out.data(), mode);
    } else {
        // The library gets only a pointer, so the buffer must have its full size before the call.
        out.assign(plate.size(), 0);
        if (r.status == 0) r.status = q.getImage(h, plate.data(), out.data(), mode);
    }
    if (r.status == 0) r.status = q.getWindowAndLevel(h, &r.window, &r.level);
    // Reached after a failed step too. What it returns is not stored, so it cannot replace the
    // status of an earlier failure.
    q.close(&h);
    return r;
}

int MakeAndEnhance(const Options& o) {
    // Has to stay alive for as long as `q` is used, since the pointers in `q` lead into the
    // library it opened.
    platform::SharedLibrary lib;
    QuillonExports q;
    // The address of a function in this program tells OpenBeside whose folder to search. This
    // comes before any folder is made, so a missing library leaves nothing on disk.
    if (!lib.OpenBeside(reinterpret_cast<const void*>(&MakeAndEnhance), "libQuillon.so") || !q.Bind(lib))
        return toolcli::Fail(kProgram, "cannot use libQuillon.so: " + lib.Error());
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) return toolcli::Fail(kProgram, o.out.string() + ": " + ec.message());

    std::printf("Making a %d x %d plate at %d px/mm (seed %llu): a PA chest, 40 cm neck to diaphragm\n", o.width,
                o.height, o.pixelsPerMm, static_cast<unsigned long long>(o.seed));
    phantom::ChestSpec chest;
    chest.width = o.width;
    chest.height = o.height;
    // Both directions get the same pitch: 6 pixels per mm gives about 0.167 mm per pixel.
    // ParseOptions refuses a pitch below 1, so the divisor is never 0.
    chest.mmPerColumn = chest.mmPerRow = 1.0 / o.pixelsPerMm;
    chest.seed = o.seed;
    const auto plate = phantom::MakeChest(chest);
    if (!greytiff::WriteGreyTiff(o.out / "plate-raw.tif", plate, o.width, o.height, greytiff::Samples::Raw16,
                                 "raw plate, 16-bit codes, high exposure dark"))
        return toolcli::Fail(kProgram, (o.out / "plate-raw.tif").string() + ": cannot be written");
    std::printf("Exam: con %g, edg %g, lat %g, lex %g, uex %g, LUT mode %d\n", o.params.con, o.params.edg,
                o.params.lat, o.params.lex, o.params.uex, o.params.lutMode);

    struct Run {
        int mode;
        bool oneBuffer;
        const char* file;
        const char* what;
    };
    // The first two runs differ only in oneBuffer, which makes their two files directly
    // comparable.
    for (Run r : {Run{QUILLON_OUTPUT_DISPLAY, false, "plate-display.tif", "for display, the library's own call"},
                  Run{QUILLON_OUTPUT_DISPLAY, true, "plate-controller.tif",
                      "for display, one buffer as the controller calls it (enhances the square-root preview)"},
                  Run{QUILLON_OUTPUT_LOG, false, "plate-log.tif", "log exposure"}}) {
        std::vector<std::uint16_t> out;
        std::printf("Enhancing %s ...\n", r.what);
        // Shows the line before the enhancement starts, even when the output goes to a pipe and is
        // buffered.
        std::fflush(stdout);
        const Result result = Enhance(q, plate, o, r.mode, r.oneBuffer, out);
        if (result.status != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "QuillonGetImage failed with status 0x%x", result.status);
            return toolcli::Fail(kProgram, text);
        }
        // Started at the opposite ends so that the first sample sets both.
        std::uint16_t lo = 0xFFFF, hi = 0;
        for (std::uint16_t v : out) lo = std::min(lo, v), hi = std::max(hi, v);
        std::printf("  window %.4f decades, level %.4f decades; values %u to %u\n", result.window, result.level, lo, hi);
        // The file holds stretched values, so they differ from the range printed above: 4095 is
        // stored as 65535.
        if (!greytiff::WriteGreyTiff(o.out / r.file, out, o.width, o.height, greytiff::Samples::Display12, r.what))
            return toolcli::Fail(kProgram, (o.out / r.file).string() + ": cannot be written");
        std::printf("  wrote %s\n", (o.out / r.file).c_str());
    }
    return toolcli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        // Nothing is loaded or written until the whole command line has been accepted.
        if (const int rc = ParseOptions(argc, argv, options); rc != toolcli::kSuccess) return rc;
        return MakeAndEnhance(options);
    });
}
