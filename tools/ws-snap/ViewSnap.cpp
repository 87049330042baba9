// ws-snap view --file F [--file F ...] [--texts] [--curves] [--mode series|image]
//               [--size WxH] --out FILE.png
// The files go into one study document as the program opens them (series
// by their keys); the study view shows them at the size given, with the
// corner texts and, with --curves, a line, a box, an oval and a marker on
// the current image of each series. The view's viewport is saved.

#include "ViewSnap.h"

#include "toolcli/CommandLine.h"
#include "ws/display/DCMView.h"
#include "ws/doc/DCMDoc.h"
#include "ws/model/DModule_Curve.h"
#include "ws/series/MonitorAreas.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace wssnap {
namespace {

const toolcli::Program kViewProgram{
    "ws-snap view",
    "ws-snap view --file F [--file F ...] [--texts] [--curves] [--mode series|image] [--size WxH] --out FILE.png\n"
    "Opens the DICOM files into one study and saves what the study view shows\n"
    "(default 1024x768); --texts shows the corner texts, --curves adds\n"
    "annotations to the current image of each series."};

// Defaults stand for whatever the command line leaves out. files and out have no usable default,
// so Parse refuses to go on while either is empty.
struct ViewOptions {
    std::vector<std::string> files;
    bool texts = false, curves = false;
    std::string mode = "series";
    QSize size{1024, 768};
    std::string out;
};

// Reading starts at index 2 because argv[1] is the word "view". The two flags are handled before
// the check for a following value; the other options take the next argument as it stands, even one
// that starts with a dash. Repeated --file options add up, while a repeated --size, --mode or
// --out replaces the earlier one.
int Parse(int argc, char** argv, ViewOptions& o) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--texts") {
            o.texts = true;
            continue;
        }
        if (arg == "--curves") {
            o.curves = true;
            continue;
        }
        if (i + 1 >= argc) return toolcli::BadArgument(kViewProgram, arg, "needs a value");
        const std::string value = argv[++i];
        if (arg == "--file") {
            o.files.push_back(value);
        } else if (arg == "--mode") {
            if (value != "series" && value != "image")
                return toolcli::BadArgument(kViewProgram, value, "not series or image");
            o.mode = value;
        } else if (arg == "--size") {
            const std::size_t x = value.find('x');
            // Both halves are left empty when there is no 'x'. Without that test x + 1 would wrap
            // round to 0 and the whole text would be read as the height. "800x600" splits into 800
            // and 600.
            const auto w = x == std::string::npos ? std::nullopt : toolcli::ParseInteger(value.substr(0, x), 64, 10000);
            const auto h = x == std::string::npos ? std::nullopt : toolcli::ParseInteger(value.substr(x + 1), 64, 10000);
            if (!w || !h) return toolcli::BadArgument(kViewProgram, value, "not WIDTHxHEIGHT of 64 to 10000 pixels");
            o.size = QSize(static_cast<int>(*w), static_cast<int>(*h));
        } else if (arg == "--out") {
            o.out = value;
        } else {
            return toolcli::BadArgument(kViewProgram, arg, "unknown option");
        }
    }
    if (o.files.empty()) return toolcli::BadArgument(kViewProgram, "--file", "missing");
    if (o.out.empty()) return toolcli::BadArgument(kViewProgram, "--out", "missing");
    return toolcli::kSuccess;
}

// A line, a box, an oval and a marker over the middle of the image.
void Annotate(ws::Image& image) {
    // Positions are fractions of the image's own size, so the shapes keep their place at any
    // resolution: on a 512 x 512 image the line runs from (102.4, 409.6) to (281.6, 281.6).
    const double w = image.columns, h = image.rows;
    // Copies the points into the curve's own array from index 0 without a bounds check, so a call
    // must not pass more points than that array holds; the calls below pass four at the most. The
    // kind is normalized once points and label are in place and before the curve goes to the
    // image.
    const auto add = [&](int kind, std::initializer_list<ws::Point2D> points, const char* label) {
        ws::DModule_Curve curve;
        curve.kind = static_cast<std::uint16_t>(kind);
        int k = 0;
        for (const ws::Point2D& p : points) curve.p[static_cast<std::size_t>(k++)] = p;
        curve.label = label;
        curve.NormalizeKind();
        image.curves.Add(curve);
    };
    add(1, {{w * 0.2, h * 0.8}, {w * 0.55, h * 0.55}}, "line");
    // Box and oval are given by four corners in order round the shape, starting at the smallest x
    // and y and going along x first.
    add(2, {{w * 0.6, h * 0.2}, {w * 0.85, h * 0.2}, {w * 0.85, h * 0.4}, {w * 0.6, h * 0.4}}, "box");
    add(3, {{w * 0.15, h * 0.15}, {w * 0.4, h * 0.15}, {w * 0.4, h * 0.35}, {w * 0.15, h * 0.35}}, "oval");
    // The label starts with the control character 1. The escape ends there because 'M' is not a
    // hexadecimal digit; a label starting with a letter from A to F would be swallowed into the
    // escape.
    add(0, {{w * 0.5, h * 0.5}}, "\x01Marker");
}

}  // namespace

bool IsViewSnap(int argc, char** argv) { return argc > 1 && std::string(argv[1]) == "view"; }

int SnapView(int argc, char** argv) {
    return toolcli::Run(kViewProgram, argc, argv, [&] {
        ViewOptions o;
        // The options are checked before Qt starts, so a usage error needs no platform plugin.
        if (int r = Parse(argc, argv, o); r != toolcli::kSuccess) return r;
        // Qt picks its platform plugin while QApplication is constructed, so the variable has to
        // be set before that. A platform chosen by the caller is kept; an empty value counts as
        // unset.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        // The font is set before the view exists, so that its texts are laid out with it from the
        // start. Where the family is not installed Qt substitutes another, and the picture changes
        // with it.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);

        ws::CDCMDoc doc;
        // The first file that fails ends the run, and no picture is written even if earlier files
        // were loaded.
        for (const std::string& file : o.files)
            if (!doc.LoadFile(file.c_str())) return toolcli::Fail(kViewProgram, file + ": not opened into the study");
        doc.SetCurrentSeries(0);
        // The cell mode is chosen before the grid is framed. In "series" mode the document keeps
        // its own setting.
        if (o.mode == "image") doc.seriesPerCell = false;
        doc.AutoFrameGrid();
        // Each series opens at its file's window.
        for (auto* n = doc.First(); n; n = n->next) n->element.AutoWindow(true);
        doc.SetOverlayShown(o.texts);
        if (o.curves)
            for (auto* n = doc.First(); n; n = n->next)
                if (ws::Image* image = n->element.CurrentImage()) Annotate(*image);

        // Declared after the document and the application, so it is destroyed before both; it is
        // handed a pointer to the document below.
        ws::CDCMView view;
        view.resize(o.size);
        // The panes fill the view, as the main frame's areas fill the child.
        ws::CDCMView* shown = &view;
        // The provider outlives this statement and holds a pointer to the local view, so it must
        // be cleared before the view goes. It reads the viewport's size when it is called, not
        // now.
        ws::SetMonitorAreaProvider([shown] {
            const QSize s = shown->viewport()->size();
            return std::vector<ws::Rect>{{0, 0, s.width(), s.height()}};
        });
        // Showing the view delivers the resize event held back while it was hidden, so the
        // viewport has its final size before the initial update lays out the panes.
        view.show();
        view.OnInitialUpdate(&doc);
        // grab() paints synchronously, so no event loop has to run. Taking the viewport rather
        // than the view leaves out the frame around it.
        const QImage picture = view.viewport()->grab().toImage();
        // Cleared before the first return that follows, so the failure paths do not leave a
        // pointer to a destroyed view behind either.
        ws::SetMonitorAreaProvider(nullptr);
        if (!view.CurrentImage()) return toolcli::Fail(kViewProgram, "the study could not be drawn");
        // The format is named, so the file is a PNG whatever its extension.
        if (!picture.save(QString::fromStdString(o.out), "PNG"))
            return toolcli::Fail(kViewProgram, o.out + ": could not be written");
        std::printf("%s\n", view.windowTitle().toStdString().c_str());
        return toolcli::kSuccess;
    });
}

}  // namespace wssnap
