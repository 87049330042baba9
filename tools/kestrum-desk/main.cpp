// kestrum-desk: the workstation Kestrum on a desk. The first run sets up a
// private station under the output folder (registry hives, the root folder
// with its SQLite study database, the log folder) and three studies made
// with DCMTK's dump2dcm (a CT, an MR and a CR), which Kestrum imports
// through its command line's folder argument. A later run goes on with the
// station and its studies unless --start-over is given.
//
// With --scripted (offscreen when there is no display) it starts, imports,
// saves the main window and exits.
//
//   kestrum-desk --out DIR [--start-over] [--scripted] [--screenshot PNG]

#include "ws/app/CDCMApp.h"
#include "ws/app/StudyDocuments.h"
#include "ws/app/GuiPrompt.h"
#include "ws/frame/CMainFrame.h"

#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "toolcli/CommandLine.h"

#include <QApplication>
#include <QFont>
#include <QPixmap>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// Prepares a station folder, points the platform's registry and log variables into it, makes the
// sample studies and then runs the Kestrum application in this process. Parse fills the options
// and RunDesk does the rest in a fixed order: the folder, the environment, Qt, the studies, the
// prompt and at last the application. Helpers that can fail return a message, empty when all went
// well, and RunDesk turns it into an exit code. An interactive run ends when Qt's event loop does;
// a scripted one checks the image count, saves a picture and leaves.
const toolcli::Program kProgram{
    "kestrum-desk",
    "kestrum-desk --out DIR [--start-over] [--scripted] [--screenshot PNG]\n"
    "  --out DIR        the station's folder: a new or empty one is set up; one an earlier\n"
    "                   run made is gone on with (its studies stay); any other is refused\n"
    "  --start-over     clears what earlier runs wrote into DIR and sets up a new station\n"
    "  --scripted       start, import the desk's studies, save the main window, exit\n"
    "  --screenshot PNG where the scripted run saves the main window\n"
    "                   (default DIR/kestrum-main.png)"};

// Its presence in a folder is the only sign that an earlier run made it, and the only thing that
// lets --start-over delete there.
constexpr char kMarker[] = ".kestrum-desk";

struct Options {
    fs::path out, screenshot;
    bool startOver = false, scripted = false;
};

int Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--start-over") o.startOver = true;
        else if (arg == "--scripted") o.scripted = true;
        else if (arg == "--out" || arg == "--screenshot") {
            if (i + 1 >= argc) return toolcli::BadArgument(kProgram, arg, "needs a value");
            (arg == "--out" ? o.out : o.screenshot) = argv[++i];
        } else {
            return toolcli::BadArgument(kProgram, arg, "unknown option");
        }
    }
    // Has to come before fs::absolute, which needs a path to work on.
    if (o.out.empty()) return toolcli::BadArgument(kProgram, "--out", "missing");
    std::error_code ec;
    // The folder goes into environment variables and the program's arguments, so it must not
    // depend on the current directory.
    o.out = fs::absolute(o.out, ec);
    // Built after the folder has been made absolute, so the default is absolute too; a path given
    // by the user stays as typed.
    if (o.screenshot.empty()) o.screenshot = o.out / "kestrum-main.png";
    return toolcli::kSuccess;
}

// A new or empty folder is set up; one with the marker is gone on with
// (or emptied with --start-over); anything else is left alone.
std::string PrepareFolder(const Options& o) {
    // Returns what is wrong, or an empty text.
    std::error_code ec;
    if (fs::exists(o.out, ec)) {
        const bool ours = fs::exists(o.out / kMarker, ec);
        // Comes before anything is written or deleted, so a mistyped folder with other contents is
        // left as it was.
        if (!ours && !fs::is_empty(o.out, ec)) return o.out.string() + " holds files no desk run wrote: not touched";
        // Clears every entry in the folder, the marker and the sample studies included; the steps
        // below then make a new station.
        if (ours && o.startOver)
            for (const auto& entry : fs::directory_iterator(o.out, ec)) fs::remove_all(entry.path(), ec);
    }
    if (!platform::MakePrivateFolder(o.out, ec)) return o.out.string() + ": " + ec.message();
    // Written before the subfolders, so if one of them fails the next run still recognises the
    // folder as its own.
    std::ofstream(o.out / kMarker) << "kestrum-desk\n";
    for (const char* sub : {"registry/machine", "registry/user", "logs", "studies"})
        if (!platform::MakePrivateFolder(o.out / sub, ec)) return (o.out / sub).string() + ": " + ec.message();
    return {};
}

// A 64 x 64 image of 16-bit values in dump2dcm's text: a ring of `level`
// on a ramp, so that each study shows something of its own.
std::string PixelLine(int level) {
    // All 4096 values go on one line as four hex digits each, with a backslash before every value
    // but the first.
    std::ostringstream line;
    line << "(7fe0,0010) OW ";
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The distance is kept squared: 300 to 600 is a ring between about 17 and 24 pixels
            // from the centre.
            const int dx = x - 32, dy = y - 32, r2 = dx * dx + dy * dy;
            // The ramp ends at (63 + 63) × 8 = 1008. MakeStudies passes levels of 1800, 2600 and
            // 3400, so the ring is brighter than the ramp everywhere and stays within 12 bits.
            const int value = (r2 > 300 && r2 < 600) ? level : (x + y) * 8;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", value & 0xFFFF);
            line << (x || y ? "\\" : "") << hex;
        }
    return line.str();
}

struct DeskStudy {
    const char* folder;
    const char* modality;
    const char* sopClass;  // dump2dcm's dictionary name
    const char* patient;
    const char* patientId;
    const char* description;
    int images;
};

// The image counts add up to 6, the number RunDesk checks for, so both must change together. A
// row's position sets its study UID and accession number: a row put in front would take the UID
// that the CT study of an existing station already has, so new rows belong at the end.
constexpr DeskStudy kStudies[] = {
    {"CT", "CT", "CTImageStorage", "Doe^Jane", "DESK-CT", "CT Chest", 3},
    {"MR", "MR", "MRImageStorage", "Roe^Max", "DESK-MR", "MR Knee right", 2},
    {"CR", "CR", "ComputedRadiographyImageStorage", "Rex", "DESK-CR", "Thorax lateral", 1},
};

// Makes one folder per study and one file per image by writing a text dump and letting dump2dcm
// convert it. It stops at the first failure and returns the message.
std::string MakeStudies(const fs::path& folder) {
    for (std::size_t s = 0; s < std::size(kStudies); ++s) {
        const DeskStudy& study = kStudies[s];
        const fs::path dir = folder / study.folder;
        std::error_code ec;
        if (fs::exists(dir, ec)) continue;  // made by an earlier run
        if (!platform::MakePrivateFolder(dir, ec)) return dir.string() + ": " + ec.message();
        const std::string studyUid = "1.2.826.0.1.3680043.10.1086." + std::to_string(s + 1);
        for (int i = 1; i <= study.images; ++i) {
            // Study, series and image UIDs are nested: the second CT image is the study UID
            // followed by .1.2, where .1 is the series.
            const std::string sop = studyUid + ".1." + std::to_string(i);
            std::ostringstream dump;
            // In this format "=" marks a name from the dictionary and brackets enclose literal
            // text. The class and instance UIDs appear twice, in the file header (group 0002) and
            // in the data set (group 0008), and must agree. Bits stored 12 and high bit 11 say
            // that values reach at most 4095.
            dump << "(0002,0001) OB 00\\01\n(0002,0002) UI =" << study.sopClass << "\n(0002,0003) UI [" << sop
                 << "]\n(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =" << study.sopClass
                 << "\n(0008,0018) UI [" << sop << "]\n(0008,0020) DA [20241218]\n(0008,0030) TM [101500]\n"
                 << "(0008,0050) SH [DESK" << s + 1 << "]\n(0008,0060) CS [" << study.modality << "]\n"
                 << "(0008,1030) LO [" << study.description << "]\n(0010,0010) PN [" << study.patient << "]\n"
                 << "(0010,0020) LO [" << study.patientId << "]\n(0010,0030) DA [19800101]\n(0010,0040) CS [O]\n"
                 << "(0020,000d) UI [" << studyUid << "]\n(0020,000e) UI [" << studyUid << ".1]\n"
                 << "(0020,0010) SH [" << s + 1 << "]\n(0020,0011) IS [1]\n(0020,0013) IS [" << i << "]\n"
                 << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 64\n(0028,0011) US 64\n"
                 << "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                 << PixelLine(1000 + 800 * i) << "\n";
            const fs::path text = dir / ("IM" + std::to_string(i) + ".dump");
            const fs::path file = dir / ("IM" + std::to_string(i) + ".dcm");
            // The temporary stream is closed at the end of this statement, so the text is complete
            // on disk before dump2dcm reads it.
            std::ofstream(text) << dump.str();
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            // The pixel line is about 20,500 characters long, beyond dump2dcm's default limit, so
            // +l raises it to 65536.
            tool.start(QStringLiteral("dump2dcm"), {QStringLiteral("+l"), QStringLiteral("65536"),
                                                    QString::fromStdString(text.string()),
                                                    QString::fromStdString(file.string())});
            // False as well when the tool could not be started or took longer than 60 seconds.
            const bool done = tool.waitForFinished(60000) && tool.exitCode() == 0;
            // Removed on success and on failure, so the folder that Kestrum imports holds no dump
            // text.
            fs::remove(text, ec);
            if (!done)
                return "dump2dcm could not make " + file.string() + ": " + tool.readAll().toStdString() +
                       tool.errorString().toStdString();
        }
    }
    return {};
}

// The station's registry: its own hives, its root folder.
void UseStation(const fs::path& out) {
    ::setenv(reg::kLocalMachineFolderVariable, (out / "registry/machine").c_str(), 1);
    ::setenv(reg::kCurrentUserFolderVariable, (out / "registry/user").c_str(), 1);
    ::setenv(platform::kLogFolderVariable, (out / "logs").c_str(), 1);
    // Opened only after the variables are set, so that the station's own hive is used and not the
    // one of the user's real setup.
    reg::Registry user = reg::Registry::Open(reg::Hive::CurrentUser);
    reg::Value value;
    // Written only when it is absent, so a root folder changed in an earlier session is kept.
    if (user.GetValue(ws::kKestrumKey, ws::kRootFolderValue, value) != reg::kSuccess)
        user.SetString(ws::kKestrumKey, ws::kRootFolderValue, (out / "station").string());
}

// The query carries nothing but the image level, so it counts the images of all studies.
long long ImagesIn(ws::DICOMDatabase& database) {
    ws::DICOMRecord query;
    query.SetLevelValue(ws::kLevelImage);
    return database.CountMatches(query, ws::kQueryAll);
}

// Messages of a scripted run are printed, and answered as nobody would.
class PrintingPrompt final : public platform::IPrompt {
public:
    // Returns at once, so a scripted run cannot hang on a question.
    platform::PromptAnswer Ask(const platform::PromptRequest& request) override {
        std::fprintf(stderr, "kestrum-desk: the program says: %s\n", request.text.c_str());
        return platform::DecliningAnswer(request.buttons);
    }
    void CloseApplicationWithoutQuestion() override {}
};

// The order matters: the folder must exist before the registry points into it, and the Qt platform
// must be chosen before QApplication is built.
int RunDesk(int argc, char** argv, const Options& o) {
    if (std::string problem = PrepareFolder(o); !problem.empty()) return toolcli::Fail(kProgram, problem);
    UseStation(o.out);
    // Offscreen, the station has one 1440 x 900 monitor.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A platform the user has set to something else, such as xcb, is respected; with the variable
    // unset, a scripted run is offscreen even where there is a display.
    if (o.scripted && (platform.isEmpty() || platform == "offscreen")) {
        const fs::path screens = o.out / "screens.json";
        std::ofstream(screens) << R"({"screens":[{"name":"desk","x":0,"y":0,"width":1440,"height":900,"logicalDpi":96}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.c_str());
    }
    // Qt keeps a reference to argc, here this function's own parameter, which lives longer than
    // the application object.
    QApplication application(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);
    if (std::string problem = MakeStudies(o.out / "studies"); !problem.empty())
        return toolcli::Fail(kProgram, problem);

    // Both prompts are declared outside the block below, so they are still there while the
    // application shuts down.
    ws::GuiPrompt gui;
    PrintingPrompt printing;
    platform::SetCurrentPrompt(o.scripted ? static_cast<platform::IPrompt*>(&printing) : &gui);
    int code = toolcli::kSuccess;
    {
        // The block ends the application's life before the prompt is taken away. `documents` is
        // declared after `app` and so is destroyed first, while the `app` its functions refer to
        // still exists.
        ws::CDCMApp app;
        // Passed as functions because the main frame is not there yet; each call asks `app` for
        // the current one.
        ws::StudyDocuments documents([&app] { return app.MainFrame(); }, [&app] { return app.OpeningRecentFile; });
        app.SetDocumentTemplate(&documents);
        // The program path: the dictionary is read beside it.
        const std::vector<std::string> arguments = {QCoreApplication::applicationFilePath().toStdString(),
                                                    (o.out / "studies").string()};
        if (!app.InitInstance(arguments)) {
            code = toolcli::Fail(kProgram, "Kestrum did not start (see " + (o.out / "logs").string() + ")");
        } else if (o.scripted) {
            ws::CMainFrame* frame = app.MainFrame();
            // A scripted run never enters exec(), so pending events such as painting are handled
            // here before the window is grabbed.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            const long long images = ImagesIn(app.Database());
            std::printf("kestrum-desk: %lld images in the study database %s\n", images,
                        (fs::path(app.DataFolder()) / "DCMDBase.db").c_str());
            fs::create_directories(o.screenshot.parent_path());
            if (!frame->grab().save(QString::fromStdString(o.screenshot.string()), "PNG"))
                code = toolcli::Fail(kProgram, o.screenshot.string() + ": could not be written");
            else
                std::printf("kestrum-desk: the main window is in %s\n", o.screenshot.c_str());
            // 3 CT, 2 MR and 1 CR image make 6. More is fine, since a station gone on with may
            // hold studies added by hand. The picture is taken first, so it is there to look at
            // even when this check fails.
            if (images < 6) code = toolcli::Fail(kProgram, "the desk's studies were not all imported");
            app.ExitInstance();
        } else {
            // The loop's own return value is not used: an interactive run that started counts as a
            // success.
            QApplication::exec();
            app.ExitInstance();
        }
    }
    // Done before `gui` and `printing` go out of scope, so the platform is not left with a pointer
    // to a destroyed prompt.
    platform::SetCurrentPrompt(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        if (int r = Parse(argc, argv, options); r != toolcli::kSuccess) return r;
        return RunDesk(argc, argv, options);
    });
}
