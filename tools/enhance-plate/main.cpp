// enhance-plate: makes a synthetic CR plate, enhances it with libQuillon.so
// (loaded by path from this program's folder, as the scanner controller
// loads it) and writes the raw plate and the results as TIFF files.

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

namespace fs = std::filesystem;

namespace {

struct QuillonExports {
    decltype(&QuillonCreate) create = nullptr;
    decltype(&QuillonInit) init = nullptr;
    decltype(&QuillonSetParams) setParams = nullptr;
    decltype(&QuillonGetImage) getImage = nullptr;
    decltype(&QuillonGetWindowAndLevel) getWindowAndLevel = nullptr;
    decltype(&QuillonClose) close = nullptr;

    bool Bind(platform::SharedLibrary& lib) {
        return lib.Bind(create, "QuillonCreate") && lib.Bind(init, "QuillonInit") &&
               lib.Bind(setParams, "QuillonSetParams") && lib.Bind(getImage, "QuillonGetImage") &&
               lib.Bind(getWindowAndLevel, "QuillonGetWindowAndLevel") && lib.Bind(close, "QuillonClose");
    }
};

struct Options {
    int width = 2172;
    int height = 2590;
    int pixelsPerMm = 6;
    std::uint64_t seed = 1;
    fs::path out = "out";
};

void Usage() {
    std::fprintf(stderr,
                 "usage: enhance-plate [--size WxH] [--pitch PX_PER_MM] [--seed N] [--out FOLDER]\n"
                 "  Plate sizes of the reader: 1260x1566, 1566x1866, 2172x2590, 2172x2628 (6 px/mm),\n"
                 "  1890x2348, 2348x2798, 3258x3886 (9 px/mm), 4344x5256 (12 px/mm).\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (arg == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 8 || o.height < 8 ||
                o.width > 20000 || o.height > 20000)
                return false;
        } else if (arg == "--pitch") {
            o.pixelsPerMm = std::atoi(value.c_str());
            if (o.pixelsPerMm < 1 || o.pixelsPerMm > 48) return false;
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--out") {
            o.out = value;
        } else {
            return false;
        }
    }
    return true;
}

int Enhance(const QuillonExports& q, const std::vector<std::uint16_t>& plate, const Options& o, int mode,
            std::vector<std::uint16_t>& out, float& window, float& level) {
    QuillonHandle h = nullptr;
    int status = q.create(&h, nullptr);
    // An exam's parameters: contrast 10, edges 2, latitude 2, window
    // extensions 0.1 and 3.2 decades, flat-area smoothing 0.3, "High contrast".
    const QuillonParams params{10.0f, 2.0f, 2.0f, 0.1f, 3.2f, 0.3f, 1};
    if (status == 0) status = q.init(h, o.width, o.height, 16, 1, 1, 1, 2);
    if (status == 0) status = q.setParams(h, &params);
    out.assign(plate.size(), 0);
    if (status == 0) status = q.getImage(h, plate.data(), out.data(), mode);
    if (status == 0) status = q.getWindowAndLevel(h, &window, &level);
    q.close(&h);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage();
        return 2;
    }
    platform::SharedLibrary lib;
    QuillonExports q;
    if (!lib.OpenBeside(reinterpret_cast<const void*>(&Usage), "libQuillon.so") || !q.Bind(lib)) {
        std::fprintf(stderr, "enhance-plate: cannot use libQuillon.so: %s\n", lib.Error().c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
        std::fprintf(stderr, "enhance-plate: cannot create %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }

    std::printf("Making a %d x %d plate at %d px/mm (seed %llu)\n", o.width, o.height, o.pixelsPerMm,
                static_cast<unsigned long long>(o.seed));
    const auto plate = phantom::MakePlate({.width = o.width, .height = o.height, .pixelsPerMm = o.pixelsPerMm,
                                           .seed = o.seed});
    if (!greytiff::WriteGreyTiff(o.out / "plate-raw.tif", plate, o.width, o.height, greytiff::Samples::Raw16,
                                 "raw plate, 16-bit codes")) {
        std::fprintf(stderr, "enhance-plate: cannot write %s\n", (o.out / "plate-raw.tif").c_str());
        return 1;
    }

    struct Run {
        int mode;
        const char* file;
        const char* what;
    };
    for (Run r : {Run{QUILLON_OUTPUT_DISPLAY, "plate-display.tif", "enhanced for display"},
                  Run{QUILLON_OUTPUT_LOG, "plate-log.tif", "log exposure"}}) {
        std::vector<std::uint16_t> out;
        float window = 0, level = 0;
        std::printf("Enhancing (output mode %d, %s) ...\n", r.mode, r.what);
        std::fflush(stdout);
        int status = Enhance(q, plate, o, r.mode, out, window, level);
        if (status != 0) {
            std::fprintf(stderr, "enhance-plate: QuillonGetImage failed with status 0x%x\n", status);
            return 1;
        }
        std::printf("  window %.4f decades, level %.4f decades\n", window, level);
        if (!greytiff::WriteGreyTiff(o.out / r.file, out, o.width, o.height, greytiff::Samples::Display12, r.what)) {
            std::fprintf(stderr, "enhance-plate: cannot write %s\n", (o.out / r.file).c_str());
            return 1;
        }
        std::printf("  wrote %s\n", (o.out / r.file).c_str());
    }
    return 0;
}
