/*
 * Checks a document that has neither view nor host: its starting values, its status text and its
 * count of held-back records.
 */
#include "ws/doc/DCMDoc.h"

#include <gtest/gtest.h>

namespace ws {
namespace {

TEST(DCMDocTest, ANewDocumentIsAnEmptyStudyReadyWithNoExpectation) {
    CDCMDoc doc;
    EXPECT_EQ(doc.Count(), 0u);
    EXPECT_TRUE(doc.opened);
    EXPECT_EQ(doc.currentSeries, -1);
    EXPECT_EQ(doc.expectedImages, -1);
    EXPECT_EQ(doc.NewRecordCount(), 0);
    EXPECT_EQ(doc.StatusText(), "Ready");
    doc.SetStatusText("Loading");
    // A null text is ignored, so the previous status stays.
    doc.SetStatusText(nullptr);
    EXPECT_EQ(doc.StatusText(), "Loading");
}

TEST(DCMDocTest, RecordsHeldBackCountAsNew) {
    CDCMDoc doc;
    for (int i = 0; i < 3; ++i) doc.pendingRecords.AddNew();
    EXPECT_EQ(doc.NewRecordCount(), 3);
}

}  // namespace
}  // namespace ws
