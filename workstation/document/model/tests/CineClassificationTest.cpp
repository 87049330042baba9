/*
 * Checks how the cine and study classification modules turn data set elements into values and
 * back, and where defaults step in. The tests fill a set, a record or a file, let a module read it
 * and compare the getters. For writing, they look at the elements themselves or at a dump of the
 * saved file, so that a mistake shared by reading and writing would still show. Failed calls are
 * made on modules that already hold values, because those values have to survive.
 */
#include "DataSets.h"
#include "dicom_files/DicomFixtures.h"
#include "ws/records/DICOMRecord.h"
#include "testing/TempFolder.h"
#include "ws/model/DModule_Cine.h"
#include "ws/model/DModule_StudyClassification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using modeltest::Has;
using modeltest::PutText;
using modeltest::PutUShort;
using modeltest::TextOf;
using ws::DModule_Cine;
using ws::DModule_StudyClassification;

TEST(Cine, FrameTimeFromFrameTimeCineRateOrTheDefault) {
    struct Case {
        const char* frameTime;  // null: absent
        const char* cineRate;
        double expectTime;
        int expectRate;
    };
    // A usable frame time wins and the rate follows from it: 33.3 ms gives 1000 / 33.3 = 30.03, so
    // 30, although the set says 20. Without one the cine rate gives the time, 1000 / 20 = 50 ms.
    // 0.001 counts as no frame time, so the rate of 10 makes it 100 ms. A zero rate, a negative
    // time and "nan" all end at 40 ms and 25 frames.
    const Case cases[] = {
        {nullptr, "20", 50.0, 20},  {nullptr, nullptr, 40.0, 25}, {nullptr, "0", 40.0, 25},
        {"33.3", "20", 33.3, 30},   {"0.5", nullptr, 0.5, 2000},  {"0.001", "10", 100.0, 10},
        {"-5", nullptr, 40.0, 25},  {"nan", nullptr, 40.0, 25},
    };
    for (const Case& c : cases) {
        ws::DICOMDataObject set;
        if (c.frameTime) PutText(set, 0x0018, 0x1063, ws::vr::DS, c.frameTime);
        if (c.cineRate) PutText(set, 0x0018, 0x0040, ws::vr::IS, c.cineRate);
        PutUShort(set, 0x0018, 0x1244, 1);
        DModule_Cine cine;
        EXPECT_TRUE(cine.Read(set, nullptr, false));
        // An absent value is printed as a dash, since a null char pointer must not be put into a
        // stream.
        EXPECT_DOUBLE_EQ(cine.FrameTime(), c.expectTime) << (c.frameTime ? c.frameTime : "-");
        EXPECT_EQ(cine.GetFrameRate(), c.expectRate) << (c.frameTime ? c.frameTime : "-");
        EXPECT_EQ(cine.PlaybackSequencing(), 1);
        EXPECT_TRUE(cine.IsPresent());
    }
    // A module that has read nothing still answers with the defaults, and 1000 / 40 = 25 keeps the
    // two getters in step.
    DModule_Cine empty;
    EXPECT_FALSE(empty.IsPresent());
    EXPECT_EQ(empty.GetFrameRate(), 25);
    EXPECT_EQ(empty.FrameTime(), 40.0) << "a frame time asked for and unknown becomes 40 ms";
}

// Reading and writing treat a short frame time differently: Read keeps 0.5 and the getter returns
// it, but Write stores 40 and the rate that belongs to 40.
TEST(Cine, AFrameTimeBelowOneMillisecondIsWrittenAs40) {
    ws::DICOMDataObject set;
    PutText(set, 0x0018, 0x1063, ws::vr::DS, "0.5");
    // 99 fits neither 0.5 ms (2000 frames) nor 40 ms (25 frames), so finding 25 later shows that
    // Write derives the rate and replaces the old element.
    PutText(set, 0x0018, 0x0040, ws::vr::IS, "99");
    DModule_Cine cine;
    cine.Read(set, nullptr, false);
    EXPECT_EQ(cine.FrameTime(), 0.5);
    cine.SetPlaybackSequencing(2);
    EXPECT_TRUE(cine.Write(set));
    EXPECT_EQ(TextOf(set, 0x0018, 0x1063), "40.000000");
    EXPECT_EQ(TextOf(set, 0x0018, 0x0040), "25");
    EXPECT_EQ(set.GetUShort(0x0018, 0x1244), 2);

    // Through a file: what Encode writes, DCMTK reads and Decode reads back.
    testing_support::TempFolder dir("cine");
    // Only the time is set; the 8 in the dump is 1000 / 125, worked out while encoding.
    DModule_Cine slow;
    slow.SetFrameTime(125);
    ASSERT_TRUE(slow.Encode((dir / "cine.dcm").c_str(), nullptr));
    const std::string dump = fixtures::Dump(dir / "cine.dcm");
    EXPECT_NE(dump.find("(0018,1063) DS [125.000000]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0018,0040) IS [8]"), std::string::npos) << dump;
    DModule_Cine back;
    ASSERT_TRUE(back.Decode((dir / "cine.dcm").c_str(), false, nullptr));
    EXPECT_EQ(back.FrameTime(), 125);

    // A file that is not there changes nothing.
    EXPECT_FALSE(back.Decode((dir / "missing.dcm").c_str(), false, nullptr));
    // Null paths are refused with false, and the 125 from the good Decode has to outlast all these
    // failures.
    EXPECT_FALSE(back.Decode(nullptr, false, nullptr));
    EXPECT_FALSE(back.Encode(nullptr, nullptr));
    EXPECT_EQ(back.FrameTime(), 125);
}

TEST(StudyClassification, RecordFieldsArePlainValuesOnly) {
    struct Case {
        const char* field;
        const char* expect;
    };
    // A field with a wildcard, a backslash (the separator of multiple values) or no text is not a
    // plain value and leaves OLD in place. A plain one is cut to 16 characters:
    // VERIFIED_AND_LONGER has 19 and loses its last three.
    const Case cases[] = {{"READ", "READ"}, {"RE*", "OLD"},       {"RE?D", "OLD"},
                          {"A\\B", "OLD"},  {"", "OLD"},          {"VERIFIED_AND_LONGER", "VERIFIED_AND_LON"}};
    for (const Case& c : cases) {
        ws::DICOMRecord record;
        record.SetField(ws::rec::StStatus, c.field);
        DModule_StudyClassification module;
        // Set before FromRecord, so that a skipped field can be told from a cleared one.
        module.SetStatusId("OLD");
        module.FromRecord(record);
        EXPECT_EQ(module.StatusId(), c.expect) << c.field;
    }
    ws::DICOMRecord fresh;  // every field "*"
    DModule_StudyClassification untouched;
    // Only the priority gets a value first: the status stays at its initial empty text, while HIGH
    // must survive the record's stars.
    untouched.SetPriorityId("HIGH");
    untouched.FromRecord(fresh);
    EXPECT_EQ(untouched.StatusId(), "");
    EXPECT_EQ(untouched.PriorityId(), "HIGH");
    EXPECT_FALSE(untouched.HasComments());
}

TEST(StudyClassification, MergeComments) {
    struct Case {
        const char* own;  // null: no comments
        const char* other;
        const char* expect;  // null: still none
    };
    const Case cases[] = {
        {"abc", "abc", "abc"},     // equal: unchanged
        {"abc", "de", "abc de"},   // joined with one blank
        {"abc", "d", "abc"},       // a one-character text is not merged
        {nullptr, "xyz", "xyz"},   // none yet: a copy
        {nullptr, nullptr, ""},    // none yet, none given: empty comments
        {"abc", "", "abc"},
        {"abc", nullptr, "abc"},
        {"", "xy", " xy"},
    };
    for (const Case& c : cases) {
        DModule_StudyClassification own, other;
        if (c.own) own.SetComments(c.own);
        if (c.other) other.SetComments(c.other);
        own.MergeComments(other);
        // Checked for every row, because after a merge comments exist even if neither side had
        // any.
        ASSERT_TRUE(own.HasComments());
        EXPECT_EQ(own.Comments(), c.expect) << (c.own ? c.own : "-") << " + " << (c.other ? c.other : "-");
    }
    // Comments of 10,239 characters take nothing more.
    DModule_StudyClassification full, more;
    // One below the limit: the joining blank would take the last place and leave no room for text,
    // so nothing is added, not even the blank.
    full.SetComments(std::string(10239, 'a').c_str());
    more.SetComments("bbbb");
    full.MergeComments(more);
    EXPECT_EQ(full.Comments(), std::string(10239, 'a'));
    // Together longer than the limit: cut to 10,240 characters in all, the
    // blank counted (the merge used to give 10,241).
    DModule_StudyClassification half, rest;
    // 5000 + 1 + 5240 = 10,241, one too many, so the last b is dropped. The a's fill positions 0
    // to 4999 and the blank is at 5000, hence "aa b" from 4998 on.
    half.SetComments(std::string(5000, 'a').c_str());
    rest.SetComments(std::string(5240, 'b').c_str());
    half.MergeComments(rest);
    EXPECT_EQ(half.Comments().size(), DModule_StudyClassification::kCommentsLength);
    EXPECT_EQ(half.Comments().substr(4998, 4), "aa b");
    DModule_StudyClassification huge;
    // The setter applies the limit too, not just the merge.
    huge.SetComments(std::string(20000, 'c').c_str());
    EXPECT_EQ(huge.Comments().size(), 10240u);
}

TEST(StudyClassification, ReadWriteAndFiles) {
    testing_support::TempFolder dir("classification");
    // A file DCMTK made: values padded to even length, comments too long.
    std::string error;
    ASSERT_TRUE(fixtures::WriteFromDump(dir / "study.dcm",
                                        "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                        "(0008,0018) UI [1.2.3.4]\n"
                                        "(0032,000a) CS [VERIFIED]\n"
                                        "(0032,000c) CS [LOW]\n"
                                        "(0032,4000) LT [" + std::string(10300, 'x') + "]\n",
                                        &error))
        << error;
    // LOW has three characters and is padded to four in the file, so the comparison also shows
    // that the padding is stripped. The comments lose the 60 characters above 10,240.
    DModule_StudyClassification read;
    ASSERT_TRUE(read.Decode((dir / "study.dcm").c_str(), false, nullptr));
    EXPECT_EQ(read.StatusId(), "VERIFIED");
    EXPECT_EQ(read.PriorityId(), "LOW");
    EXPECT_EQ(read.Comments(), std::string(10240, 'x'));
    EXPECT_TRUE(read.IsPresent());

    // Writing replaces the three elements; an empty classification removes them.
    ws::DICOMDataObject set;
    // Old values go in first, so that their absence later proves a removal. The name element
    // belongs to no classification and has to stay.
    PutText(set, 0x0032, 0x000A, ws::vr::CS, "OLD");
    PutText(set, 0x0032, 0x4000, ws::vr::LT, "old comment");
    PutText(set, 0x0010, 0x0010, ws::vr::PN, "Doe^Rex");
    DModule_StudyClassification empty;
    EXPECT_FALSE(empty.IsPresent());
    EXPECT_TRUE(empty.Write(set));
    EXPECT_FALSE(Has(set, 0x0032, 0x000A));
    EXPECT_FALSE(Has(set, 0x0032, 0x4000));
    EXPECT_EQ(TextOf(set, 0x0010, 0x0010), "Doe^Rex");
    ASSERT_TRUE(empty.Encode((dir / "empty.dcm").c_str(), nullptr));
    const std::string dump = fixtures::Dump(dir / "empty.dcm");
    // Without this check an empty dump would pass the loop below for the wrong reason, as no tag
    // is found in it.
    ASSERT_FALSE(dump.empty());
    for (const char* tag : {"(0032,000a)", "(0032,000c)", "(0032,4000)"})
        EXPECT_EQ(dump.find(tag), std::string::npos) << tag << "\n" << dump;

    DModule_StudyClassification some;
    some.SetPriorityId("HIGH");
    some.SetComments("");
    EXPECT_TRUE(some.IsPresent()) << "empty comments still count";
    // The set lost its classification in the earlier Write, so the priority found here can only
    // come from this one.
    some.Write(set);
    EXPECT_EQ(TextOf(set, 0x0032, 0x000C), "HIGH");
    EXPECT_FALSE(Has(set, 0x0032, 0x4000)) << "empty comments are not written";
    DModule_StudyClassification copy;
    // A value already present must be replaced by Assign, not kept.
    copy.SetStatusId("X");
    copy.Assign(read);
    EXPECT_EQ(copy.StatusId(), "VERIFIED");
    EXPECT_EQ(copy.Comments().size(), 10240u);

    // A failed Decode leaves the values.
    EXPECT_FALSE(copy.Decode((dir / "missing.dcm").c_str(), true, nullptr));
    EXPECT_EQ(copy.PriorityId(), "LOW");
    // A data set without the module gives the defaults.
    ws::DICOMDataObject none;
    // Unlike a failed Decode, this Read did get a data set, so the values taken from the file are
    // cleared instead of kept.
    copy.Read(none, nullptr, false);
    EXPECT_FALSE(copy.IsPresent());
}

}  // namespace
