/*
 * Drives side markers and free texts through a real widget with synthetic mouse and key events,
 * then checks the object on screen against the model behind it. Events go from the box to its
 * manager, which moves, places, hits or edits the object; the in-place editor is one child widget
 * of the box that hands its text back to the object. The order of events matters: a move comes
 * before the press that depends on it, and a new object follows the mouse until a click settles
 * it. The last two tests call the editor and the text bitmap directly.
 */
#include "acq/interaction/CAnnUIMarker.h"
#include "acq/interaction/CAnnUIText.h"
#include "acq/interaction/CTextBitmap.h"
#include "acq/interaction/ToolCodes.h"

#include "TestBox.h"

#include <gtest/gtest.h>

using namespace annotation;

namespace {

class MarkerText : public ::testing::Test {
protected:
    // Widgets and font metrics need a QApplication, so it must exist before a test body builds
    // either.
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(MarkerText, AMarkerFollowsTheMouseUntilAClickPlacesIt) {
    test::TestBox box(400, 300, {20, 10}, 600, 500, 0.5);  // image rectangle (20, 10, 320, 260)
    auto* marker = static_cast<CAnnUIMarker*>(box.manager.CreateByTool(kToolLeftMarker));
    EXPECT_EQ(marker->GetState(), CAnnUI::kPlacing);
    EXPECT_EQ(marker->Text(), "LEFT");
    EXPECT_EQ(marker->m_pModel->m_bLeft, 1);
    test::Move(box, {100, 100});
    EXPECT_EQ(marker->m_nPreview, CAnnUITextBox::kPreviewShown);
    EXPECT_EQ(box.cursor().shape(), Qt::CrossCursor);
    test::Move(box, {350, 100});  // out of the image: the preview goes
    EXPECT_EQ(marker->m_nPreview, CAnnUITextBox::kPreviewHidden);
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
    test::Move(box, {300, 240});
    test::Press(box, {300, 240});  // near the image's corner: it may reach beyond the edge
    test::Release(box, {300, 240});
    EXPECT_EQ(marker->GetState(), CAnnUI::kPlaced);
    EXPECT_EQ(box.manager.m_pCurrent, nullptr);
    // m_rc counts from the image's top-left corner, not the box's: 300 - 20 = 280 and 240 - 10 =
    // 230.
    EXPECT_EQ(marker->m_rc.x, 280);
    EXPECT_EQ(marker->m_rc.y, 230);
    // The model keeps the text box in image pixels: centre unzoomed, size unzoomed.
    const Rect& bounds = marker->m_pModel->m_rcBounds;
    EXPECT_EQ(bounds.width, test::Nearest(marker->m_rc.width / 0.5));
    // Compare centres, since integer halving can shift the left edge. With a width of 51 the
    // centre is 280 + 25 = 305, or 610 in the image; the model's width is 102, so its x is 610 -
    // 51 = 559 and not 280 / 0.5 = 560.
    EXPECT_EQ(bounds.x + bounds.width / 2, test::Nearest((280 + marker->m_rc.width / 2) / 0.5));
}

TEST_F(MarkerText, LeavingTheToolDropsAMarkerStillFollowingTheMouse) {
    test::TestBox box(400, 300, {0, 0}, 400, 300, 1.0);
    AnnObjList list;
    // Handing over the empty list first ties it to the manager, so the markers created below show
    // up in it.
    box.manager.CreateFromAnnObjs(list);
    box.manager.CreateByTool(kToolRightMarker);
    test::Move(box, {50, 50});
    test::Press(box, {50, 50});
    box.manager.CreateByTool(kToolLeftMarker);
    // A marker is in the list from its creation, before any click places it. ASSERT, because the
    // list is indexed further down.
    ASSERT_EQ(list.size(), 2u);
    box.manager.EndPlacement();  // the second still follows the mouse
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(static_cast<CAnnMarker&>(*list[0]).m_strText, "RIGHT");
    EXPECT_EQ(box.manager.Objects().size(), 1u);
    box.manager.EndPlacement();  // the placed one stays
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(MarkerText, APlacedMarkerMovesOnlyInsideTheImage) {
    test::TestBox box(400, 300, {0, 0}, 300, 200, 1.0);
    auto* marker = static_cast<CAnnUIMarker*>(box.manager.CreateByTool(kToolRightMarker));
    test::Move(box, {100, 100});
    test::Press(box, {100, 100});
    test::Release(box, {100, 100});
    const int w = marker->m_rc.width, h = marker->m_rc.height;
    test::Move(box, {105, 105});  // over the marker: it is hit
    EXPECT_EQ(box.manager.m_pHit, marker);
    // The marker was placed at (100, 100) and is grabbed 5 pixels in; the grab offset is kept, so
    // a drag by (40, 20) puts its corner at (140, 120).
    test::Drag(box, {105, 105}, {145, 125});
    EXPECT_EQ(marker->m_rc.x, 140);
    EXPECT_EQ(marker->m_rc.y, 120);
    EXPECT_EQ(marker->m_pModel->m_rcBounds.x + marker->m_pModel->m_rcBounds.width / 2, 140 + w / 2);
    // Towards the right edge it stops at the last place inside.
    test::Move(box, {145, 125});
    test::Press(box, {145, 125});
    // This step is 300 - 140 - w - 1 pixels to the right, which takes x from 140 to exactly 300 -
    // w - 1. The next move would carry the marker past the edge and must leave it there.
    QTest::mouseMove(&box, {145 + 300 - 140 - w - 1, 125});
    QTest::mouseMove(&box, {395, 125});
    test::Release(box, {395, 125});
    EXPECT_EQ(marker->m_rc.x, 300 - w - 1);
    EXPECT_LE(marker->m_rc.x + w, 300);
    EXPECT_EQ(marker->m_rc.height, h);
}

TEST_F(MarkerText, AFreeTextIsEditedInPlace) {
    test::TestBox box(400, 300, {0, 0}, 400, 300, 1.0);
    auto* text = static_cast<CAnnUIText*>(box.manager.CreateByTool(kToolFreeText));
    test::Move(box, {60, 80});
    test::Press(box, {60, 80});
    EXPECT_EQ(text->GetState(), CAnnUI::kPlacing);
    // For a new free text the release, not the press, ends placing and opens the editor.
    test::Release(box, {60, 80});
    EXPECT_EQ(text->GetState(), CAnnUI::kSelected);
    CAnnEdit& edit = *box.TextEdit();
    ASSERT_TRUE(edit.isVisible());
    EXPECT_EQ(edit.text(), "Free Text");
    EXPECT_EQ(edit.geometry().topLeft(), QPoint(60, 80));
    // Taken before typing, because committing the text refits the model's box.
    const int placeholderWidth = text->m_pModel->m_rcBounds.width;
    QTest::keyClicks(&edit, "Left stifle, medial view");
    test::SaveScreenshot(box.grab().toImage(), "annotation-text-editor");
    // Selecting the whole text makes the "L" replace it instead of being appended.
    edit.selectAll();
    QTest::keyClicks(&edit, "L");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(text->Text(), "L");
    EXPECT_EQ(text->GetState(), CAnnUI::kPlaced);
    // The model's box now fits the typed text, not the placeholder.
    EXPECT_LT(text->m_pModel->m_rcBounds.width, placeholderWidth);
    EXPECT_EQ(text->m_pModel->m_rcBounds.width, text->m_rc.width);
}

TEST_F(MarkerText, EscapeHidesTheEditorAndTheNextPressTakesTheText) {
    test::TestBox box(400, 300, {0, 0}, 400, 300, 1.0);
    auto* text = static_cast<CAnnUIText*>(box.manager.CreateByTool(kToolFreeText));
    test::Move(box, {60, 80});
    test::Press(box, {60, 80});
    test::Release(box, {60, 80});
    CAnnEdit& edit = *box.TextEdit();
    // The result is "Stifle" and not "Free TextStifle" because the placeholder is replaced by the
    // first key typed.
    QTest::keyClicks(&edit, "Stifle");
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(text->Text(), "Free Text");
    EXPECT_EQ(text->GetState(), CAnnUI::kSelected);
    // Escape only hides the editor and keeps what was typed; this press away from the text commits
    // it, with no release needed.
    test::Press(box, {300, 250});
    EXPECT_EQ(text->Text(), "Stifle");
    EXPECT_EQ(text->GetState(), CAnnUI::kPlaced);
}

TEST_F(MarkerText, TheEditorEndsTheEditOfTheTextItWasOpenedFor) {
    test::TestBox box(400, 300, {0, 0}, 400, 300, 1.0);
    AnnObjList list;
    list.push_back(std::make_unique<CAnnText>(Rect{40, 40, 60, 14}, "first"));
    list.push_back(std::make_unique<CAnnText>(Rect{40, 200, 60, 14}, "second"));
    box.manager.CreateFromAnnObjs(list);
    auto* first = static_cast<CAnnUIText*>(box.manager.Objects()[0].get());
    // Only left and top are used, as a point 2 pixels inside the text. The image's origin is (0,
    // 0), so image-relative and box coordinates agree here.
    const RECT r{first->m_rc.x + 2, first->m_rc.y + 2, 0, 0};
    test::Move(box, {r.left, r.top});
    test::Press(box, {r.left, r.top});
    test::Release(box, {r.left, r.top});
    // A text that is already placed opens its editor on a double click, unlike a new one, which
    // opens it on release.
    QTest::mouseDClick(&box, Qt::LeftButton, {}, {r.left, r.top});
    CAnnEdit& edit = *box.TextEdit();
    ASSERT_TRUE(edit.isVisible());
    EXPECT_EQ(edit.text(), "first");
    edit.setText("hip");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(static_cast<CAnnText&>(*list[0]).m_strText, "hip");
    EXPECT_EQ(static_cast<CAnnText&>(*list[1]).m_strText, "second");
}

TEST_F(MarkerText, TheEditorGrowsWithTheTextWithinTheBox) {
    test::TestBox box(300, 200, {0, 0}, 300, 200, 1.0);
    CAnnEdit& edit = *box.TextEdit();
    edit.BeginEdit({200, 50, 260, 70}, QString());
    // QRect::right() is the last pixel inside, so adding 1 gives the outside edge that a RECT
    // stores.
    EXPECT_EQ(edit.geometry().right() + 1, 260);
    // From x = 200 only 100 pixels remain in the box, far fewer than 60 wide letters need.
    edit.setText(QString(60, QLatin1Char('W')));
    EXPECT_EQ(edit.geometry().right() + 1, 300);  // stops at the box's edge
    edit.setText(QString());
    EXPECT_EQ(edit.geometry().right() + 1, 260);  // back to where it opened
}

TEST_F(MarkerText, TextBitmapFitsTheInk) {
    CTextBitmap bitmap;
    QFont italic(QStringLiteral("DejaVu Sans"), 20);
    italic.setItalic(true);
    bitmap.Render(italic, QStringLiteral("jump"));
    const int bearing = QFontMetrics(italic).leftBearing(QLatin1Char('j'));
    // An italic j can reach left of its origin; a bearing of -3 needs an offset of 3 to keep that
    // ink in the bitmap, while zero or more needs none.
    EXPECT_EQ(bitmap.m_nOffsetX, bearing < 0 ? -bearing : 0);
    EXPECT_EQ(bitmap.m_image.width(), bitmap.m_cx);
    EXPECT_GE(bitmap.m_cx, QFontMetrics(italic).horizontalAdvance(QStringLiteral("jump")));
    // White letters on black: inverting the screen under the letters only.
    EXPECT_EQ(bitmap.m_image.pixel(bitmap.m_cx - 1, 0) & 0xFFFFFF, 0u);
}

}  // namespace
