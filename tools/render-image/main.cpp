// render-image: a DICOM file's grey samples through the acquisition image
// pipeline into an 8-bit PNG, for trying the pipeline by hand.

#include <cstdio>
#include <string>
#include <string_view>

#include "ImageRender.h"
#include "toolcli/CommandLine.h"

namespace {

const toolcli::Program kProgram{
    "render-image",
    "render-image [options] INPUT.dcm OUTPUT.png\n"
    "  --window C,W   window centre and width (default: the file's, else the\n"
    "                 0.5 % histogram cut)\n"
    "  --invert       exchange black and white\n"
    "  --flip h|v|hv  mirror left to right, top to bottom, or both\n"
    "  --rotate DEG   turn clockwise by 90, 180 or 270 degrees (after the flip)\n"
    "  --zoom Z       display size = image size × Z (default 1)"};

// Bound for the window's centre, on both sides of zero, and for its width.
constexpr double kLargest = 1e9;

// Goes through the arguments once, options and files in any order. The first bare argument is the
// input, the second the output, a third is refused. A repeated option overrides the earlier one.
// The result is kSuccess or the code from BadArgument, which main returns unchanged.
int ParseArguments(int argc, char** argv, renderimage::RenderOptions& options, std::string& input,
                   std::string& output) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue = arg == "--window" || arg == "--flip" || arg == "--rotate" || arg == "--zoom";
        // Checked before the ++i below, which would otherwise step past the last argument.
        if (takesValue && i + 1 >= argc) return toolcli::BadArgument(kProgram, arg, "needs a value");
        const std::string_view value = takesValue ? argv[++i] : "";
        if (arg == "--window") {
            // "2000,3000" gives centre 2000 and width 3000. Without a comma the whole text is
            // tried as the centre and the width stays empty, so the value is refused.
            const auto comma = value.find(',');
            const auto c = toolcli::ParseNumber(value.substr(0, comma), -kLargest, kLargest);
            const auto w = comma == std::string_view::npos ? std::nullopt
                                                           : toolcli::ParseNumber(value.substr(comma + 1), 0, kLargest);
            if (!c || !w) return toolcli::BadArgument(kProgram, value, "--window wants CENTRE,WIDTH, two numbers");
            // Set as a pair, as RenderGrey refuses one without the other.
            options.centre = *c;
            options.width = *w;
        } else if (arg == "--invert") {
            options.invert = true;
        } else if (arg == "--flip") {
            if (value != "h" && value != "v" && value != "hv" && value != "vh")
                return toolcli::BadArgument(kProgram, value, "--flip wants h, v or hv");
            // Only the four spellings listed above get here, so looking for each letter is enough;
            // "hv" and "vh" mean the same.
            options.flipHorizontal = value.find('h') != std::string_view::npos;
            options.flipVertical = value.find('v') != std::string_view::npos;
        } else if (arg == "--rotate") {
            // The range and the multiple of 90 together leave exactly 0, 90, 180 and 270.
            const auto degrees = toolcli::ParseInteger(value, 0, 270);
            if (!degrees || *degrees % 90 != 0)
                return toolcli::BadArgument(kProgram, value, "--rotate wants 0, 90, 180 or 270");
            options.rotate = static_cast<int>(*degrees);
        } else if (arg == "--zoom") {
            const auto zoom = toolcli::ParseNumber(value, 0.01, 64);
            if (!zoom) return toolcli::BadArgument(kProgram, value, "--zoom wants a number from 0.01 to 64");
            options.zoom = *zoom;
        } else if (!arg.empty() && arg[0] == '-') {
            // Comes before the file names, so a file whose name starts with a dash has to be given
            // with a path, as in "./-a.dcm".
            return toolcli::BadArgument(kProgram, arg, "unknown option");
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return toolcli::BadArgument(kProgram, arg, "one file too many");
        }
    }
    // The output is filled only after the input, so this one test finds either missing, and the
    // message names the first that is.
    if (output.empty()) return toolcli::BadArgument(kProgram, input.empty() ? "INPUT.dcm" : "OUTPUT.png", "missing");
    return toolcli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        renderimage::RenderOptions options;
        std::string input, output;
        if (const int rc = ParseArguments(argc, argv, options, input, output); rc != toolcli::kSuccess) return rc;
        std::string error;
        renderimage::SourceImage source;
        renderimage::GreyImage grey;
        // Stops at the first step that fails, with that step's reason in `error`. The output file
        // is opened only once the image has been rendered.
        if (!renderimage::ReadSourceImage(input, source, error) ||
            !renderimage::RenderGrey(source, options, grey, error) || !renderimage::WritePng(output, grey, error))
            return toolcli::Fail(kProgram, error);
        // Shows the window actually used, which tells the user what the automatic choice came to.
        std::printf("%d x %d, window %g / %g\n", grey.width, grey.height, grey.windowCentre, grey.windowWidth);
        return toolcli::kSuccess;
    });
}
