/*
 * Checks in which order and with which rectangles the tab bar calls its paint hooks, and the
 * colour and text helpers. RecordingTabs replaces the hooks with ones that log their arguments, so
 * the painting tests compare calls and not pixels. The paint mode decides what arrives: none of
 * the hooks in mode 0, the tab hook in mode 1, and body, tab and frame in mode 2.
 */
#include "ws/controls/CBaseTabCtrl.h"

#include "ws/controlstest/ControlsTest.h"

#include <QPainter>

namespace ws {
namespace {

// Records the hooks in the order the control calls them.
class RecordingTabs : public CBaseTabCtrl {
public:
    using CBaseTabCtrl::CBaseTabCtrl;
    struct Call {
        char hook;  // 'B' body, 'T' tab, 'F' tab frame
        int item, state;
        QRect rect;
    };
    std::vector<Call> calls;

    // Paints into an image of the bar's size, so the bar need not be shown. The image is left
    // unfilled because nobody reads it. The log is cleared first and covers one painting.
    std::vector<Call> Paint() {
        calls.clear();
        QImage image(size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        PaintAll(painter);
        return calls;
    }

protected:
    void PaintBody(TabDrawItem& item) override { calls.push_back({'B', item.itemId, item.itemState, item.rect}); }
    void PaintTab(TabDrawItem& item) override {
        EXPECT_EQ(item.controlType, TabDrawItem::kTabControl);
        calls.push_back({'T', item.itemId, item.itemState, item.rect});
    }
    void PaintTabFrame(TabDrawItem& item) override { calls.push_back({'F', item.itemId, item.itemState, item.rect}); }
};

using TabsTest = test::ControlsTest;

TEST_F(TabsTest, OwnPaintingWithoutTabsDrawsOnlyTheBody) {
    RecordingTabs tabs(2);
    tabs.resize(300, 40);
    const auto calls = tabs.Paint();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hook, 'B');
    // The body starts 2 pixels above the bar, at -2.
    EXPECT_EQ(calls[0].rect.top(), -2);
}

TEST_F(TabsTest, SelectedTabIsPaintedLastWhereverItIs) {
    for (int selected : {0, 1, 2}) {
        RecordingTabs tabs(2);
        for (const char* name : {"first", "second", "third"}) tabs.addTab(QString::fromLatin1(name));
        tabs.resize(300, 40);
        tabs.setCurrentIndex(selected);
        const auto calls = tabs.Paint();
        std::string order;
        // The body has a negative item number, written as 9 to keep it to one character.
        for (const auto& call : calls) order += call.hook + std::to_string(call.item < 0 ? 9 : call.item);
        std::string expected = "B9";
        // The other tabs go from right to left and the selected one last, over its neighbours.
        // With tab 1 selected the order is B9 T2F2 T0F0 T1F1.
        for (int i = 2; i >= 0; --i)
            if (i != selected) expected += "T" + std::to_string(i) + "F" + std::to_string(i);
        expected += "T" + std::to_string(selected) + "F" + std::to_string(selected);
        EXPECT_EQ(order, expected) << "selected " << selected;
        for (const auto& call : calls) {
            if (call.hook == 'B') continue;
            const QRect tab = tabs.tabRect(call.item);
            const bool isSelected = call.item == selected;
            EXPECT_EQ(call.state, isSelected ? 1 : 0);
            // The selected tab grows by 2 pixels at top and bottom, and the others lose 2 at the
            // bottom: rows 0 to 29 become -2 to 31 or 0 to 27.
            EXPECT_EQ(call.rect, isSelected ? tab.adjusted(0, -2, 0, 2) : tab.adjusted(0, 0, 0, -2));
        }
    }
}

TEST_F(TabsTest, ModesAndTheirHooks) {
    RecordingTabs bad(3);
    // The constructor turns the unknown mode 3 into 0, while SetPaintMode refuses it.
    EXPECT_EQ(bad.PaintMode(), 0);
    EXPECT_FALSE(bad.SetPaintMode(3));
    EXPECT_TRUE(bad.SetPaintMode(1));
    for (const char* name : {"a", "b"}) bad.addTab(QString::fromLatin1(name));
    bad.resize(200, 40);
    std::string order;
    for (const auto& call : bad.Paint()) order += call.hook;
    EXPECT_EQ(order, "TT");  // mode 1: the bar draws the shapes, the hook their contents
    ASSERT_TRUE(bad.SetPaintMode(0));
    EXPECT_TRUE(bad.Paint().empty());
}

TEST_F(TabsTest, ColourHelpers) {
    const QColor colour(200, 100, 50);
    struct Case {
        QColor result, expected;
    } cases[] = {
        {DarkenColor(colour, 1.5), colour},
        {DarkenColor(colour, 0.5), QColor(100, 50, 25)},
        {DarkenColor(colour, -1.0), QColor(0, 0, 0)},
        {LightenColor(colour, 0.5), colour},
        {LightenColor(colour, 1.5), QColor(255, 150, 75)},
        {LightenColor(QColor(255, 255, 255), 3.0), QColor(255, 255, 255)},
    };
    // DarkenColor holds its factor between 0 and 1, so 1.5 changes nothing and -1 gives black.
    // LightenColor ignores factors below 1 and stops channels at 255: 200 * 1.5 = 300 becomes 255.
    for (const Case& c : cases) EXPECT_EQ(c.result.rgb(), c.expected.rgb()) << c.expected.name().toStdString();
}

TEST_F(TabsTest, FitTabTextShortensWithAnEllipsis) {
    const QFontMetrics metrics(QApplication::font());
    QString fits = QStringLiteral("CT");
    EXPECT_EQ(FitTabText(fits, metrics, 100).width(), metrics.horizontalAdvance(QStringLiteral("CT")));
    EXPECT_EQ(fits, QStringLiteral("CT"));
    QString longer = QStringLiteral("DOE^JANE 02.01.2024 CT chest with contrast");
    // FitTabText shortens the string it is given and returns the size of the result, so both are
    // checked. The ellipsis is the single character U+2026 and counts towards the 80 pixels.
    const QSize extent = FitTabText(longer, metrics, 80);
    EXPECT_LE(extent.width(), 80);
    EXPECT_EQ(extent.height(), metrics.height());
    EXPECT_TRUE(longer.endsWith(QChar(0x2026))) << longer.toStdString();
    EXPECT_TRUE(longer.startsWith(QStringLiteral("DOE")));
}

TEST_F(TabsTest, Screenshot) { EXPECT_FALSE(SaveSnap("tabs").isEmpty()); }

}  // namespace
}  // namespace ws
