// tessaro-desk: the operator's program Tessaro on a desk, against the
// emulated reader. The first run sets up a private station under the output
// folder (the registry hives, the station's secrets, the exam file, a SQLite
// acquisition database with a first administrator, the controller's
// settings); a later run goes on with that station, its patients, images
// and users, unless --start-over is given. It creates the controller over an
// in-process emulated reader and starts Tessaro with it. Log in as "admin"
// with the password in administrator.txt (readable by you only) and scan the
// phantom by hand.
//
// With --scripted it runs one scan by itself (offscreen when there is no
// display): logs in through the login dialog, opens Acquire Study, enters a
// patient and picks the exam, starts the acquisition, waits for the image,
// and saves the main window.
//
//   tessaro-desk --out DIR --exams CSV --exam-tool PATH [--start-over] [--scripted] [--screenshot PNG]

#include "acq/app/CMainFrame.h"
#include "acq/app/CScanVetDlg.h"
#include "acq/app/CTessaroStartup.h"
#include "acq/app/CTessaroView.h"
#include "acq/app/Commands.h"
#include "acq/app/CLoginDialog.h"
#include "acq/app/InputActivityFilter.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/acqdata/CUserAccounts.h"
#include "ado/CADODatabase.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/CTessaroApp.h"
#include "datasource/CDataSource.h"
#include "deskstation/DeskStation.h"
#include "deskstation/OutputFolder.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studylist/CStudyListDlg.h"
#include "toolcli/CommandLine.h"
#include "acq/widgets/CParsedEdit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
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
    "tessaro-desk --out DIR --exams CSV --exam-tool PATH [--start-over] [--scripted] [--screenshot PNG]\n"
    "  --out DIR        the station's folder: a new or empty one is set up; one an earlier\n"
    "                   run made is gone on with (its patients, images and users stay);\n"
    "                   any other folder is refused\n"
    "  --start-over     clears what earlier runs wrote into DIR and sets up a new station\n"
    "  --exams CSV      the exam list (tools/desk-demo/exams.csv), turned into an exam\n"
    "                   file by --exam-tool (build/bin/exam-file) at every start\n"
    "  --scripted       one scan by itself (offscreen without a display), then exit\n"
    "  --screenshot PNG where the scripted run saves the main window\n"
    "                   (default DIR/tessaro-main.png)\n"
    "  Log in as \"admin\" with the password in DIR/administrator.txt."};

// What a run writes into its output folder.
constexpr std::initializer_list<const char*> kRunEntries = {"registry", "program", "module", "data", "logs",
                                                            "runtime", "administrator.txt", "tessaro-main.png"};

constexpr char kAdministrator[] = "admin";
constexpr char kAdministratorFile[] = "administrator.txt";
// An upright PA chest: the phantom the emulated reader holds.
constexpr char kSpecies[] = "CANINE", kBodyPart[] = "THORAX", kView[] = "DV";
constexpr int kScriptLimitMs = 240000;

struct Options {
    fs::path out;
    fs::path examsCsv;
    fs::path examTool;
    fs::path screenshot;
    bool scripted = false;
    bool startOver = false;
};

int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--scripted" || key == "--start-over") {
            (key == "--scripted" ? o.scripted : o.startOver) = true;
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
bool PrepareDatabase(const fs::path& data, const fs::path& out, std::string& password) {
    datasource::UsePrivateOdbcInst(data);
    datasource::CDataSource source;
    std::string error;
    if (!acqdata::CreateOnFirstStart(source, data, error)) {
        std::fprintf(stderr, "cannot create the database: %s\n", error.c_str());
        return false;
    }
    reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    source.Save(machine, data);
    ado::CADODatabase database;
    password = deskstation::RandomCode();
    if (!database.Open(source.ConnectionString(data)) ||
        !acqdata::CreateAdministrator(database, kAdministrator, password)) {
        std::fprintf(stderr, "cannot create the first administrator\n");
        return false;
    }
    const fs::path file = out / kAdministratorFile;
    {
        std::ofstream(file) << "user: " << kAdministrator << "\npassword: " << password << "\n";
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return true;
}

// The administrator's password an earlier run kept; empty when it is gone.
std::string KeptPassword(const fs::path& out) {
    std::ifstream in(out / kAdministratorFile);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("password: ", 0) == 0) return line.substr(10);
    return {};
}

// Registry, logs and the folders every start needs; the station's own
// settings (secrets, data folder, database) only for a new one.
int PrepareStation(const Options& o, std::string& password) {
    std::string problem;
    const bool resume = !o.startOver && deskstation::HoldsEarlierRun(o.out, kProgram.name, kRunEntries, problem);
    if (!problem.empty()) return toolcli::BadArgument(kProgram, "--out", problem);
    if (!resume) {
        if (const std::string why = deskstation::PrepareOutputFolder(o.out, kProgram.name, kRunEntries); !why.empty())
            return toolcli::BadArgument(kProgram, "--out", why);
    }
    const fs::path out = fs::absolute(o.out);
    std::error_code ec;
    for (const char* sub : {"program", "module", "data", "logs", "runtime"})
        if (!platform::MakePrivateFolder(out / sub, ec))
            return toolcli::Fail(kProgram, (out / sub).string() + ": " + ec.message());
    deskstation::UsePrivateRegistry(out);
    // The scripted run erases its plate quickly; by hand the reader's usual time.
    std::ofstream(out / "module/KSController.ini") << "[K-Series]\nEraseTime=" << (o.scripted ? 2 : 120) << "\n";
    if (!deskstation::WriteExamFile(o.examTool, o.examsCsv, out / "program/Tessaro.exm"))
        return toolcli::Fail(kProgram, o.examTool.string() + " could not turn " + o.examsCsv.string() +
                                           " into an exam file (its message is above)");
    if (resume) {
        password = KeptPassword(out);
        if (password.empty())
            return toolcli::Fail(kProgram, (out / kAdministratorFile).string() +
                                               " is gone: the administrator's password is unknown (acqdb "
                                               "reset-password gives it a new one, --start-over a new station)");
        std::printf("going on with the station in %s (--start-over sets up a new one)\n", out.c_str());
        return toolcli::kSuccess;
    }
    deskstation::WriteStationSecrets();
    reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    machine.SetString(appcore::kTessaroKey, platform::kDataFolderValue, (out / "data").string());
    return PrepareDatabase(out / "data", out, password) ? toolcli::kSuccess : toolcli::kFailure;
}

// The operator of the scripted run: logs in through the login dialog,
// scans one plate, keeps the main window as a picture and closes the
// program.
class ScriptedOperator : public QObject {
public:
    ScriptedOperator(app::CTessaroStartup& startup, std::string password, fs::path screenshot)
        : startup_(startup), password_(std::move(password)), screenshot_(std::move(screenshot)) {
        connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
        QTimer::singleShot(kScriptLimitMs, this, [this] { Finish("the scan did not finish in time"); });
    }
    void Start() {
        poll_.start(50);
        // As the splash would: the login as the operator meets it.
        QTimer::singleShot(0, this, [this] { startup_.LoginFlow()->Login(); });
    }
    bool Succeeded() const { return succeeded_; }

private:
    // Answers whatever the program shows modally, and starts the scan once
    // the administrator is logged in and the reader connected.
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* login = qobject_cast<app::CLoginDialog*>(modal)) {
            if (login->property("answered").toBool()) return;
            login->setProperty("answered", true);
            if (++logins_ > 1) {
                login->reject();
                return Finish("the administrator could not log in");
            }
            // Typed as an operator types them: the fields take what they take.
            login->UserNameEdit()->setText(QString::fromLatin1(kAdministrator));
            login->PasswordEdit()->setText(QString::fromStdString(password_));
            login->OkButton()->click();
        } else if (auto* dialog = qobject_cast<app::CScanVetDlg*>(modal)) {
            if (++scanDialogs_ == 1) return Fill(*dialog);
            dialog->reject();  // opened again for the next plate: the scan is stored and shown
            QTimer::singleShot(200, this, [this] { Done(); });
        } else if (auto* list = qobject_cast<studylist::CStudyListDlg*>(modal)) {
            list->reject();  // the list a login opens: the scan starts from Acquire Study
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            std::printf("message: %s\n", box->text().toStdString().c_str());
            box->reject();
        } else if (!modal && !acquiring_ && startup_.App().IsLoggedIn() && !startup_.LoginFlow()->InLogin()) {
            acquiring_ = true;
            if (!startup_.View()->ReaderConnected()) return Finish("the reader did not connect");
            std::printf("logged in as %s through the login dialog, reader connected\n", kAdministrator);
            // After what the login posted (the study list) has had its turn.
            QTimer::singleShot(300, this, [this] { startup_.Frame()->Action(app::cmd::kAcquireStudy)->trigger(); });
        }
    }
    static bool Pick(QListWidget* list, const char* name) {
        const auto found = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        if (found.isEmpty()) return false;
        list->setCurrentItem(found.front());
        return true;
    }
    void Fill(app::CScanVetDlg& dialog) {
        dialog.PatientIdEdit()->setText(QStringLiteral("DESK-1"));
        dialog.PatientNameEdit()->setText(QStringLiteral("Phantom"));
        dialog.OwnerLastNameEdit()->setText(QStringLiteral("Desk"));
        dialog.AccessionEdit()->setText(QStringLiteral("A1"));
        // The exam as the operator picks it: species, body part, view.
        if (!Pick(dialog.SpeciesList(), kSpecies) || !Pick(dialog.BodyPartList(), kBodyPart) ||
            !Pick(dialog.ViewList(), kView)) {
            dialog.reject();
            return Finish(std::string("the exam list has no ") + kSpecies + "_" + kBodyPart + "_" + kView);
        }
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
        if (finished_) return;
        finished_ = true;
        poll_.stop();
        if (!failure.empty()) std::fprintf(stderr, "scripted scan failed: %s\n", failure.c_str());
        // Later, so that a dialog's own handler returns first.
        QTimer::singleShot(0, this, [this] {
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
                else modal->close();
                QCoreApplication::processEvents();
            }
            startup_.Frame()->CloseWithoutQuestion();
        });
    }

    app::CTessaroStartup& startup_;
    std::string password_;
    fs::path screenshot_;
    QTimer poll_;
    int logins_ = 0;
    int scanDialogs_ = 0;
    bool acquiring_ = false;
    bool finished_ = false;
    bool succeeded_ = false;
};

int RunDesk(int argc, char** argv, const Options& o) {
    const fs::path out = fs::absolute(o.out);
    // The station's log is its own, beside its data (before anything logs).
    setenv(platform::kLogFolderVariable, (out / "logs").c_str(), 1);
    std::string password;
    if (const int rc = PrepareStation(o, password); rc != toolcli::kSuccess) return rc;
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
        std::printf("Tessaro runs on %s, its data in %s, its log in %s (log in as %s, password in %s)\n",
                    (out / "program").c_str(), (out / "data").c_str(), (out / "logs").c_str(), kAdministrator,
                    (out / kAdministratorFile).c_str());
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
