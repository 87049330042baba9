#include "PanelSnaps.h"

#include "ws/foundation/XML.h"
#include "ws/panels/GraphControl.h"

#include <QDialog>
#include <QFrame>

#include <cmath>

namespace ws::panelsnap {

namespace {

// An attenuation-like curve: a rise and a wash-out over 20 samples.
Polygon2D Curve(double peak, double delay, const char* label, const char* colour) {
    Polygon2D curve;
    for (int i = 0; i < 20; ++i) {
        const double t = i * 1.5;
        const double s = t > delay ? (t - delay) : 0;
        curve.Add({t, 40 + peak * s * std::exp(-s / 6.0) / 6.0});
    }
    auto doc = std::make_unique<XML>();
    doc->SetValue("Label", label);
    if (colour) doc->SetValue("Color", colour);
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
    graph->Embed(dialog.get());
    graph->AddCurve(Curve(120, 3, "Artery", nullptr), nullptr, 6);
    graph->AddCurve(Curve(60, 6, "Tissue", nullptr), nullptr, 3);
    return {dialog.get(), {dialog}};
}

}  // namespace

const std::vector<PanelSnap>& PanelSnaps() {
    static const std::vector<PanelSnap> snaps = {{"graph-curves", QSize(520, 360), GraphCurves}};
    return snaps;
}

}  // namespace ws::panelsnap
