// ws-snap study --series N [--mode series|image|one] [--areas WxH,...]
//                [--grid RxC] --out FILE.png
// Generated series (a different ramp and disc in each, 12 images of 128 x
// 128) go into a Study; the monitor areas are placed side by side; the
// study is drawn with a QPainter as the view draws it. "one" shows the
// first series with reference lines from the second (a crossing plane), so
// the localiser inset shows.

#include "StudySnap.h"

#include "toolcli/CommandLine.h"
#include "ws/series/MonitorAreas.h"
#include "ws/study/Study.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

namespace wssnap {
namespace {

const toolcli::Program kStudyProgram{
    "ws-snap study",
    "ws-snap study --series N [--mode series|image|one] [--areas WxH,...] [--grid RxC] --out FILE.png\n"
    "Draws a study of N generated series as the view does, over monitor areas\n"
    "side by side (default 1024x768), and saves it as FILE.png."};

// The defaults hold when an option is left out. Zero grid rows mean the study picks its own grid;
// an empty out is an error, and empty areas are replaced at the end of Parse.
struct StudyOptions {
    int series = 3;
    std::string mode = "series";
    std::vector<ws::Rect> areas;
    int gridRows = 0, gridColumns = 0;
    std::string out;
};

// Reads two whole numbers of 1 to 10000. The text is split at the first separator, so "2x3x4"
// leaves "3x4" as the second number and is refused. On failure a and b keep their values.
bool ParsePair(const std::string& text, char separator, long long& a, long long& b) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    const auto first = toolcli::ParseInteger(text.substr(0, at), 1, 10000);
    const auto second = toolcli::ParseInteger(text.substr(at + 1), 1, 10000);
    if (!first || !second) return false;
    a = *first, b = *second;
    return true;
}

int Parse(int argc, char** argv, StudyOptions& o) {
    // Starts at 2 because argv[1] is the word "study".
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // All the options take a value, so this is checked before the name is looked at; an
        // unknown option at the very end is therefore reported as needing a value.
        if (i + 1 >= argc) return toolcli::BadArgument(kStudyProgram, arg, "needs a value");
        const std::string value = argv[++i];
        if (arg == "--series") {
            const auto n = toolcli::ParseInteger(value, 1, 100);
            if (!n) return toolcli::BadArgument(kStudyProgram, value, "not a series count of 1 to 100");
            o.series = static_cast<int>(*n);
        } else if (arg == "--mode") {
            if (value != "series" && value != "image" && value != "one")
                return toolcli::BadArgument(kStudyProgram, value, "not series, image or one");
            o.mode = value;
        } else if (arg == "--areas") {
            // Areas are laid from left to right: "800x600,1024x768" gives the first a left edge of
            // 0 and a right edge of 800, the second 800 and 1824.
            int left = 0;
            // The comparison includes the size itself so that the empty part after a trailing
            // comma is still read, and refused. After the last part, from is size + 1 and the loop
            // ends.
            for (std::size_t from = 0; from <= value.size();) {
                std::size_t comma = value.find(',', from);
                if (comma == std::string::npos) comma = value.size();
                long long w = 0, h = 0;
                if (!ParsePair(value.substr(from, comma - from), 'x', w, h))
                    return toolcli::BadArgument(kStudyProgram, value, "not WxH,WxH,...");
                o.areas.push_back(ws::Rect{left, 0, left + static_cast<int>(w), static_cast<int>(h)});
                left += static_cast<int>(w);
                from = comma + 1;
            }
        } else if (arg == "--grid") {
            long long r = 0, c = 0;
            if (!ParsePair(value, 'x', r, c)) return toolcli::BadArgument(kStudyProgram, value, "not RxC");
            o.gridRows = static_cast<int>(r), o.gridColumns = static_cast<int>(c);
        } else if (arg == "--out") {
            o.out = value;
        } else {
            return toolcli::BadArgument(kStudyProgram, arg, "unknown option");
        }
    }
    if (o.out.empty()) return toolcli::BadArgument(kStudyProgram, "--out", "missing");
    if (o.areas.empty()) o.areas.push_back(ws::Rect{0, 0, 1024, 768});
    return toolcli::kSuccess;
}

// Series s: 12 images, a ramp and a disc whose place moves image by image;
// planes axial for even series, sagittal for odd ones.
void Generate(ws::Series& series, int s) {
    constexpr int kSize = 128, kImages = 12;
    for (int i = 0; i < kImages; ++i) {
        ws::Image& image = series.AddNew()->element;
        image.Allocate(kSize, kSize, 12);
        // The disc moves six pixels to the right per image, from x = 30 to x = 96, and starts ten
        // pixels lower in each further series. With its radius of 18 it stays within the width of
        // 128.
        const double cx = 30 + 6.0 * i, cy = 40 + 10.0 * s;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                // The brightest possible pixel is (127 + 127) * 8 + 2000 = 4032, just inside the
                // display range of 0 to 4095 set below.
                image.SetPixel(y, x, (x + y) * 8 + (d < 18 ? 2000 : 0));
            }
        image.map.image = ws::Rect{0, 0, kSize, kSize};
        image.SetDisplayRange(0, 4095);
        const double z = i * 10.0 - 60;
        // Even and odd series lie at right angles, so their images cross and reference lines can
        // be drawn. The planes run from -60 to 50 in steps of 10, within the 128 units an image of
        // the other kind covers.
        if (s % 2 == 0) image.SetPlaneGeometry({-64, -64, z}, {1, 0, 0}, {0, 1, 0});
        else image.SetPlaneGeometry({z, -64, 64}, {0, 1, 0}, {0, 0, -1});
        image.plane.spacingX = image.plane.spacingY = 1.0;
        image.record.SetField(ws::rec::SerModality, s % 2 ? "MR" : "CT");
    }
    series.referencePlane.Assign(series.First()->element.plane);
    // Image 6 lies at z = 0, the middle of the crossing series.
    series.currentImage = kImages / 2;
    series.repaint = true;
}

}  // namespace

bool IsStudySnap(int argc, char** argv) { return argc > 1 && std::string(argv[1]) == "study"; }

// Everything runs inside the body given to Run, so --help and exceptions are handled there. The
// arguments are parsed before Qt starts; a wrong one needs no application object.
int SnapStudy(int argc, char** argv) {
    return toolcli::Run(kStudyProgram, argc, argv, [&] {
        StudyOptions o;
        if (int r = Parse(argc, argv, o); r != toolcli::kSuccess) return r;
        // Must come before the QGuiApplication, which picks its platform when it is constructed. A
        // platform chosen by the caller is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QGuiApplication::setFont(font);

        const std::vector<ws::Rect> areas = o.areas;
        // The provider holds its own copy of the areas. It is set before the study exists, so the
        // layout can ask for them at any point.
        ws::SetMonitorAreaProvider([areas] { return areas; });
        ws::Study study;
        for (int s = 0; s < o.series; ++s) Generate(study.AddNew()->element, s);
        study.NumberSeries();
        study.SetCurrentSeries(0);
        if (o.mode == "image") study.seriesPerCell = false;
        // The mode decides which of the two grids the typed size goes to; without a size the study
        // lays itself out.
        if (o.gridRows > 0) (o.mode == "image" ? study.imageGrid : study.seriesGrid).SetGrid(o.gridRows, o.gridColumns);
        else study.AutoFrameGrid();
        if (o.mode == "one") {
            // The second series is odd and so crosses the first. It is made current and
            // synchronised first, then the first series takes its place as the one shown. With a
            // single series the index stays 0.
            study.SetCurrentSeries(o.series > 1 ? 1 : 0);
            study.SyncSeriesPositions(false);
            study.SetCurrentSeries(0);
            study.singleReference = false;
            study.SyncSeriesPositions(false);
            study.ToggleStudyLayout();
        }
        study.SetPaneScale(1.0);

        ws::Rect bounds;
        study.GetPanesBounds(bounds);
        // The picture reaches from the origin to the far corner of the panes, with ten more pixels
        // at the right and the bottom.
        QImage picture(bounds.right + 10, bounds.bottom + 10, QImage::Format_RGB32);
        picture.fill(QColor(20, 25, 20));
        QPainter painter(&picture);
        painter.setFont(font);
        // Only noted here, so that the painter is ended and the provider removed before either
        // error return.
        const bool drawn = study.Draw(painter, 0, 0) != nullptr;
        // The painter has to let go of the picture before it is saved.
        painter.end();
        ws::SetMonitorAreaProvider(nullptr);
        if (!drawn) return toolcli::Fail(kStudyProgram, "the study could not be drawn");
        if (!picture.save(QString::fromStdString(o.out), "PNG"))
            return toolcli::Fail(kStudyProgram, o.out + ": could not be written");
        return toolcli::kSuccess;
    });
}

}  // namespace wssnap
