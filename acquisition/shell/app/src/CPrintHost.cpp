/*
 * Owns the print dialog of the view and supplies it with images picked from the screen.
 * OnDicomPrint builds the dialog on first use and later only shows it again. The dialog calls back
 * through a small adapter into PickImageAt, which turns a screen position into a finished print
 * copy. A change of layout is passed on once the dialog exists, and RefusedWhileOpen lets a caller
 * stop while it is up.
 */
#include "acq/app/CPrintHost.h"

#include "acq/app/CViewCells.h"
#include "acq/app/ViewContext.h"

#include "acq/appcore/AppLog.h"
#include "acq/dicomdialogs/CDicomPrintDlg.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/imageobject/CAImage.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/MessageBox.h"

#include <QApplication>

namespace app {

class CPrintHost::Picker final : public dicomdialogs::IPrintPickHost {
public:
    explicit Picker(CPrintHost& host) : host_(host) {}
    std::shared_ptr<const dicomdialogs::PrintImage> PickImageAt(const QPoint& globalPosition) override {
        return host_.PickImageAt(globalPosition);
    }

private:
    CPrintHost& host_;
};

CPrintHost::CPrintHost(ViewContext& context, CViewCells& cells)
    : context_(context), cells_(cells), picker_(std::make_unique<Picker>(*this)) {}

// The dialog goes before the picker it calls.
CPrintHost::~CPrintHost() { dialog_.reset(); }

void CPrintHost::Create() {
    // A second call returns at once, so one dialog serves the host until its destructor; hiding
    // the dialog does not discard it.
    if (dialog_ != nullptr) return;
    dialog_ = std::make_unique<dicomdialogs::CDicomPrintDlg>(context_.app.Config(), &context_.view);
    dialog_->setWindowFlag(Qt::Window);
    dialog_->SetPickHost(picker_.get());
}

void CPrintHost::OnDicomPrint() {
    Create();
    dialog_->LoadPrinters();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void CPrintHost::LayoutChanged(int cells) {
    if (dialog_ != nullptr) dialog_->SelectImagesPerFilm(cells);
}

bool CPrintHost::IsOpen() const { return dialog_ != nullptr && dialog_->isVisible(); }

// True tells the caller to give up its action; the operator has seen the message by then.
bool CPrintHost::RefusedWhileOpen() const {
    if (!IsOpen()) return false;
    widgets::MessageBox(strings::id::kPrintComposerOpen, platform::PromptButtons::Ok,
                        platform::PromptIcon::Exclamation);
    return true;
}

std::shared_ptr<const dicomdialogs::PrintImage> CPrintHost::PickImageAt(const QPoint& globalPosition) {
    imagebox::CImageBox* box = nullptr;
    // The widget under the point may be a child inside an image box, so the search climbs through
    // the parents until a box is found or the top is reached.
    for (QWidget* widget = QApplication::widgetAt(globalPosition); widget != nullptr && box == nullptr;
         widget = widget->parentWidget())
        box = dynamic_cast<imagebox::CImageBox*>(widget);
    imageobject::CAImage* image = box != nullptr ? box->GetImage() : nullptr;
    if (image == nullptr) return nullptr;
    // The first cell that shows the image writes its display state into it.
    for (int k = 0; k < CViewCells::kCells; ++k)
        if (cells_.Cell(k)->GetImage() == image) {
            cells_.Cell(k)->StoreDisplayState();
            break;
        }
    // The cell's display state must be in the image by now, because the export, the bitmap and the
    // inverted flag are all taken from the image after it.
    if (image->ExportBurnedIn() != 1) {
        appcore::Log("DICOM Print: the print copy of " + image->GetFileName() + " could not be written", true);
        return nullptr;
    }
    auto picked = std::make_shared<dicomdialogs::PrintImage>();
    picked->display = image->GetDisplayBitmap().copy();
    picked->printFile = image->GetExportPath().string();
    picked->inverted = image->IsInverted() != 0;
    picked->columns = image->GetColumns();
    picked->pixelSpacing = image->GetImagerPixelSpacing()[0];
    return picked;
}

}  // namespace app
