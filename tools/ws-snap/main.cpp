// ws-snap: builds one of the workstation's windows offscreen from fixtures
// and saves what it shows as a PNG, for people to look at.

#include "SnapRegistry.h"
#include "StudySnap.h"
#include "ViewSnap.h"
#include "toolcli/CommandLine.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QFont>
#include <QLayout>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const toolcli::Program kProgram{
    "ws-snap",
    "ws-snap NAME --out FILE.png [--size WxH]\n"
    "       ws-snap --list\n"
    "       ws-snap study --series N [--mode series|image|one] [--areas WxH,...] --out FILE.png\n"
    "       ws-snap view --file F [--file F ...] [--texts] [--curves] [--size WxH] --out FILE.png\n"
    "Builds the named window offscreen from fixtures and saves it as FILE.png;\n"
    "--size lays it out at W x H pixels; --list names the windows."};

// A default QSize is invalid, and Snap reads that as "no size given".
struct Options {
    std::string name, out;
    QSize size;
    bool list = false;
};

// The missing 'x' is refused before the text is cut, so x + 1 below is a real position. "640x480"
// gives 640 and 480; size is left untouched on failure.
int ParseSize(const std::string& text, QSize& size) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return toolcli::BadArgument(kProgram, text, "not WIDTHxHEIGHT");
    const auto w = toolcli::ParseInteger(text.substr(0, x), 1, 10000);
    const auto h = toolcli::ParseInteger(text.substr(x + 1), 1, 10000);
    if (!w || !h) return toolcli::BadArgument(kProgram, text, "not WIDTHxHEIGHT of 1 to 10000 pixels");
    size = QSize(static_cast<int>(*w), static_cast<int>(*h));
    return toolcli::kSuccess;
}

// The name may stand before or after the options, so reading starts at index 1 and the first word
// that is not an option becomes the name. A second such word is refused.
int Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "--out" || arg == "--size") {
            if (i + 1 >= argc) return toolcli::BadArgument(kProgram, arg, "needs a value");
            const std::string value = argv[++i];
            if (arg == "--out") options.out = value;
            else if (int r = ParseSize(value, options.size); r != toolcli::kSuccess) return r;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A single "-" is too short to count as an option and is taken as a window name.
            return toolcli::BadArgument(kProgram, arg, "unknown option");
        } else if (options.name.empty()) {
            options.name = arg;
        } else {
            return toolcli::BadArgument(kProgram, arg, "only one window at a time");
        }
    }
    // Listing needs neither a name nor an output file. The loop has already run to its end, so an
    // unknown option is refused even together with --list.
    if (options.list) return toolcli::kSuccess;
    if (options.name.empty()) return toolcli::BadArgument(kProgram, "NAME", "missing");
    if (options.out.empty()) return toolcli::BadArgument(kProgram, "--out", "missing");
    return toolcli::kSuccess;
}

// Builds a widget, so a QApplication must exist before the call. The scene stays in a local
// variable until the picture is saved, which keeps what it holds alive during the grab.
int Snap(const Options& options) {
    const wssnap::Snap* snap = wssnap::FindSnap(options.name);
    if (!snap) return toolcli::BadArgument(kProgram, options.name, "no such window (see --list)");
    wssnap::Scene scene = snap->build();
    if (!scene.widget) return toolcli::Fail(kProgram, options.name + ": the window could not be built");
    // The caller's size comes first, then the one registered with the window. If neither is valid,
    // the widget keeps the size it was built with.
    const QSize size = options.size.isValid() ? options.size : snap->size;
    if (size.isValid()) scene.widget->resize(size);
    // Nothing here shows the window, so polishing and layout are asked for directly. Polishing
    // goes first because style and font change the size hints that the layout works from.
    scene.widget->ensurePolished();
    if (scene.widget->layout()) scene.widget->layout()->activate();
    if (!scene.widget->grab().save(QString::fromStdString(options.out), "PNG"))
        return toolcli::Fail(kProgram, options.out + ": could not be written");
    return toolcli::kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // These two words have options of their own, such as --file, which the parser below would
    // refuse, so they are taken out before it runs. They also create their own QApplication.
    if (wssnap::IsStudySnap(argc, argv)) return wssnap::SnapStudy(argc, argv);
    if (wssnap::IsViewSnap(argc, argv)) return wssnap::SnapView(argc, argv);
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        if (int r = Parse(argc, argv, options); r != toolcli::kSuccess) return r;
        // Offscreen unless the caller chose a platform: no display is needed.
        // A window over several monitors brings their screens.
        QTemporaryDir screensFolder;
        // An unknown name gives null here and is reported later by Snap; until then it only means
        // that no screens are set up. The temporary folder above is declared before the
        // application, so the screens file outlasts it.
        const wssnap::Snap* wanted = options.list ? nullptr : wssnap::FindSnap(options.name);
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        // The screens are written only when the platform is unset or plain "offscreen". Another
        // value, including "offscreen" with options of its own, is left as the caller set it.
        // Without a usable temporary folder an unset platform falls through to plain offscreen.
        if (wanted && wanted->screens && (platform.isEmpty() || platform == "offscreen") && screensFolder.isValid()) {
            const QString path = screensFolder.filePath(QStringLiteral("screens.json"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(wanted->screens) < 0)
                return toolcli::Fail(kProgram, "the screens of " + options.name + " could not be written");
            // Closing flushes the text to disk, where the platform plugin reads it when the
            // application is constructed.
            file.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
        } else if (platform.isEmpty()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Comes after both qputenv branches, because the platform is read once, during
        // construction.
        QApplication application(argc, argv);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
        if (options.list) {
            for (const wssnap::Snap& snap : wssnap::AllSnaps()) std::printf("%s\n", snap.name.c_str());
            return toolcli::kSuccess;
        }
        return Snap(options);
    });
}
