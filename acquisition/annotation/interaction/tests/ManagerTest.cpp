/*
 * Tests the annotation manager through a test box: rebuilding objects from stored models, creating
 * and deleting them, and finding the one under the mouse. Most tests start from the three models
 * of StoredFigures and then send mouse events or call the manager directly. The last one puts the
 * different kinds on one image and saves screenshots.
 */
#include "acq/interaction/CAnnUIManager.h"
#include "acq/interaction/CAnnUIMeasurements.h"
#include "acq/interaction/ToolCodes.h"

#include "TestBox.h"

#include <gtest/gtest.h>

using namespace annotation;

namespace {

// The boxes are Qt widgets, which need an application object before the first one is built.
class Manager : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }
};

// The order matters: the tests expect the line at index 0 and the marker at index 1 of the
// manager's objects.
AnnObjList StoredFigures() {
    AnnObjList list;
    const POINT line[] = {{100, 100}, {300, 100}};
    list.push_back(std::make_unique<CAnnLineMsr>(line, 2, Rect{}, std::array<double, 2>{0.1, 0.1}));
    list.push_back(std::make_unique<CAnnMarker>(Rect{20, 20, 50, 20}, "LEFT", 1));
    const POINT cobb[] = {{100, 100}, {300, 160}, {100, 300}, {300, 240}};
    list.push_back(std::make_unique<CAnnCobb>(cobb, 4));
    return list;
}

TEST_F(Manager, SavingRightAfterRebuildingGivesTheSameModelsInTheSameOrder) {
    test::TestBox box(400, 400, {0, 0}, 400, 400, 1.0);
    AnnObjList list = StoredFigures();
    std::vector<const CAnnObj*> before;
    for (const auto& m : list) before.push_back(m.get());
    box.manager.CreateFromAnnObjs(list);
    EXPECT_EQ(box.manager.Objects().size(), 3u);
    // Measurements come back in the selected state, yet none of them is the manager's current
    // object.
    EXPECT_EQ(box.manager.m_pCurrent, nullptr);
    EXPECT_EQ(box.manager.Objects()[0]->GetState(), CAnnUI::kSelected);  // measurements
    EXPECT_EQ(box.manager.Objects()[1]->GetState(), CAnnUI::kPlaced);    // markers
    AnnObjList saved;
    box.manager.GetAnnObjList(saved);
    ASSERT_EQ(saved.size(), 3u);
    // Compares addresses, not contents: the models themselves must come back, in their old order,
    // and not copies of them.
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i].get(), before[i]);
}

TEST_F(Manager, NewAnnotationsJoinTheListAndDeletingOneRemovesItsModel) {
    test::TestBox box(400, 400, {0, 0}, 400, 400, 1.0);
    AnnObjList list = StoredFigures();
    box.manager.CreateFromAnnObjs(list);
    CAnnUI* angle = box.manager.CreateByTool(kToolAngle);
    // Three stored figures plus the angle. The ASSERT stops the test here if the list did not
    // grow, before back() is compared.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back().get(), &angle->Model());
    // The newly created angle is the current object, so it is the one deleted, and its model
    // leaves the list with it.
    box.manager.DeleteCurrent();
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(box.manager.m_pCurrent, nullptr);
    EXPECT_EQ(box.manager.CreateByTool(kToolTTA)->m_nModelType, kAnnTTA);
    EXPECT_EQ(box.manager.CreateByTool(2), nullptr);  // not an annotation tool
    // RemoveAll leaves the models to the list that holds them.
    box.manager.RemoveAll();
    EXPECT_TRUE(box.manager.Objects().empty());
    // The three stored models plus the TTA one; the refused tool code added nothing.
    EXPECT_EQ(list.size(), 4u);
    test::Move(box, {200, 100});  // the hit is found anew
    EXPECT_EQ(box.manager.m_pHit, nullptr);
}

TEST_F(Manager, TheOlderOfTwoOverlappingAnnotationsGetsTheHit) {
    test::TestBox box(400, 400, {0, 0}, 400, 400, 1.0);
    AnnObjList list = StoredFigures();  // the line and line A of the Cobb angle start at (100, 100)
    box.manager.CreateFromAnnObjs(list);
    // On the stored line, which runs from (100, 100) to (300, 100). At zoom 1 with the origin at
    // (0, 0), mouse positions equal image pixels.
    test::Move(box, {150, 100});
    EXPECT_EQ(box.manager.m_pHit, box.manager.Objects()[0].get());
    EXPECT_EQ(box.cursor().shape(), Qt::SizeAllCursor);
    // Far from all three figures: the hit must be cleared and the arrow cursor restored.
    test::Move(box, {390, 390});
    EXPECT_EQ(box.manager.m_pHit, nullptr);
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Manager, PressingOnEmptyImageLeavesNoCurrentObject) {
    test::TestBox box(400, 400, {0, 0}, 400, 400, 1.0);
    AnnObjList list = StoredFigures();
    box.manager.CreateFromAnnObjs(list);
    CAnnUI* marker = box.manager.Objects()[1].get();
    // Two pixels inside the marker's top-left corner. m_rc is relative to the image origin, which
    // is (0, 0) here, so it serves as a client position too.
    test::Move(box, {marker->m_rc.x + 2, marker->m_rc.y + 2});
    test::Press(box, {marker->m_rc.x + 2, marker->m_rc.y + 2});
    // Pressing and releasing at one point selects the marker without dragging it.
    test::Release(box, {marker->m_rc.x + 2, marker->m_rc.y + 2});
    EXPECT_EQ(box.manager.m_pCurrent, marker);
    // The move comes first, so that the marker is no longer the hit when the button goes down.
    test::Move(box, {390, 390});
    test::Press(box, {390, 390});
    EXPECT_EQ(box.manager.m_pCurrent, nullptr);
}

TEST_F(Manager, EveryKindOnScreen) {
    // A 1200 x 880 image at half size; stored figures spread over it (image pixels).
    test::TestBox box(640, 480, {20, 20}, 1200, 880, 0.5);
    const std::array<double, 2> spacing{0.1, 0.1};
    const POINT line[] = {{80, 120}, {480, 80}};
    const POINT angle[] = {{900, 60}, {640, 200}, {1000, 260}};
    const POINT cobb[] = {{80, 300}, {440, 260}, {80, 460}, {440, 540}};
    const POINT norberg[] = {{560, 360}, {660, 480}, {720, 480}, {1100, 360}, {1000, 480}, {940, 480}};
    const POINT vhs[] = {{60, 640}, {360, 640}, {100, 700}, {280, 840}, {120, 820}, {300, 720}};
    // Two circle centres, each followed by a point 60 pixels to its right, then the two ends of
    // the line.
    const POINT tta[] = {{1060, 620}, {1120, 620}, {1060, 780}, {1120, 780}, {960, 600}, {990, 860}};
    AnnObjList list;
    list.push_back(std::make_unique<CAnnMarker>(Rect{20, 20, 120, 50}, "LEFT", 1));
    list.push_back(std::make_unique<CAnnText>(Rect{760, 820, 280, 40}, "Stifle, lateral"));
    list.push_back(std::make_unique<CAnnLineMsr>(line, 2, Rect{}, spacing));
    list.push_back(std::make_unique<CAnnAngle>(angle, 3));
    list.push_back(std::make_unique<CAnnCobb>(cobb, 4));
    list.push_back(std::make_unique<CAnnNorberg>(norberg, 6));
    list.push_back(std::make_unique<CAnnVHS>(vhs, 6));
    list.push_back(std::make_unique<CAnnTTA>(tta, 6));
    box.manager.CreateFromAnnObjs(list);
    // A new TPLO figure, selected with its handles, and a marker being placed.
    CAnnUI* tplo = box.manager.CreateByTool(kToolTPLO);
    EXPECT_EQ(box.manager.m_pCurrent, tplo);
    // Eight stored models plus the new TPLO one.
    EXPECT_EQ(list.size(), 9u);
    test::SaveScreenshot(box.grab().toImage(), "annotation-box");
    box.manager.CreateByTool(kToolRightMarker);
    // Client (540, 60) is image pixel (1040, 80): the origin of 20 is taken off and the half-size
    // zoom undone. The move makes the placing preview appear for the second screenshot.
    test::Move(box, {540, 60});
    test::SaveScreenshot(box.grab().toImage(), "annotation-box-placing-marker");
    // The marker's model joins the list on creation, before any press has placed it.
    EXPECT_EQ(list.size(), 10u);
}

}  // namespace
