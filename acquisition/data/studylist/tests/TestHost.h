#pragma once
// The main view as the study lists see it, for the tests: the loaded
// patients over a real database, settings in a private machine hive, real
// storage jobs (image objects sent through their DICOM views, archived
// marks written by CArchiveMark), and the view's dialogs answered from
// members.

#include "acq/appcore/CSystemConfiguration.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/records/CPatient.h"
#include "acq/studylist/CArchiveMark.h"
#include "acq/studylist/IStudyListHost.h"
#include "platform/Prompt.h"
#include "testing/TestDatabase.h"
#include "testing/TempFolder.h"

#include <QObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace studylist::test {

// The storage status list: counts what the jobs report.
class StatusList : public QObject, public dicomnet::IStorageStatus {
public:
    void UpdateStatus(int code, const dicomnet::StorageStatusRecord& record) override;
    void JobEnded(dicomnet::CLTDicomNet& job) override;

    int stored = 0;
    int failed = 0;
    int jobsEnded = 0;
};

class TestHost : public IStudyListHost, private dicomnet::IDicomNetSettings {
public:
    // Settings in `folder`/"machine"; the archived marks on `connectionString`.
    TestHost(dataaccess::CDataAccess& access, const std::string& connectionString, const std::filesystem::path& folder);
    ~TestHost() override;

    dataaccess::PatientList& LoadedPatients() override { return patients; }
    dataaccess::CDataAccess& DataAccess() override { return access_; }
    const records::CPatient* ViewedPatient() const override { return viewed; }
    void RemovePatient(records::CPatient* patient) override;
    void RemoveFromStorageStatus(const records::CStudy&) override { ++storageRemovals; }
    bool RecordChangePermitted() const override { return true; }
    bool DicomStorageInUse() const override { return true; }

    appcore::CSystemConfiguration& Config() override { return config_; }
    dicomnet::CStorageJobs& StorageJobs() override;
    dicomfiles::IDicomImage* DicomImage(records::CImageRecord& image) override;
    QObject* StorageStatusWindow() override { return &status; }
    void AddStorageStatusItem(records::CImageRecord&, const std::string& aeTitle) override;
    // Runs the jobs to their end, as the modal status list would.
    void ShowStorageStatus() override;
    void PrepareForArchive(records::CImageRecord&) override { ++prepared; }
    std::filesystem::path RenderForExport(records::CImageRecord& image) override;
    std::optional<std::filesystem::path> CdStagingFolder() const override { return cdStaging; }
    std::filesystem::path ViewerFolder() const override { return viewerFolder; }
    std::optional<std::filesystem::path> ChooseExportFolder() override { return exportFolder; }

    dataaccess::PatientList patients;
    const records::CPatient* viewed = nullptr;
    int storageRemovals = 0;
    std::vector<std::string> pendingEntries;  // the node of each "Pending" entry
    int statusShown = 0;
    int prepared = 0;
    StatusList status;
    std::function<std::filesystem::path(records::CImageRecord&)> render;
    std::optional<std::filesystem::path> cdStaging;
    std::filesystem::path viewerFolder;
    std::optional<std::filesystem::path> exportFolder;

private:
    // The DICOM settings the jobs read, from the program's settings.
    std::string LocalAE() const override { return config_.localAE; }
    unsigned LocalPort() const override { return 0; }
    unsigned ConnectionTimeout() const override { return 10; }
    bool UsePresentationFile() const override { return config_.usePresentationFile != 0; }
    bool SupportsStorageCommitment(const std::string& aeTitle) const override;
    std::vector<dicomnet::StorageNode> StorageNodes() const override { return {}; }
    std::filesystem::path SpoolerFolder() const override { return config_.spoolerFolder; }
    std::string UidRoot() const override { return "2.25"; }

    dataaccess::CDataAccess& access_;
    appcore::CSystemConfiguration config_;
    CArchiveMark mark_;
    imageobject::DicomModelViews views_;
    std::unique_ptr<dicomnet::CStorageJobs> jobs_;
};

// A database of each engine with an image storage folder, the view over
// them, and the operator's answers from an answering prompt.
class ViewTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override;
    void TearDown() override;
    // How the data layer makes an image for a stored file name: a plain
    // record in the storage folder unless a test wants image objects.
    virtual std::unique_ptr<records::CImageRecord> MakeImage(const std::string& name);

    platform::AnsweringPrompt prompt_;
    std::unique_ptr<testing_db::TestDatabase> db_;
    std::unique_ptr<dataaccess::CDataAccess> access_;
    testing_support::TempFolder source_{"listsource"};
    testing_support::TempFolder root_{"liststorage"};
    std::filesystem::path storage_ = root_ / "images";
    std::unique_ptr<TestHost> host_;
};

}  // namespace studylist::test
