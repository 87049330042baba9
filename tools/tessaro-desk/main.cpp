// tessaro-desk: the operator's program Tessaro on a desk, against the
// emulated reader. It sets up a private station under the output folder (the
// registry hives, the station's secrets, the exam file, a fresh SQLite
// acquisition database with a first administrator, the controller's settings),
// creates the controller over an in-process emulated reader and starts
// Tessaro with it. Log in as "admin" with the password in
// administrator.txt (readable by you only) and scan the phantom by hand.
//
// With --scripted it runs one scan by itself (offscreen when there is no
// display): logs in, opens Acquire Study, enters a patient and the exam,
// starts the acquisition, waits for the image, and saves the main window.
//
//   tessaro-desk --out DIR --exams CSV --exam-tool PATH [--scripted] [--screenshot PNG]

#include "app/CMainFrame.h"
#include "app/CScanVetDlg.h"
#include "app/CTessaroStartup.h"
#include "app/CTessaroView.h"
#include "app/Commands.h"
#include "app/InputActivityFilter.h"

#include "acqdata/CAcquisitionSchema.h"
#include "acqdata/CUserAccounts.h"
#include "ado/CADODatabase.h"
#include "datasource/CDataSource.h"
#include "deskstation/DeskStation.h"
#include "deskstation/OutputFolder.h"
#include "platform/Registry.h"
#include "records/CSeries.h"
#include "records/CStudy.h"
#include "toolcli/CommandLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace com = platform::com;
namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

const toolcli::Program kProgram{
    "tessaro-desk",
    "tessaro-desk --out DIR --exams CSV --exam-tool PATH [--scripted] [--screenshot PNG]\n"
    "  --out DIR        a new or empty folder, or one an earlier run made (only what a\n"
    "                   run writes is cleared; any other folder is refused)\n"
    "  --exams CSV      the exam list (tools/desk-demo/exams.csv), turned into an exam\n"
    "                   file by --exam-tool (build/bin/exam-file)\n"
    "  --scripted       one scan by itself (offscreen without a display), then exit\n"
    "  --screenshot PNG where the scripted run saves the main window\n"
    "                   (default DIR/tessaro-main.png)\n"
    "  Log in as \"admin\" with the password in DIR/administrator.txt."};

// What a run writes into its output folder.
constexpr std::initializer_list<const char*> kRunEntries = {"registry", "program", "module", "runtime",
                                                            "administrator.txt", "tessaro-main.png"};

constexpr char kAdministrator[] = "admin";
constexpr char kExam[] = "Chest_PA_Adult";
constexpr int kScriptLimitMs = 240000;

struct Options {
    fs::path out;
    fs::path examsCsv;
    fs::path examTool;
    fs::path screenshot;
    bool scripted = false;
};

int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--scripted") {
            o.scripted = true;
            continue;
        }
        if (key != "--out" && key != "--exams" && key != "--exam-tool" && key != "--screenshot")
            return toolcli::BadArgument(kProgram, key, "unknown option");
        if (i + 1 >= argc) return toolcli::BadArgument(kProgram, key, "needs a value");
        const std::string value = argv[++i];
        if (key == "--out") o.out = value;
        else if (key == "--exams") o.examsCsv = value;
        else if (key == "--exam-tool") o.examTool = value;
        else o.screenshot = value;
    }
    const std::pair<const fs::path*, const char*> required[] = {
        {&o.out, "--out"}, {&o.examsCsv, "--exams"}, {&o.examTool, "--exam-tool"}};
    for (const auto& [value, name] : required)
        if (value->empty()) return toolcli::BadArgument(kProgram, name, "missing");
    if (o.screenshot.empty()) o.screenshot = o.out / "tessaro-main.png";
    return toolcli::kSuccess;
}

// The database as Tessaro makes it at its first start, recorded as the
// station's data source, with its first administrator. The password goes
// to a file only the user can read.
bool PrepareDatabase(const fs::path& program, const fs::path& out, std::string& password) {
    datasource::UsePrivateOdbcInst(program);
    datasource::CDataSource source;
    std::string error;
    if (!acqdata::CreateOnFirstStart(source, program, error)) {
        std::fprintf(stderr, "cannot create the database: %s\n", error.c_str());
        return false;
    }
    reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    source.Save(machine, program);
    ado::CADODatabase database;
    password = deskstation::RandomCode();
    if (!database.Open(source.ConnectionString(program)) ||
        !acqdata::CreateAdministrator(database, kAdministrator, password)) {
        std::fprintf(stderr, "cannot create the first administrator\n");
        return false;
    }
    const fs::path file = out / "administrator.txt";
    {
        std::ofstream(file) << "user: " << kAdministrator << "\npassword: " << password << "\n";
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return true;
}

int PrepareStation(const Options& o, std::string& password) {
    if (const std::string problem = deskstation::PrepareOutputFolder(o.out, kProgram.name, kRunEntries); !problem.empty())
        return toolcli::BadArgument(kProgram, "--out", problem);
    const fs::path out = fs::absolute(o.out);
    for (const char* sub : {"program", "module", "runtime"}) fs::create_directories(out / sub);
    fs::permissions(out / "runtime", fs::perms::owner_all);
    deskstation::UsePrivateRegistry(out);
    deskstation::WriteStationSecrets();
    // The scripted run erases its plate quickly; by hand the reader's usual time.
    std::ofstream(out / "module/KSController.ini") << "[K-Series]\nEraseTime=" << (o.scripted ? 2 : 120) << "\n";
    if (!deskstation::WriteExamFile(o.examTool, o.examsCsv, out / "program/Tessaro.exm"))
        return toolcli::Fail(kProgram, o.examTool.string() + " could not turn " + o.examsCsv.string() +
                                           " into an exam file (its message is above)");
    return PrepareDatabase(out / "program", out, password) ? toolcli::kSuccess : toolcli::kFailure;
}

// The operator of the scripted run: logs in, scans one plate, keeps the
// main window as a picture and closes the program.
class ScriptedOperator : public QObject {
public:
    ScriptedOperator(app::CTessaroStartup& startup, std::string password, fs::path screenshot)
        : startup_(startup), password_(std::move(password)), screenshot_(std::move(screenshot)) {
        connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
        QTimer::singleShot(kScriptLimitMs, this, [this] { Finish("the scan did not finish in time"); });
    }
    void Start() {
        if (!startup_.LoginFlow()->CheckLogin(kAdministrator, QString::fromStdString(password_)))
            return Finish("the administrator could not log in");
        startup_.LoginFlow()->OnLoggedIn();  // connects the reader
        if (!startup_.View()->ReaderConnected()) return Finish("the reader did not connect");
        std::printf("logged in as %s, reader connected\n", kAdministrator);
        poll_.start(50);
        QTimer::singleShot(0, this, [this] { startup_.Frame()->Action(app::cmd::kAcquireStudy)->trigger(); });
    }
    bool Succeeded() const { return succeeded_; }

private:
    // Answers whatever the program shows modally.
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<app::CScanVetDlg*>(modal)) {
            if (++scanDialogs_ == 1) return Fill(*dialog);
            dialog->reject();  // opened again for the next plate: the scan is stored and shown
            QTimer::singleShot(200, this, [this] { Done(); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            std::printf("message: %s\n", box->text().toStdString().c_str());
            box->reject();
        }
    }
    void Fill(app::CScanVetDlg& dialog) {
        dialog.PatientIdEdit()->setText(QStringLiteral("DESK-1"));
        dialog.PatientNameEdit()->setText(QStringLiteral("Phantom"));
        dialog.OwnerLastNameEdit()->setText(QStringLiteral("Desk"));
        dialog.AccessionEdit()->setText(QStringLiteral("A1"));
        const int exam = dialog.ExamCombo()->findText(QString::fromLatin1(kExam));
        dialog.ExamCombo()->setCurrentIndex(exam < 0 ? 0 : exam);
        std::printf("scanning %s for Desk, Phantom (DESK-1)\n", dialog.ExamCombo()->currentText().toStdString().c_str());
        dialog.accept();
    }
    void Done() {
        const records::CStudy* study = startup_.View()->CurrentStudy();
        if (!study || study->SeriesList().empty() || study->SeriesList()[0]->Images().empty())
            return Finish("no image arrived");
        startup_.View()->Cell(0)->repaint();
        const QPixmap window = startup_.Frame()->grab();
        if (!window.save(QString::fromStdString(screenshot_.string()))) return Finish("cannot write the screenshot");
        std::printf("stored %s\nmain window: %s\n", study->SeriesList()[0]->Images()[0]->GetFilePath().c_str(),
                    screenshot_.c_str());
        succeeded_ = true;
        Finish({});
    }
    void Finish(const std::string& failure) {
        poll_.stop();
        if (!failure.empty()) std::fprintf(stderr, "scripted scan failed: %s\n", failure.c_str());
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        startup_.Frame()->CloseWithoutQuestion();
    }

    app::CTessaroStartup& startup_;
    std::string password_;
    fs::path screenshot_;
    QTimer poll_;
    int scanDialogs_ = 0;
    bool succeeded_ = false;
};

int RunDesk(int argc, char** argv, const Options& o) {
    std::string password;
    if (const int rc = PrepareStation(o, password); rc != toolcli::kSuccess) return rc;
    const fs::path out = fs::absolute(o.out);
    platform::SharedLibrary vanto, controllerLibrary;
    if (!deskstation::RegisterDeliverables(vanto, controllerLibrary))
        return toolcli::Fail(kProgram, "cannot register libVanto.so and libKSController.so from beside the program: " +
                                           vanto.Error() + controllerLibrary.Error());

    emulated_reader::EmulatedKit kit;  // outlives the controller and its device
    com::ComPtr<ksctrl::IKSCtrl> controller;
    // The emulated reader's phantom is a chest drawn at its physical size,
    // so the desk reports the 14 × 17 in plate a chest is taken on; the plain
    // plate is shorter than the chest and would show only a cut of it.
    if (com::FAILED(deskstation::CreateEmulatedController(kit, out / "module", controller,
                                                          deskstation::kChestPlateCarousel)))
        return toolcli::Fail(kProgram, "cannot create the controller over the emulated reader");
    if (o.scripted && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    app::InputActivityFilter activity;
    application.installEventFilter(&activity);
    app::StartupOptions options;
    options.runtimeFolder = QString::fromStdString((out / "runtime").string());
    options.appFolder = out / "program";
    options.controller = controller.Get();
    int rc = 0;
    {
        app::CTessaroStartup startup({QStringLiteral("Tessaro"), QStringLiteral("/nologo")}, options);
        if (!startup.InitInstance()) return startup.ExitCode();
        std::printf("Tessaro runs on %s (log in as %s, password in %s)\n", (out / "program").c_str(), kAdministrator,
                    (out / "administrator.txt").c_str());
        if (!o.scripted) return startup.ExitInstance(application.exec());
        ScriptedOperator script(startup, password, o.screenshot);
        QTimer::singleShot(0, &script, [&script] { script.Start(); });
        rc = startup.ExitInstance(application.exec());
        if (!script.Succeeded()) rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        if (const int rc = ParseOptions(argc, argv, options); rc != toolcli::kSuccess) return rc;
        return RunDesk(argc, argv, options);
    });
}
