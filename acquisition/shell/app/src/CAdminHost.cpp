/*
 * Opens the two tabbed configuration sheets and carries out what the administration pages ask of
 * the program. Requests go on to the application object, the study and scan parts of the view, or
 * the shared view context; all are held by reference and must outlive the host. Image code reads
 * its settings from a separate global environment, so a change to the configuration reaches it
 * only when that environment is published again, as the storage folder and facility calls do.
 */
#include "acq/app/CAdminHost.h"

#include "acq/app/CConfigurationSheet.h"
#include "acq/app/CScanWorkflow.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/ViewContext.h"

#include "acq/admin/CAdminGeneral.h"
#include "acq/admin/CAdminUser.h"
#include "acq/admin/CFacilityPages.h"
#include "acq/admin/CFavoritesSettings.h"
#include "acq/admin/CScannerUsage.h"
#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomdialogs/CDicomImageStorageConfig.h"
#include "acq/dicomdialogs/CDicomLocalConfig.h"
#include "acq/dicomdialogs/CDicomMWLConfig.h"
#include "acq/dicomdialogs/CDicomPSCPConfig.h"
#include "acq/strings/StringIds.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/COpenDialogList.h"
#include "platform/Folders.h"

namespace app {

CAdminHost::CAdminHost(ViewContext& context, CViewStudies& studies, CScanWorkflow& scan)
    : context_(context), studies_(studies), scan_(scan) {}

void CAdminHost::OnApplicationConfiguration() {
    // The sheet lives on the stack while exec() blocks. Pages added to it become children of its
    // tab widget and are destroyed with it, so they need no delete here.
    CConfigurationSheet sheet(QString::fromUtf8(appcore::GetResString(strings::id::kApplicationConfiguration)),
                              &context_.view);
    sheet.AddPage(new admin::CAdminGeneral(*this));
    sheet.AddPage(new admin::CAdminUser(*this));
    auto* usage = new admin::CScannerUsage(*this);
    // The page shows the connected reader first.
    usage->SetCurrentReader(scan_.ReaderConnected() ? context_.app.Config().versions.readerSerial : std::string());
    sheet.AddPage(usage);
    sheet.AddPage(new admin::CScannerInfo(*this));
    sheet.AddPage(new admin::CFacilityInfo(*this));
    sheet.AddPage(new admin::CFavoritesSettings(*this));
    widgets::OpenDialogs().Add(&sheet);
    // A standard exception that leaves exec() ends the sheet, not the program: it is logged and
    // the command returns as after a normal close.
    try {
        sheet.exec();
    } catch (const std::exception& error) {
        appcore::Log(std::string("Application Configuration: ") + error.what(), true);
    }
}

void CAdminHost::OnDicomConfiguration(dicomnet::CLTDicomNet& net) {
    appcore::CSystemConfiguration& config = context_.app.Config();
    CConfigurationSheet sheet(QString::fromUtf8(appcore::GetResString(strings::id::kDicomConfiguration)),
                              &context_.view);
    // The pages get the live configuration object, and three of them the address of net as well,
    // so both have to last as long as the sheet.
    sheet.AddPage(new dicomdialogs::CDicomLocalConfig(config));
    sheet.AddPage(new dicomdialogs::CDicomMWLConfig(config, &net));
    sheet.AddPage(new dicomdialogs::CDicomImageStorageConfig(config, &net));
    sheet.AddPage(new dicomdialogs::CDicomPSCPConfig(config, &net));
    widgets::OpenDialogs().Add(&sheet);
    sheet.exec();
}

void CAdminHost::SetStorageFolder(const std::string& folder) {
    // The configuration comes first because PublishImageEnvironment() below reads the folder back
    // from it. The controller and the image server, which may not exist, are told separately.
    context_.app.Config().imageStoragePath = folder;
    scan_.Controller().SetStorageFolder(folder);
    if (CTessaroNet* server = scan_.ImageServer()) server->SetStorageFolder(folder);
    PublishImageEnvironment(context_.app.Config());
}

ado::CADODatabase* CAdminHost::OpenDatabase() { return context_.app.OpenDatabase(); }

// Before a restore replaces the database: the view's own connection goes
// too, so nothing of the program holds the old one.
void CAdminHost::ReleaseDatabase() {
    // The tables are closed before the connection they belong to; the application's own connection
    // goes last.
    context_.dataAccess.CloseTables();
    context_.dataAccess.Database().Close();
    context_.app.ReleaseDatabase();
}

appcore::CSystemConfiguration& CAdminHost::Config() { return context_.app.Config(); }

void CAdminHost::RestartAutoDelete() { context_.app.RestartAutoDeleteTimer(); }

void CAdminHost::UnloadStudy() { studies_.UnloadStudy(); }

std::vector<std::string> CAdminHost::ExamTypes() const { return app::ExamTypes(); }

// With a server the engine, host, port, database and credentials are filled and no file is set;
// otherwise only the file is, resolved against the data folder, and the engine keeps its default.
backup::DatabaseLocation CAdminHost::BackupDatabaseLocation() const {
    const datasource::CDataSource& source = context_.app.DataSource();
    backup::DatabaseLocation location;
    if (source.UsesServer()) {
        location.engine = backup::DatabaseLocation::Engine::PostgreSQL;
        location.host = source.server;
        location.port = source.port;
        location.database = source.database;
        location.login = source.login;
        location.password = source.password;
    } else {
        location.file = source.DatabaseFile(context_.app.DataFolder());
    }
    return location;
}

std::filesystem::path CAdminHost::LogFolder() const { return platform::LogFolder(); }

// Export, print and derived copies read the institution from the image
// environment: it follows a facility save at once, not at the next start.
void CAdminHost::FacilityChanged() { PublishImageEnvironment(context_.app.Config()); }

// Builds a whole new environment and installs it in one call, so a setting left out here would
// fall back to its default instead of keeping the value published before.
void PublishImageEnvironment(const appcore::CSystemConfiguration& config) {
    imageobject::ImageEnvironment environment;
    environment.imageStoragePath = config.imageStoragePath;
    environment.spoolerFolder = config.spoolerFolder;
    environment.printOffsetX = config.printOffsetX;
    environment.printOffsetY = config.printOffsetY;
    environment.facilityName = config.facilityName;
    // Filled by position: the order must follow the members of the settings type, and two swapped
    // texts would compile unnoticed.
    environment.fileSettings = {config.uidRoot,         config.facilityName,       config.facilityAddress,
                                config.localAE,         config.imageStoragePath,   config.defaultStoragePath,
                                config.spoolerFolder};
    // The text is looked up at each call, not when the environment is published.
    environment.text = [](int id) { return std::string(appcore::GetResString(id)); };
    environment.log = &appcore::AppLogger();
    imageobject::SetImageEnvironment(std::move(environment));
}

}  // namespace app
