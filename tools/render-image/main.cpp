// render-image: a DICOM file's grey samples through the acquisition image
// pipeline into an 8-bit PNG, for trying the pipeline by hand.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ImageRender.h"

namespace {

void Usage() {
    std::fputs(
        "usage: render-image [options] INPUT.dcm OUTPUT.png\n"
        "  --window C,W   window centre and width (default: the file's, else the\n"
        "                 0.5 % histogram cut)\n"
        "  --invert       exchange black and white\n"
        "  --flip h|v|hv  mirror left to right, top to bottom, or both\n"
        "  --rotate DEG   turn clockwise by 90, 180 or 270 degrees (after the flip)\n"
        "  --zoom Z       display size = image size × Z (default 1)\n",
        stderr);
}

bool ParseNumber(std::string_view text, double& value) {
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size();
}

}  // namespace

int main(int argc, char** argv) {
    renderimage::RenderOptions options;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--window" && hasValue) {
            const std::string_view value = argv[++i];
            const auto comma = value.find(',');
            double c = 0, w = 0;
            if (comma == std::string_view::npos || !ParseNumber(value.substr(0, comma), c) ||
                !ParseNumber(value.substr(comma + 1), w)) {
                std::fprintf(stderr, "render-image: --window wants CENTRE,WIDTH\n");
                return 2;
            }
            options.centre = c;
            options.width = w;
        } else if (arg == "--invert") {
            options.invert = true;
        } else if (arg == "--flip" && hasValue) {
            const std::string_view value = argv[++i];
            options.flipHorizontal = value.find('h') != std::string_view::npos;
            options.flipVertical = value.find('v') != std::string_view::npos;
        } else if (arg == "--rotate" && hasValue) {
            options.rotate = std::atoi(argv[++i]);
        } else if (arg == "--zoom" && hasValue) {
            if (!ParseNumber(argv[++i], options.zoom)) {
                std::fprintf(stderr, "render-image: --zoom wants a number\n");
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            Usage();
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        Usage();
        return 2;
    }
    std::string error;
    renderimage::SourceImage source;
    renderimage::GreyImage grey;
    if (!renderimage::ReadSourceImage(input, source, error) || !renderimage::RenderGrey(source, options, grey, error) ||
        !renderimage::WritePng(output, grey, error)) {
        std::fprintf(stderr, "render-image: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d x %d, window %g / %g\n", grey.width, grey.height, grey.windowCentre, grey.windowWidth);
    return 0;
}
