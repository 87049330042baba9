#pragma once
// The main view in its frame over a controller the test drives, on a fresh
// database, logged in as an administrator; images written as small CR files
// in the storage folder.

#include "AppTestSupport.h"
#include "FakeController.h"
#include "Station.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CScanVetDlg.h"
#include "acq/app/CTessaroView.h"

#include "acq/dataaccess/CDataAccess.h"
#include "image_files/ImageFixtures.h"
#include "acq/imageobject/CAImage.h"

#include <QComboBox>
#include <QLineEdit>

#include <memory>
#include <vector>

namespace app::test {

namespace com = platform::com;
using imageobject::CAImage;

class ViewFixture : public AppDatabaseTest {
protected:
    void SetUp() override {
        AppDatabaseTest::SetUp();
        app.SetAppFolder(folder / "bin");
        app.Config().imageStoragePath = (folder / "storage").string() + "/";
        app.SetSession(true, true, 1, "anna");
        imageobject::test::UseFolders(folder / "storage", folder / "spool");
        com::SafeArray<com::Bstr> exams(2);
        exams.PutElement(0, com::Bstr("Dog_Thorax_LAT"));
        exams.PutElement(1, com::Bstr("Dog_Thorax_VD"));
        fake.examTypes = com::Variant(std::move(exams));
        ASSERT_TRUE(SetUpStationAccessCode(fake.accessCode));
        dataaccess::CDataAccess::SetDefaultConnectionString(app.DataSource().ConnectionString(app.DataFolder()));
        MakeView();
    }
    // The frame with its view, as the program makes them at start-up.
    void MakeView() {
        view = new CTessaroView(app);
        frame = std::make_unique<CMainFrame>(view);
        frame->resize(1000, 700);
        frame->show();
        view->InitialUpdate(*frame, &fake);
        view->SetFreeSpaceSource([this](const std::string&) { return freeBytes; });
        view->SetSettleAfterConnect(0);
    }
    // The program ends and starts again on the same station.
    void Restart() {
        frame.reset();
        MakeView();
    }
    void TearDown() override {
        frame.reset();
        images.clear();
        AppDatabaseTest::TearDown();
    }
    // `count` small CR images, shown as the view shows a loaded study.
    void ShowImages(int count) {
        for (int i = 0; i < count; ++i) {
            imageobject::test::ImageSpec spec;
            spec.sopUid = "1.2.826.0.1.3680043.10.543.9." + std::to_string(i);
            const std::string name = spec.sopUid + ".dcm";
            ASSERT_TRUE(imageobject::test::WriteCrImage(folder / "storage" / name, spec));
            images.push_back(std::make_unique<CAImage>(name));
            ASSERT_EQ(view->ShowImage(images.back().get(), true), 1);
        }
    }
    // Acquire for a new patient: the dialog filled and accepted, then NewScan's result.
    int ScanFor(const char* id, const char* name, const char* owner) {
        screenshots::WhenModal<CScanVetDlg>([this, id, name, owner](CScanVetDlg* d) {
            d->PatientIdEdit()->setText(id);
            d->PatientNameEdit()->setText(name);
            d->OwnerLastNameEdit()->setText(owner);
            d->AccessionEdit()->setText("A7");
            d->ExamCombo()->setCurrentIndex(0);
            d->accept();
            if (d->isVisible()) {
                ADD_FAILURE() << "refused: " << (prompt.Asked().empty() ? "" : prompt.Asked().back().text);
                d->reject();
            }
        });
        view->ScanDialog().SetNewPatient(true);
        view->ScanDialog().SetNewExam(true);
        return view->NewScan(0);
    }
    int CellOf(const CAImage* image) const {
        for (int k = 0; k < view->Rows() * view->Columns(); ++k)
            if (view->Cell(k)->GetImage() == image) return k;
        return -1;
    }

    FakeController fake;
    std::uint64_t freeBytes = std::uint64_t{4096} << 20;
    CTessaroView* view = nullptr;
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::unique_ptr<CAImage>> images;
};

}  // namespace app::test
