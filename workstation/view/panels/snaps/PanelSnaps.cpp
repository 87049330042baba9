/*
 * Builds ready-filled panels to be captured as pictures: a DICOM tag table and a plot of two
 * curves. A table pairs each name with a size and a function that builds the scene when called,
 * and callers list the table or look up one name. Each scene hands back its top widget together
 * with a shared pointer that keeps alive what the widget depends on.
 */
#include "PanelSnaps.h"

#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/dicomdata/VR.h"
#include "ws/foundation/XML.h"
#include "ws/panels/DICOMInfo.h"
#include "ws/panels/GraphControl.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ws::panelsnap {
namespace {

VR* Element(std::uint16_t g, std::uint16_t e, std::uint16_t vrCode, const void* bytes, std::uint32_t n) {
    auto* v = new VR(g, e, 0, false);
    if (n) {
        // One byte more than n is allocated for a closing zero, which the length given to SetData
        // leaves out. With n == 0 no data is set at all.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(n + 1));
        std::memcpy(copy, bytes, n);
        copy[n] = 0;
        v->SetData(copy, n, 1);
    }
    v->vr = vrCode;
    return v;
}
VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vrCode, const char* text) {
    return Element(g, e, vrCode, text, static_cast<std::uint32_t>(std::strlen(text)));
}
// The address of the parameter is good enough here, since Element copies the two bytes before it
// returns.
VR* Short(std::uint16_t g, std::uint16_t e, std::uint16_t value) { return Element(g, e, vr::US, &value, 2); }

// The header of one slice of a CT study, as a scanner writes it.
struct TagsScene {
    // Members are destroyed in reverse order: the dialog goes first, then the dictionary it was
    // given by raw pointer, and last the folder, which deletes the file with it.
    QTemporaryDir folder;
    std::unique_ptr<RTC> dictionary;
    std::unique_ptr<DICOMInfo> dialog;

    TagsScene() {
        const QString path = folder.filePath(QStringLiteral("CT000017.dcm"));
        DICOMDataObject set;
        set.Push(Text(0x0008, 0x0016, vr::UI, "1.2.840.10008.5.1.4.1.1.2"));
        set.Push(Text(0x0008, 0x0018, vr::UI, "1.2.826.0.1.3680043.9.7.2.17"));
        set.Push(Text(0x0008, 0x0020, vr::DA, "20240506"));
        set.Push(Text(0x0008, 0x0060, vr::CS, "CT"));
        set.Push(Text(0x0008, 0x0070, vr::LO, "NORVIK MEDICAL "));
        set.Push(Text(0x0008, 0x1030, vr::LO, "ABDOMEN ROUTINE W/CONTRAST "));
        set.Push(Text(0x0010, 0x0010, vr::PN, "Doe^Rex "));
        set.Push(Text(0x0010, 0x0020, vr::LO, "P1"));
        set.Push(Text(0x0010, 0x0040, vr::CS, "M "));
        set.Push(Text(0x0018, 0x0050, vr::DS, "2.5 "));
        set.Push(Text(0x0018, 0x0060, vr::DS, "120 "));
        set.Push(Text(0x0020, 0x000D, vr::UI, "1.2.826.0.1.3680043.9.7"));
        set.Push(Text(0x0020, 0x000E, vr::UI, "1.2.826.0.1.3680043.9.7.2"));
        set.Push(Text(0x0020, 0x0013, vr::IS, "17"));
        // Each doubled backslash is one in the data, where it separates the three coordinates.
        set.Push(Text(0x0020, 0x0032, vr::DS, "-250\\-250\\-42.5 "));
        set.Push(Short(0x0028, 0x0002, 1));
        set.Push(Text(0x0028, 0x0004, vr::CS, "MONOCHROME2 "));
        set.Push(Short(0x0028, 0x0010, 2));
        set.Push(Short(0x0028, 0x0011, 2));
        set.Push(Short(0x0028, 0x0100, 16));
        set.Push(Short(0x0028, 0x0101, 12));
        set.Push(Short(0x0028, 0x0102, 11));
        set.Push(Short(0x0028, 0x0103, 0));
        set.Push(Text(0x0028, 0x1052, vr::DS, "-1024 "));
        set.Push(Text(0x0028, 0x1053, vr::DS, "1 "));
        // Four 16-bit samples match the 2 rows by 2 columns above; with slope 1 and intercept
        // -1024, 1000 stands for -24 and 1200 for 176.
        const std::uint16_t pixels[4] = {1000, 1040, 1080, 1200};
        set.Push(Element(0x7FE0, 0x0010, vr::OW, pixels, sizeof pixels));
        DICOMCoder coder;
        coder.WriteFile(path.toUtf8().constData(), kFilePart10Explicit, &set, false);
        // The build's dictionary, beside the programs.
        const QString dictionaryPath = QDir(QCoreApplication::applicationDirPath()).filePath(kDictionaryFileName);
        dictionary = std::make_unique<RTC>(true, dictionaryPath.toUtf8().constData());
        dialog = std::make_unique<DICOMInfo>(nullptr, dictionary.get());
        // The file has to be written by now, as the dialog reads it back from the path.
        dialog->ShowFile(path.toUtf8().constData());
        dialog->show();
    }
};

// An attenuation-like curve: a rise and a wash-out over 20 samples.
Polygon2D Curve(double peak, double delay, const char* label) {
    Polygon2D curve;
    for (int i = 0; i < 20; ++i) {
        const double t = i * 1.5;
        const double s = t > delay ? (t - delay) : 0;
        // The curve stays at 40 until delay, then peaks 6 time units later at 40 + peak / e: for
        // peak 120 and delay 3, about 84 at t = 9.
        curve.Add({t, 40 + peak * s * std::exp(-s / 6.0) / 6.0});
    }
    auto doc = std::make_unique<XML>();
    doc->SetValue("Label", label);
    curve.AttachDocument(std::move(doc));
    return curve;
}

SnapScene GraphCurves() {
    auto dialog = std::make_shared<QDialog>();
    dialog->setWindowTitle(QStringLiteral("Curves"));
    dialog->resize(520, 360);
    auto* placeholder = new QFrame(dialog.get());
    placeholder->setObjectName(QString::fromLatin1(GraphControl::kPlaceholderName));
    placeholder->setGeometry(10, 10, 500, 340);
    auto* graph = new GraphControl;
    // Embed finds the placeholder by its object name among the dialog's widgets, so it must exist
    // and be named before this call.
    graph->Embed(dialog.get());
    // Added first because the markers follow the first curve; without a companion, every point
    // gets the error value 6.
    graph->AddCurve(Curve(120, 3, "Artery"), nullptr, 6);
    graph->AddCurve(Curve(60, 6, "Tissue"), nullptr, 3);
    return {dialog.get(), {dialog}};
}

}  // namespace

const std::vector<PanelSnap>& PanelSnaps() {
    // Built once on the first call and kept until exit, so the pointers FindSnap returns stay
    // valid.
    static const std::vector<PanelSnap> snaps = {
        {"dicom-tags", QSize(640, 420),
         [] {
             auto scene = std::make_shared<TagsScene>();
             return SnapScene{scene->dialog.get(), {scene}};
         }},
        {"graph-curves", QSize(520, 360), GraphCurves},
    };
    return snaps;
}

// The match is exact, and an unknown name gives null.
const PanelSnap* FindSnap(std::string_view name) {
    for (const PanelSnap& snap : PanelSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::panelsnap
