/*
 * Stands in for the main view so that study list code can run against a real database and real
 * storage jobs. The fixture opens the database, creates the schema and installs the image factory
 * before it builds the host, which borrows the data access. Storage jobs are made on first
 * request, and showing the status list runs an event loop until they finish. Teardown drops the
 * host, then the global hooks that point into the fixture.
 */
#include "TestHost.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/imageobject/CAImage.h"
#include "platform/Registry.h"
#include "acq/records/CImageRecord.h"
#include "screenshots/Screenshot.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace studylist::test {

void StatusList::UpdateStatus(int code, const dicomnet::StorageStatusRecord&) {
    // Codes other than these four change neither count.
    if (code == dicomnet::kStatusStored)
        ++stored;
    else if (code == dicomnet::kStatusFailed || code == dicomnet::kStatusConnectFailed ||
             code == dicomnet::kStatusRejected)
        ++failed;
}

void StatusList::JobEnded(dicomnet::CLTDicomNet&) {
    ++jobsEnded;
}

TestHost::TestHost(dataaccess::CDataAccess& access, const std::string& connectionString,
                   const std::filesystem::path& folder)
    : access_(access), mark_(connectionString) {
    ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
    // The environment variable is set first so that the hive opens in the test's own folder.
    config_.Load(platform::registry::Registry::Open(platform::registry::Hive::LocalMachine), folder);
    // Set after Load, which could otherwise replace it.
    config_.localAE = "TESSARO";
}

TestHost::~TestHost() = default;

void TestHost::RemovePatient(records::CPatient* patient) {
    // Compares addresses, so another record with equal data stays, and a pointer not in the list
    // removes nothing.
    std::erase_if(patients, [&](const auto& p) { return p.get() == patient; });
}

dicomnet::CStorageJobs& TestHost::StorageJobs() {
    // The context keeps pointers to this host and its mark. jobs_ is the last member declared,
    // hence the first destroyed, while both still exist.
    if (!jobs_) {
        dicomnet::DicomNetContext context;
        context.settings = this;
        context.archive = &mark_;
        jobs_ = std::make_unique<dicomnet::CStorageJobs>(context);
        jobs_->SetTickInterval(std::chrono::milliseconds(100));
    }
    return *jobs_;
}

dicomfiles::IDicomImage* TestHost::DicomImage(records::CImageRecord& image) {
    auto* object = dynamic_cast<imageobject::CAImage*>(&image);
    // A plain CImageRecord, as the fixture makes by default, fails the cast and yields null.
    return object ? &views_.ImageView(*object) : nullptr;
}

void TestHost::AddStorageStatusItem(records::CImageRecord&, const std::string& aeTitle) {
    pendingEntries.push_back(aeTitle);
}

void TestHost::ShowStorageStatus() {
    ++statusShown;
    if (!jobs_)
        return;
    // The jobs are deleted once they have finished; a guard ends a test
    // whose peer never answers.
    QEventLoop loop;
    QTimer poll, guard;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (jobs_->RunningJobs() == 0)
            loop.quit();
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    guard.start(30000);
    // Returns the same way whether the jobs ended or the 30-second guard fired, so a test has to
    // check the counts in status.
    loop.exec();
}

std::filesystem::path TestHost::RenderForExport(records::CImageRecord& image) {
    return render ? render(image) : std::filesystem::path();
}

bool TestHost::SupportsStorageCommitment(const std::string& aeTitle) const {
    return config_.GetStorageCommitment(aeTitle) != 0;
}

void ViewTest::SetUp() {
    screenshots::EnsureApplication();
    platform::SetCurrentPrompt(&prompt_);
    db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
    access_ = std::make_unique<dataaccess::CDataAccess>(db_->ConnectionString());
    // A failure here leaves SetUp at once with host_ still null; TearDown runs all the same, and
    // resetting a null pointer is harmless.
    ASSERT_TRUE(access_->Open());
    acqdata::CreateSchema(*access_->Database().GetActiveConnection());
    std::filesystem::create_directory(storage_);
    // The lambda holds this fixture's address, so TearDown must clear it. MakeImage is virtual,
    // which lets a derived fixture supply image objects.
    records::SetImageFactory([this](const std::string& name) { return MakeImage(name); });
    host_ = std::make_unique<TestHost>(*access_, db_->ConnectionString(), root_.Path());
}

void ViewTest::TearDown() {
    host_.reset();
    records::SetImageFactory(nullptr);
    platform::SetCurrentPrompt(nullptr);
}

std::unique_ptr<records::CImageRecord> ViewTest::MakeImage(const std::string& name) {
    // An empty name keeps an empty path; joining it to storage_ would name the folder itself.
    return std::make_unique<records::CImageRecord>(name, name.empty() ? std::filesystem::path() : storage_ / name);
}

}  // namespace studylist::test
