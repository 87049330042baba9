/*
 * Checks storing, lookup and both saved forms of the hanging protocol list. Protocol builds
 * entries from a series record, as Set expects, and Described turns a list into short texts, so
 * one comparison covers values, order and number of entries. RoundTrip carries a list through a
 * stream or XML, and the last test feeds in counts that promise more than is there.
 */
#include "ws/hanging/HangingProtocols.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "platform/StdioFile.h"

using namespace ws;

namespace {

HangingProtocol Protocol(const char* modality, int layout, std::uint32_t grid, bool frames) {
    DICOMRecord series;
    series.SetField(rec::SerModality, modality);
    HangingProtocol p;
    // Going through Set means the modality comes out cut and in upper case; a test that needs
    // lower case has to use SetModality instead.
    p.Set(series, layout, grid, frames);
    return p;
}

std::vector<std::string> Described(HangingProtocols& list) {
    std::vector<std::string> out;
    for (auto* node = list.First(); node; node = node->next) {
        const HangingProtocol& p = node->element;
        // Gives modality, layout and grid in decimal, with " frames" added when the flag is set,
        // as in "A 1 65538 frames".
        out.push_back(p.modality + " " + std::to_string(p.serImageLayout) + " " + std::to_string(p.frameXY) +
                      (p.serFrameLayout ? " frames" : ""));
    }
    return out;
}

using platform::FileCloser;

// Saves the list in one form and loads it into `into`.
void RoundTrip(HangingProtocols& from, HangingProtocols& into, bool stream) {
    // The ASSERT macros return from this helper only, so after a failure here the calling test
    // still runs on to its own comparisons.
    if (stream) {
        std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
        ASSERT_TRUE(from.Serialize(file.get(), false));
        // Reading has to start at the count again, and C requires repositioning between writing
        // and reading the same stream.
        std::rewind(file.get());
        ASSERT_TRUE(into.Serialize(file.get(), true));
    } else {
        XML xml;
        ASSERT_TRUE(from.SerializeXML(xml, false));
        XML read;
        // Parsing the serialised text, not reusing the tree, brings the written XML itself into
        // the test.
        ASSERT_TRUE(read.Parse(xml.Serialise()->c_str()));
        ASSERT_TRUE(into.SerializeXML(read, true));
    }
}

}  // namespace

TEST(HangingProtocols, StoringAModalityUpdatesItsEntryIgnoringCase) {
    HangingProtocols list;
    list.Store(Protocol("CR", 1, 0x00020002, true));
    list.Store(Protocol("MR", 2, 0, false));
    // Built by hand because Protocol would raise "cr" to "CR" and hide the case difference being
    // tested.
    HangingProtocol lower;
    lower.SetModality("cr");
    lower.serImageLayout = 7;
    lower.frameXY = 0x00030001;
    lower.serFrameLayout = false;
    list.Store(lower);
    // The entry keeps its place and its spelling "CR" but has the new values: 0x00030001 is 3 *
    // 65536 + 1 = 196609, and the cleared flag drops the " frames" ending.
    EXPECT_EQ(Described(list), (std::vector<std::string>{"CR 7 196609", "MR 2 0"}));

    DICOMRecord series;
    series.SetField(rec::SerModality, "mr");
    ASSERT_NE(list.FindByModality(series), nullptr);
    EXPECT_EQ(list.FindByModality(series)->serImageLayout, 2);
    series.SetField(rec::SerModality, "CT");
    EXPECT_EQ(list.FindByModality(series), nullptr);
}

TEST(HangingProtocols, AModalityIsCutToSixCharactersAndUpperCased) {
    EXPECT_EQ(Protocol("ecgwave1", 0, 0, true).modality, "ECGWAV");
    EXPECT_EQ(Protocol("cr", 0, 0, true).modality, "CR");
    EXPECT_TRUE(HangingProtocol().serFrameLayout);  // a new protocol lays out frames
}

// Either form appends to what the list holds, in order.
TEST(HangingProtocols, BothFormsLoadAfterWhatTheListHolds) {
    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "settings stream" : "XML");
        HangingProtocols saved;
        saved.AddCopy(Protocol("A", 1, 0x00010002, true));
        // As a number the grid is 65535 * 65536 + 4 = 4294901764.
        saved.AddCopy(Protocol("B", 3, 0xFFFF0004, false));  // a grid beyond the signed range

        HangingProtocols empty;
        RoundTrip(saved, empty, stream);
        EXPECT_EQ(Described(empty), (std::vector<std::string>{"A 1 65538 frames", "B 3 4294901764"}));

        HangingProtocols holding;
        // C has to stay in front after loading, which shows that neither form empties the list or
        // inserts at its start.
        holding.AddCopy(Protocol("C", 0, 0, true));
        RoundTrip(saved, holding, stream);
        EXPECT_EQ(Described(holding), (std::vector<std::string>{"C 0 0 frames", "A 1 65538 frames", "B 3 4294901764"}));
    }
}

// A count the file does not back with protocols adds none.
TEST(HangingProtocols, ACountBeyondWhatTheFileHoldsAddsNothing) {
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    // Large, but still within 32 bits. One complete protocol follows, so loading adds that one and
    // stops when the second cannot be read.
    std::uint32_t count = 4000000000u;
    ASSERT_TRUE(SerializeUnsigned(file.get(), count, false));
    std::string modality = "LONGMODALITY";
    std::int32_t layout = 5;
    bool frames = true;
    std::uint32_t grid = 9;
    // The values must follow the order that Serialize reads: modality, layout, frame flag, grid.
    SerializeText(file.get(), modality, false);
    SerializeInt(file.get(), layout, false);
    SerializeBool(file.get(), frames, false);
    SerializeUnsigned(file.get(), grid, false);
    std::rewind(file.get());
    HangingProtocols list;
    // True despite the missing protocols, because the count itself was read.
    EXPECT_TRUE(list.Serialize(file.get(), true));
    EXPECT_EQ(Described(list), (std::vector<std::string>{"LONGMO 5 9 frames"}));

    XML xml;
    // The text holds a count and no protocol trees, so the lookup of "0" already ends the loading.
    ASSERT_TRUE(xml.Parse("<HangingProtocols.size=\"4000000000\">"));
    HangingProtocols fromXML;
    EXPECT_TRUE(fromXML.SerializeXML(xml, true));
    EXPECT_EQ(fromXML.Count(), 0u);

    std::unique_ptr<std::FILE, FileCloser> empty(std::tmpfile());
    // An empty stream has no count to read, and that is the case reported as false.
    EXPECT_FALSE(list.Serialize(empty.get(), true));
}
