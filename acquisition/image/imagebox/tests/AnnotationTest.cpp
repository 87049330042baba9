// Annotations in a real cell: a DCMTK-written 12-bit CR loaded into a
// CAImage, shown in an 800 × 600 box, annotated with the mouse through the
// box, saved into its ".pre" on showing another image and read back by a
// fresh CAImage; figures that stay on their image pixels through zoom and
// turns.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cmath>

#include "image_files/ImageFixtures.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/interaction/CAnnUIMeasurement.h"
#include "acq/models/AnnModels.h"
#include "qt_support/QtTestSupport.h"
#include "testing/TempFolder.h"

namespace imagebox {
namespace {

using annotation::CAnnObj;
using annotation::CAnnUI;
using annotation::CAnnUIMeasurement;
using imageobject::CAImage;

class Annotations : public ::testing::Test {
protected:
    void SetUp() override {
        testing_qt::EnsureApplication<QApplication>();
        imageobject::test::UseFolders(folder / "images", folder / "spool");
    }

    // A 12-bit CR of columns × rows written by DCMTK, loaded.
    std::unique_ptr<CAImage> Loaded(const std::string& name, std::uint16_t columns, std::uint16_t rows,
                                    const std::string& sopUid = "1.2.826.0.1.3680043.10.543.7.1") {
        imageobject::test::ImageSpec spec;
        spec.columns = columns;
        spec.rows = rows;
        spec.sopUid = sopUid;
        spec.windowCentre = 2048;
        spec.windowWidth = 4096;
        spec.pixels = imageobject::test::Hills(columns, rows);
        if (!std::filesystem::exists(folder / "images" / name)) {
            EXPECT_TRUE(imageobject::test::WriteCrImage(folder / "images" / name, spec));
        }
        auto image = std::make_unique<CAImage>(name);
        image->Load();
        EXPECT_EQ(image->GetStatus(), imageobject::kStatusReady);
        return image;
    }

    std::unique_ptr<CImageBox> Shown(CAImage& image) {
        auto box = std::make_unique<CImageBox>();
        box->Create(nullptr, 0);
        box->resize(800, 600);
        box->show();
        box->SetImage(&image);
        EXPECT_TRUE(box->Select());
        return box;
    }

    static void Move(QWidget& w, QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
    }
    static void Click(QWidget& w, QPoint p) {
        Move(w, p);
        QTest::mousePress(&w, Qt::LeftButton, {}, p);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, p);
    }
    static void Drag(QWidget& w, QPoint from, QPoint to) {
        Move(w, from);
        QTest::mousePress(&w, Qt::LeftButton, {}, from);
        QTest::mouseMove(&w, to);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, to);
    }

    // A point of a measurement in box pixels.
    static QPoint OnBox(const CImageBox& box, POINT display) {
        return {display.x + box.GetOrigin().x, display.y + box.GetOrigin().y};
    }

    static std::vector<POINT> Points(const CAnnObj& model) {
        const auto p = model.ImagePoints();
        return {p.begin(), p.end()};
    }

    // The text of a marker or a free text model.
    static std::string TextOf(const CAnnObj& model) {
        if (const auto* marker = dynamic_cast<const annotation::CAnnMarker*>(&model)) return marker->m_strText;
        if (const auto* text = dynamic_cast<const annotation::CAnnText*>(&model)) return text->m_strText;
        return {};
    }

    // The measured values of a model, for comparing two of them.
    static std::vector<float> Values(const CAnnObj& model) {
        using namespace annotation;
        if (const auto* m = dynamic_cast<const CAnnCobb*>(&model)) return {m->m_fAngle};
        if (const auto* m = dynamic_cast<const CAnnVHS*>(&model)) return {m->m_fScore, m->m_fAxisAngle};
        if (const auto* m = dynamic_cast<const CAnnAngle*>(&model)) return {m->m_fAngle};
        if (const auto* m = dynamic_cast<const CAnnLineMsr*>(&model)) return {m->m_fLength};
        return {};
    }

    testing_support::TempFolder folder{"annotations"};
};

// Every annotation tool places its kind in the shown image's list; markers
// and texts where the click is, measurements in their default layout.
TEST_F(Annotations, EveryAnnotationToolPlacesItsAnnotation) {
    auto image = Loaded("image.dcm", 1200, 900);
    auto box = Shown(*image);
    const struct {
        int tool;
        int kind;
    } tools[] = {{kToolLeftMarker, annotation::kAnnMarker}, {kToolRightMarker, annotation::kAnnMarker},
                 {kToolFreeText, annotation::kAnnText},     {kToolLineMeasurement, annotation::kAnnLineMsr},
                 {kToolAngle, annotation::kAnnAngle},       {kToolCobb, annotation::kAnnCobb},
                 {kToolNorberg, annotation::kAnnNorberg},   {kToolVHS, annotation::kAnnVHS},
                 {kToolTPLO, annotation::kAnnTPLO},         {kToolTTA, annotation::kAnnTTA}};
    const auto& list = image->CurrentAttributes.Annotations;
    int placed = 0;
    for (const auto& t : tools) {
        SCOPED_TRACE(t.tool);
        box->SetActiveTool(t.tool);
        EXPECT_TRUE(box->IsAnnotationMode());
        if (t.kind == annotation::kAnnMarker || t.kind == annotation::kAnnText) {
            Click(*box, QPoint(60, 40 + 60 * placed));
            if (t.kind == annotation::kAnnText) QTest::keyClick(box->TextEdit(), Qt::Key_Return);
        }
        ++placed;
        ASSERT_EQ(list.size(), static_cast<std::size_t>(placed));
        EXPECT_EQ(list.back()->m_nType, t.kind);
        ASSERT_EQ(box->Annotations().Objects().size(), list.size());
        EXPECT_EQ(&box->Annotations().Objects().back()->Model(), list.back().get());
    }
    EXPECT_TRUE(box->IsModified());
    // The marker sits where it was clicked: its top-left corner at the click, in image pixels.
    const annotation::Rect& left = list[0]->m_rcBounds;
    const POINT clicked = box->DisplayToImage({60 - box->GetOrigin().x, 40 - box->GetOrigin().y});
    EXPECT_NEAR(left.x, clicked.x, 2);
    EXPECT_NEAR(left.y, clicked.y, 2);
    testing_qt::SaveScreenshot(box->grab().toImage(), "imagebox_every_annotation");
}

// The Cobb angle in a 300 × 300 displayed area, moved by the mouse through
// the box: a handle drag measures again, a whole-figure drag keeps the
// value, a click on a handle changes nothing.
TEST_F(Annotations, ACobbAngleInTheCellIsMeasuredAsItIsDragged) {
    auto image = Loaded("image.dcm", 300, 300);
    auto box = Shown(*image);
    ASSERT_EQ(box->GetDisplayedSize(), QSize(300, 300));
    box->SetActiveTool(kToolCobb);
    ASSERT_EQ(box->Annotations().Objects().size(), 1u);
    auto& cobb = static_cast<CAnnUIMeasurement&>(*box->Annotations().Objects()[0]);
    EXPECT_EQ(cobb.m_ptDisplay, (std::vector<POINT>{{100, 100}, {200, 100}, {100, 150}, {200, 125}}));
    auto& model = static_cast<annotation::CAnnCobb&>(cobb.Model());
    EXPECT_NEAR(model.m_fAngle, std::atan2(25.0, 100.0) * 180.0 / M_PI, 0.01);

    const std::vector<POINT> before = Points(model);
    const float angle = model.m_fAngle;
    const QPoint handle = OnBox(*box, cobb.m_ptDisplay[3]);
    Click(*box, handle);
    EXPECT_EQ(Points(model), before);
    EXPECT_EQ(model.m_fAngle, angle);

    // The whole figure: pressed on the first line between its handles.
    const QPoint onLine = OnBox(*box, {150, 100});
    Drag(*box, onLine, onLine + QPoint(20, 30));
    std::vector<POINT> moved = before;
    for (POINT& p : moved) p = {p.x + 20, p.y + 30};
    EXPECT_EQ(Points(model), moved);
    EXPECT_FLOAT_EQ(model.m_fAngle, angle);

    // The last handle 50 pixels up: the second line now climbs 75 in 100.
    const QPoint last = OnBox(*box, cobb.m_ptDisplay[3]);
    Drag(*box, last, last - QPoint(0, 50));
    EXPECT_EQ(Points(model)[3], (POINT{moved[3].x, moved[3].y - 50}));
    EXPECT_NEAR(model.m_fAngle, std::atan2(75.0, 100.0) * 180.0 / M_PI, 0.01);
    EXPECT_NE(Points(model), moved);
}

// A marker, a typed text, a Cobb and a VHS go into the ".pre" when the cell
// shows another image; a fresh CAImage of the same files rebuilds them. The
// file keeps graphic objects and text objects in two sequences, so the
// measurements come back first, each group in its own order.
TEST_F(Annotations, AnnotationsGoIntoThePresentationStateAndComeBack) {
    auto image = Loaded("image.dcm", 1000, 800);
    auto other = Loaded("other.dcm", 600, 400, "1.2.826.0.1.3680043.10.543.7.2");
    auto box = Shown(*image);
    box->SetActiveTool(kToolLeftMarker);
    Click(*box, {200, 200});
    box->SetActiveTool(kToolFreeText);
    Click(*box, {300, 400});
    ASSERT_TRUE(box->TextEdit()->isVisible());
    box->TextEdit()->selectAll();
    QTest::keyClicks(box->TextEdit(), "hip");
    QTest::keyClick(box->TextEdit(), Qt::Key_Return);
    box->SetActiveTool(kToolCobb);
    box->SetActiveTool(kToolVHS);
    std::vector<std::unique_ptr<CAnnObj>> shown;
    for (const auto& model : image->CurrentAttributes.Annotations) shown.push_back(model->Clone());
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(TextOf(*shown[1]), "hip");

    box->ClearImage(true, true);
    box->SetImage(other.get());
    const auto pre = folder / "images" / "image.pre";
    ASSERT_TRUE(std::filesystem::exists(pre));

    auto fresh = Loaded("image.dcm", 1000, 800);
    const auto& read = fresh->CurrentAttributes.Annotations;
    ASSERT_EQ(read.size(), 4u);
    const int order[] = {2, 3, 0, 1};  // Cobb, VHS, then LEFT and "hip"
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        const CAnnObj& want = *shown[order[i]];
        EXPECT_EQ(read[i]->m_nType, want.m_nType);
        EXPECT_EQ(Points(*read[i]), Points(want));
        EXPECT_EQ(TextOf(*read[i]), TextOf(want));
        const auto values = Values(*read[i]), wanted = Values(want);
        ASSERT_EQ(values.size(), wanted.size());
        for (std::size_t v = 0; v < values.size(); ++v) EXPECT_NEAR(values[v], wanted[v], 1e-4);
        if (want.m_nType <= annotation::kAnnText) {
            EXPECT_EQ(read[i]->m_rcBounds, want.m_rcBounds);
        }
    }
    // The same annotations shown again in the cell.
    box->ClearImage(false, true);
    box->SetImage(fresh.get());
    EXPECT_EQ(box->Annotations().Objects().size(), 4u);

    // What DCMTK reads in the file.
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QString::fromStdString(pre.string())});
    ASSERT_TRUE(dump.waitForFinished(30000));
    const QString text = QString::fromUtf8(dump.readAllStandardOutput());
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(0070,0006) ST [LEFT]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(0070,0006) ST [hip]")));
    EXPECT_TRUE(text.contains(QStringLiteral("(0070,0021) US 16"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(0070,0021) US 4")));
}

// After a zoom and a quarter turn every figure still covers the same image
// pixels: its screen points map back to its model's points.
TEST_F(Annotations, FiguresStayOnTheirPixelsThroughZoomAndTurn) {
    auto image = Loaded("image.dcm", 1000, 800);
    auto box = Shown(*image);
    box->SetActiveTool(kToolRightMarker);
    Click(*box, {250, 250});
    for (int tool : {kToolLineMeasurement, kToolCobb, kToolVHS, kToolTPLO}) box->SetActiveTool(tool);
    box->SetActiveTool(kToolNone);
    std::vector<std::vector<POINT>> stored;
    for (const auto& model : image->CurrentAttributes.Annotations) stored.push_back(Points(*model));

    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto& objects = box->Annotations().Objects();
        ASSERT_EQ(objects.size(), 5u);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const CAnnUI& object = *objects[i];
            EXPECT_EQ(Points(object.Model()), stored[i]) << "model " << i;
            if (object.m_nModelType == annotation::kAnnMarker) {
                const annotation::Rect& b = object.Model().m_rcBounds;
                const POINT centre = box->DisplayToImage({object.m_rc.x + object.m_rc.width / 2,
                                                          object.m_rc.y + object.m_rc.height / 2});
                // One screen pixel covers up to 1 / zoom image pixels.
                const double slack = 1.0 / box->GetZoom() + 1;
                EXPECT_NEAR(centre.x, b.x + b.width / 2, slack);
                EXPECT_NEAR(centre.y, b.y + b.height / 2, slack);
                continue;
            }
            const auto& display = static_cast<const CAnnUIMeasurement&>(object).m_ptDisplay;
            for (std::size_t k = 0; k < display.size() && k < stored[i].size(); ++k) {
                const POINT back = box->DisplayToImage(display[k]);
                EXPECT_NEAR(back.x, stored[i][k].x, 1.0 / box->GetZoom() + 1) << i << "/" << k;
                EXPECT_NEAR(back.y, stored[i][k].y, 1.0 / box->GetZoom() + 1) << i << "/" << k;
            }
        }
    };
    check("fitted");
    box->SetActiveTool(kToolFullResolution);
    check("full resolution");
    box->SetActiveTool(kToolFit);
    box->SetActiveTool(kToolRotateClockwise);
    check("turned clockwise");
    box->SetActiveTool(kToolFlipHorizontal);
    check("turned and flipped");
}

// Leaving the marker tool while the marker still follows the mouse removes
// it and its model; Escape in the editor keeps the text until the next press.
TEST_F(Annotations, APendingMarkerGoesWithItsToolAndEscapeKeepsTheTypedText) {
    auto image = Loaded("image.dcm", 1000, 800);
    auto box = Shown(*image);
    box->SetActiveTool(kToolLeftMarker);
    Move(*box, {200, 200});
    ASSERT_EQ(image->CurrentAttributes.Annotations.size(), 1u);
    box->SetActiveTool(kToolCobb);
    ASSERT_EQ(image->CurrentAttributes.Annotations.size(), 1u);
    EXPECT_EQ(image->CurrentAttributes.Annotations[0]->m_nType, annotation::kAnnCobb);
    EXPECT_EQ(box->Annotations().Objects().size(), 1u);

    box->SetActiveTool(kToolFreeText);
    Click(*box, {300, 300});
    ASSERT_TRUE(box->TextEdit()->isVisible());
    box->TextEdit()->selectAll();
    QTest::keyClicks(box->TextEdit(), "stifle");
    QTest::keyClick(box->TextEdit(), Qt::Key_Escape);
    EXPECT_FALSE(box->TextEdit()->isVisible());
    QTest::mousePress(box.get(), Qt::LeftButton, {}, QPoint(700, 550));
    QTest::mouseRelease(box.get(), Qt::LeftButton, {}, QPoint(700, 550));
    ASSERT_EQ(image->CurrentAttributes.Annotations.size(), 2u);
    EXPECT_EQ(TextOf(*image->CurrentAttributes.Annotations[1]), "stifle");
}

}  // namespace
}  // namespace imagebox
