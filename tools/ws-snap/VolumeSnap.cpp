// ws-snap volume [--size WxH] [--tilt DEGREES] --out FILE.png
// A generated 96-image series (a head-like phantom: a bright shell, a
// softer core, a dense rod through it) goes into the view's volume pane on a
// real OpenGL context; the oblique image's plane is tilted so the volume
// shows in depth; what the pane draws is saved.

#include "VolumeSnap.h"

#include "toolcli/CommandLine.h"
#include "ws/display/VolumeWidget.h"
#include "ws/series/Series.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <string>

namespace wssnap {
namespace {

const toolcli::Program kVolumeProgram{"ws-snap volume",
                                      "ws-snap volume [--size WxH] [--tilt DEGREES] --out FILE.png\n"
                                      "Draws a generated volume series in the view's volume pane (OpenGL: needs a\n"
                                      "display, e.g. xvfb-run with QT_QPA_PLATFORM=xcb) and saves it as FILE.png."};

// Without --size and --tilt the pane is 512 x 512 pixels and the tilt 30 degrees; only the output
// path has to be given.
struct VolumeOptions {
    int width = 512, height = 512;
    double tilt = 30;
    std::string out;
};

// Every option here takes a value, so the check for a following argument comes first: a lone last
// word is reported as needing a value even when it is not a known option. The value is taken as it
// stands, which lets "--tilt -30" through although it starts with a dash.
int Parse(int argc, char** argv, VolumeOptions& o) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return toolcli::BadArgument(kVolumeProgram, arg, "needs a value");
        const std::string value = argv[++i];
        if (arg == "--out") {
            o.out = value;
        } else if (arg == "--size") {
            const std::size_t x = value.find('x');
            // A text without 'x' leaves both numbers empty and is refused below together with
            // values out of range.
            const auto w = x == std::string::npos ? std::nullopt : toolcli::ParseInteger(value.substr(0, x), 16, 4096);
            const auto h = x == std::string::npos ? std::nullopt : toolcli::ParseInteger(value.substr(x + 1), 16, 4096);
            if (!w || !h) return toolcli::BadArgument(kVolumeProgram, value, "not WIDTHxHEIGHT of 16 to 4096 pixels");
            o.width = static_cast<int>(*w), o.height = static_cast<int>(*h);
        } else if (arg == "--tilt") {
            const auto t = toolcli::ParseInteger(value, -90, 90);
            if (!t) return toolcli::BadArgument(kVolumeProgram, value, "not a tilt of -90 to 90 degrees");
            o.tilt = static_cast<double>(*t);
        } else {
            return toolcli::BadArgument(kVolumeProgram, arg, "unknown option");
        }
    }
    if (o.out.empty()) return toolcli::BadArgument(kVolumeProgram, "--out", "missing");
    return toolcli::kSuccess;
}

// 96 axial images of 128 x 128, 1.5 mm apart, 12 bits: a shell of radius
// 52..58 (3000), a core of radius 30 (1400), a rod of radius 5 along y
// (3800), air (0) elsewhere.
void Generate(ws::Series& series) {
    constexpr int kSide = 128, kImages = 96;
    for (int i = 0; i < kImages; ++i) {
        ws::Image& image = series.AddNew()->element;
        image.Allocate(kSide, kSide, 12);
        // Millimetres from the middle image: image 0 lies at -72, image 48 at 0 and image 95 at
        // 70.5. Images 0 to 9 and 87 to 95 are more than 58 from the centre, so they hold only air
        // and the shell is closed at both ends.
        const double z = (i - kImages / 2.0) * 1.5;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The centre is at pixel 64 in both directions. Pixels are 1 mm wide, so dx and dy
                // can be combined with z, which is in millimetres, without scaling.
                const double dx = x - 64.0, dy = y - 64.0;
                const double r = std::sqrt(dx * dx + dy * dy + z * z);
                int v = 0;
                // The space between radius 30 and 52 keeps the 0 set above. On image 48, row 64,
                // column 120 has r = 56 and becomes 3000, while column 84 has r = 20 and becomes
                // 1400.
                if (r >= 52 && r <= 58) v = 3000;
                else if (r <= 30) v = 1400;
                // Tested last so that the rod replaces core and shell where it crosses them. Its
                // axis is 10 mm off the centre, at column 74, and r < 58 cuts it off at the
                // shell's outer surface: on image 48, row 64, column 74 turns from 1400 into 3800.
                if (std::hypot(dx - 10, z) <= 5 && r < 58) v = 3800;
                // The row comes first, then the column.
                image.SetPixel(y, x, v);
            }
        // The position starts at 0 and grows by 1.5 for each image, while z above is measured from
        // the middle; the two differ by a constant 72 mm. The step must agree with the slice
        // spacing set below.
        image.SetPlaneGeometry({0, 0, i * 1.5}, {1, 0, 0}, {0, 1, 0});
        image.plane.spacingX = image.plane.spacingY = 1.0;
        image.plane.sliceSpacing = 1.5;
        // The full range of 12 bits, so that none of the generated values is clipped.
        image.SetDisplayRange(0, 4095);
        image.map.image = ws::Rect{0, 0, kSide, kSide};
    }
    // Needs at least one image in the series, so it comes after the loop.
    series.referencePlane.Assign(series.First()->element.plane);
    // Image 48 cuts through the centre of the phantom, where z is 0.
    series.SetCurrentImage(kImages / 2, false);
}

}  // namespace

bool IsVolumeSnap(int argc, char** argv) { return argc > 1 && std::string(argv[1]) == "volume"; }

int SnapVolume(int argc, char** argv) {
    return toolcli::Run(kVolumeProgram, argc, argv, [&] {
        VolumeOptions o;
        if (int r = Parse(argc, argv, o); r != toolcli::kSuccess) return r;
        // No platform is set here, unlike in the view snapshot: the pane needs a real OpenGL
        // context, so the choice is left to the environment and to Qt.
        QApplication application(argc, argv);
        ws::Series series;
        Generate(series);
        // Has to succeed before the lines below, which use the current image as the oblique one
        // and follow linkedVolume without a check.
        if (!series.SetObliqueView(true)) return toolcli::Fail(kVolumeProgram, "the volume could not be made");
        // Tilted about the row direction through the volume's centre.
        ws::Image& oblique = *series.CurrentImage();
        // Degrees to radians: 30 becomes about 0.524. The half passed as the third angle is then
        // about 0.262, and the first angle stays 0.
        const double angle = o.tilt * 3.14159265358979 / 180;
        oblique.TransformPlane({0, angle, angle / 2}, series.linkedVolume->CurrentPlane().GetBoxCentre(), {0, 0, 0});

        // Declared after the series it is given, so the pane is destroyed first.
        ws::VolumeWidget pane;
        pane.resize(o.width, o.height);
        pane.SetSeries(&series);
        pane.show();
        QElapsedTimer waited;
        waited.start();
        // The context is created while window events are handled, so they are pumped here. The
        // loop ends when the context is valid, when the pane reports a format failure, or after 10
        // seconds; a single pass handles events for 50 ms at the most.
        while (!pane.isValid() && !pane.FormatFailure() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!pane.isValid())
            return toolcli::Fail(kVolumeProgram, "no OpenGL context on the \"" +
                                                     QApplication::platformName().toStdString() +
                                                     "\" platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        // This renders the pane and reads the picture back, so LastPaintDrew must be asked after
        // it. A valid context alone does not show that the volume was painted.
        const QImage frame = pane.grabFramebuffer();
        if (!pane.LastPaintDrew()) return toolcli::Fail(kVolumeProgram, "the volume could not be drawn");
        if (!frame.save(QString::fromStdString(o.out), "PNG"))
            return toolcli::Fail(kVolumeProgram, o.out + ": could not be written");
        return toolcli::kSuccess;
    });
}

}  // namespace wssnap
