// The application with its real study documents: files open in tabs of the
// main frame, a second file of an open study joins it, a file that is no
// DICOM file is reported once by File Open and never from the command line.
#include "AppTestSupport.h"

#include "dicom_files/DicomFixtures.h"
#include "screenshots/Screenshot.h"
#include "ws/app/CDCMApp.h"
#include "ws/app/StudyDocuments.h"
#include "ws/display/DCMView.h"
#include "ws/doc/DCMDoc.h"
#include "ws/frame/CMDITabs.h"
#include "ws/frame/CMainFrame.h"
#include "ws/frame/MonitorLayout.h"
#include "ws/frame/MultiControlBar.h"
#include "ws/toolbar/IEToolBar.h"
#include <gtest/gtest.h>

#include <fstream>

using namespace ws;
using namespace ws::test;
using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

class StudyDocumentsTest : public ::testing::Test {
protected:
    StudyDocumentsTest() : hives_(folder_) {
        screenshots::EnsureApplication();
        system_.defaultData = (folder_ / "root").string();
        system_.userData = (folder_ / "user").string();
        PrivateHives::Machine().SetString(kKestrumKey, kDictionaryFileValue, WS_DICTIONARY);
        PrivateHives::Machine().SetString(kKestrumKey, kListenerBindValue, "127.0.0.1");
        app_ = std::make_unique<CDCMApp>(&system_);
        app_->SetLogFolder((folder_ / "logs").string());
        documents_ = std::make_unique<StudyDocuments>([this] { return app_->MainFrame(); });
        app_->SetDocumentTemplate(documents_.get());
        SavedRect().SetEmpty();
    }
    ~StudyDocumentsTest() override {
        documents_.reset();
        app_.reset();
        SavedRect().SetEmpty();
    }
    std::string Image(const std::string& study, int n) {
        const fs::path path = folder_ / ("IM" + study.substr(study.size() - 1) + std::to_string(n) + ".dcm");
        std::string error;
        EXPECT_TRUE(fixtures::WriteFromDump(path, fixtures::CtSliceDump(study, study + ".2", n), &error)) << error;
        return path.string();
    }
    CMDITabs& Strip() { return *app_->MainFrame()->ControlBars().tabs; }

    TempFolder folder_{"wsdocs"};
    PrivateHives hives_;
    TestSystem system_;
    std::unique_ptr<CDCMApp> app_;
    std::unique_ptr<StudyDocuments> documents_;
};

}  // namespace

TEST_F(StudyDocumentsTest, FilesOpenInTabsAndASecondFileOfAnOpenStudyJoinsIt) {
    ASSERT_TRUE(app_->InitInstance({(folder_ / "program" / "Kestrum").string()}));
    ASSERT_NE(app_->OpenDocumentFile(Image("1.2.826.0.1.3680043.9.1", 1)), nullptr)
        << (hives_.prompt.Asked().empty() ? "" : hives_.prompt.Asked()[0].text);
    EXPECT_EQ(documents_->DocumentCount(), 1);
    EXPECT_EQ(app_->OpenDocumentFile(Image("1.2.826.0.1.3680043.9.1", 2)), nullptr);
    EXPECT_EQ(documents_->DocumentCount(), 1);
    ASSERT_NE(documents_->ActiveDocument(), nullptr);
    EXPECT_EQ(documents_->ActiveDocument()->CountImages(-1), 2);
    ASSERT_NE(app_->OpenDocumentFile(Image("1.2.826.0.1.3680043.9.2", 1)), nullptr);
    EXPECT_EQ(documents_->DocumentCount(), 2);
    Strip().Update();
    EXPECT_EQ(Strip().count(), 2);
    EXPECT_EQ(MultiControlBar::OpenDocuments(), 2);
    // The first stays in front; the second waits minimised in its tab.
    EXPECT_EQ(documents_->ActiveDocument()->CountImages(-1), 2);
    EXPECT_TRUE(hives_.prompt.Asked().empty());
    app_->ExitInstance();
}

// The frame's tool bar works the active study's view: greyed with no study
// open, the window/level button switches the front view's tool, and the
// bar still answers once the documents are gone.
TEST_F(StudyDocumentsTest, TheFramesToolBarRunsInTheActiveStudysView) {
    ASSERT_TRUE(app_->InitInstance({(folder_ / "program" / "Kestrum").string()}));
    IEToolBar* bar = app_->MainFrame()->ControlBars().toolBar;
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(app_->OpenDocumentFile(Image("1.2.826.0.1.3680043.9.1", 1)), nullptr);
    CDCMView* view = documents_->ViewOf(*documents_->ActiveDocument());
    ASSERT_NE(view, nullptr);
    QAction* windowLevel = bar->CommandAction(32838);
    ASSERT_NE(windowLevel, nullptr);
    EXPECT_TRUE(windowLevel->isEnabled());
    windowLevel->trigger();
    EXPECT_EQ(view->CurrentTool(), view->Tool(32838));
    EXPECT_TRUE(windowLevel->isChecked());
    documents_.reset();
    windowLevel->trigger();  // no view behind it any more: nothing runs, nothing crashes
    app_->ExitInstance();
}

TEST_F(StudyDocumentsTest, ANonDicomFileIsReportedOnceByFileOpenAndNeverFromTheCommandLine) {
    const fs::path junk = folder_ / "notes.txt";
    std::ofstream(junk) << "not an image";
    ASSERT_TRUE(app_->InitInstance({(folder_ / "program" / "Kestrum").string(), junk.string()}));
    EXPECT_TRUE(hives_.prompt.Asked().empty());
    EXPECT_EQ(app_->OpenDocumentFile(junk.string()), nullptr);
    ASSERT_EQ(hives_.prompt.Asked().size(), 1u);
    EXPECT_EQ(hives_.prompt.Asked()[0].text, junk.string() + "\n- the file is not in DICOM format.");
    EXPECT_EQ(documents_->DocumentCount(), 0);
    app_->ExitInstance();
}
