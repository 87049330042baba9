#pragma once
// The view's print composer: "DICOM Print" made once at the view's first
// update, shown by DICOM Print and the thumbnail bar's Print to Film, told
// of every layout change, and the image cells it picks images from (each
// image's print copy written before it goes on a film).

#include <memory>

class QPoint;

namespace dicomdialogs {
class CDicomPrintDlg;
struct PrintImage;
}  // namespace dicomdialogs

namespace app {

class CViewCells;
struct ViewContext;

class CPrintHost final {
public:
    CPrintHost(ViewContext& context, CViewCells& cells);
    ~CPrintHost();

    void Create();
    // DICOM Print (32853): the printers are loaded again and the dialog shown.
    void OnDicomPrint();
    void LayoutChanged(int cells);
    // While it is shown the worklist commands refuse with 5196; true then.
    bool RefusedWhileOpen() const;
    bool IsOpen() const;
    dicomdialogs::CDicomPrintDlg* Dialog() const { return dialog_.get(); }

    // The image of the image cell under a screen point after "Add", with
    // its print copy written; null when no cell shows an image there.
    std::shared_ptr<const dicomdialogs::PrintImage> PickImageAt(const QPoint& globalPosition);

private:
    class Picker;
    ViewContext& context_;
    CViewCells& cells_;
    std::unique_ptr<Picker> picker_;
    std::unique_ptr<dicomdialogs::CDicomPrintDlg> dialog_;
};

}  // namespace app
