/*
 * Checks the traffic between a DICOMRecord and DICOM data sets: loading fields and level from an
 * object, writing answers, building queries and move identifiers, and making new identities.
 * PushText fills the input sets; Value and CountElements read the results back as raw bytes, so
 * padding and absent elements are tested as well. Several tests rely on a new record holding "*"
 * in its fields, which counts as undefined when it is written out.
 */
#include "ws/records/DICOMRecord.h"

#include "platform/Uid.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/UID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ws;

namespace {

// The element is created without data and SetString then gives it its value. The set receives the
// raw pointer, and nothing here deletes it.
void PushText(DICOMObject& set, std::uint16_t g, std::uint16_t e, const char* text) {
    auto* v = new VR(g, e, 0, false);
    v->SetString(text);
    set.Push(v);
}

// Copies by length instead of stopping at a NUL, so UID padding shows in the result. "<absent>"
// keeps a missing element apart from one that is present but empty.
std::string Value(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    VR* v = set.Find(g, e);
    if (!v) return "<absent>";
    return std::string(reinterpret_cast<const char*>(v->data), v->length);
}

// Walks the whole set because Find returns a single element and could not reveal a duplicate.
int CountElements(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    int n = 0;
    set.WalkAndRestore([&](VR* v) {
        if (v->group == g && v->element == e) ++n;
        return true;
    });
    return n;
}

}  // namespace

TEST(DICOMRecordDataSets, LoadsLevelsAndQueryLevel) {
    DICOMDataObject set;
    PushText(set, 0x0010, 0x0020, "P1");
    PushText(set, 0x0010, 0x0010, "DOE^JOHN");
    PushText(set, 0x0020, 0x000D, "1.2.3");
    PushText(set, 0x0008, 0x0020, "20240102");
    PushText(set, 0x0008, 0x0052, "SERIES ");
    DICOMRecord r;
    r.LoadFromObject(set, "/db/x.dcm");
    // The level comes from the "SERIES " element, although the set has no series UID; the blank
    // that pads it must not disturb the reading.
    EXPECT_EQ(r.Level(), 3);
    EXPECT_STREQ(r.GetField(rec::PatName), "DOE^JOHN");
    EXPECT_STREQ(r.GetField(rec::SerInstUID), "");
    EXPECT_STREQ(r.GetField(rec::Filename), "/db/x.dcm");
    EXPECT_EQ(r.studyDate.GetStart().GetDateNumber(), 20240102);
    set.Reset();
    PushText(set, 0x0010, 0x0020, "P1");
    PushText(set, 0x0020, 0x000D, "1.2.3");
    r.LoadFromObject(set, nullptr);
    // Without a level element the keys decide: the study UID gives 2. Reusing the record also
    // shows that the earlier 3 does not linger.
    EXPECT_EQ(r.Level(), 2);
}

// Access lists and the record's private fields are the database's own: they
// are neither taken from received objects nor written into any.
TEST(DICOMRecordDataSets, AccessListAndPrivateFieldsStayInTheDatabase) {
    DICOMDataObject set;
    PushText(set, 0x0008, 0x1050, "(admin,12)");
    PushText(set, 0x0011, 0x0015, "CHEST");
    DICOMRecord r;
    r.LoadFromObject(set, "f");
    EXPECT_STREQ(r.GetField(rec::StAdmin), "");
    EXPECT_STREQ(r.GetField(rec::StBodyParts), "");
    r.SetField(rec::StAdmin, "(bob,12)");
    r.SetField(rec::StBodyParts, "CHEST");
    r.SetField(7, "res");
    DICOMDataObject out;
    r.WriteToObject(out, nullptr, 1);
    // One flag gathers both walks: it is only ever set, so a forbidden element in the written
    // object or in the query leaves it true.
    bool privateOrAccess = false;
    out.WalkAndRestore([&](VR* v) {
        privateOrAccess |= v->group == 0x0011 || (v->group == 0x0008 && v->element == 0x1050);
        return true;
    });
    EXPECT_FALSE(privateOrAccess);
    DICOMDataObject query;
    r.SetLevelValue(2);
    r.SetField(rec::PatID, "P1");
    r.SetField(rec::StInstUID, "");
    ASSERT_TRUE(r.BuildQuery(query, true, 0));
    query.WalkAndRestore([&](VR* v) {
        privateOrAccess |= v->group == 0x0011 || (v->group == 0x0008 && v->element == 0x1050);
        return true;
    });
    EXPECT_FALSE(privateOrAccess);
}

// The last argument says what is acceptable: 0 refuses a wildcard, 1 takes a wildcard but refuses
// an empty value, and 2 takes an empty value too. A refused call returns false.
TEST(DICOMRecordDataSets, ElementsArePaddedByKind) {
    DICOMDataObject set;
    EXPECT_TRUE(DICOMRecord::AddElement(set, 0x0020, 0x000D, "1.2.3", 0));
    EXPECT_TRUE(DICOMRecord::AddElement(set, 0x0010, 0x0010, "DOE", 0));
    EXPECT_FALSE(DICOMRecord::AddElement(set, 0x0010, 0x0020, "P*", 0));
    EXPECT_TRUE(DICOMRecord::AddElement(set, 0x0010, 0x0020, "P*", 1));
    EXPECT_FALSE(DICOMRecord::AddElement(set, 0x0010, 0x0040, "", 1));
    EXPECT_TRUE(DICOMRecord::AddElement(set, 0x0010, 0x0040, "", 2));
    // The explicit length of 6 keeps the trailing NUL in the expected string; built from the
    // literal alone, it would end after five characters.
    EXPECT_EQ(Value(set, 0x0020, 0x000D), std::string("1.2.3\0", 6));
    EXPECT_EQ(Value(set, 0x0010, 0x0010), "DOE ");
    EXPECT_EQ(Value(set, 0x0010, 0x0020), "P*");
    EXPECT_EQ(Value(set, 0x0010, 0x0040), "");
}

// With only a patient ID set, BuildQuery settles on the study level. The elements expected as ""
// must be present but empty, which in a DICOM query asks for the value without restricting the
// match; a missing one would read "<absent>".
TEST(DICOMRecordDataSets, StudyQueryFromAPatientIDAlone) {
    DICOMRecord r;
    r.SetField(rec::PatID, "P1");
    DICOMDataObject query;
    ASSERT_TRUE(r.BuildQuery(query, true, 0));
    EXPECT_EQ(r.Level(), 2);
    EXPECT_EQ(CountElements(query, 0x0008, 0x0052), 1);
    EXPECT_EQ(Value(query, 0x0008, 0x0052), "STUDY ");
    EXPECT_EQ(Value(query, 0x0020, 0x000D), "");
    EXPECT_EQ(Value(query, 0x0010, 0x0020), "P1");
    EXPECT_EQ(Value(query, 0x0008, 0x0050), "");
    EXPECT_EQ(Value(query, 0x0008, 0x0020), "");
    EXPECT_EQ(Value(query, 0x0088, 0x0130), "");
}

// A move identifier first carries patient and date values next to the study UID, together with an
// element (7777,7777). RemoveHiddenKeys then takes the added keys out, and the unique key of the
// requested level remains.
TEST(DICOMRecordDataSets, MoveIdentifierHidesTheKeysItAdds) {
    DICOMRecord r;
    r.SetField(rec::PatID, "P1");
    r.SetField(rec::PatName, "DOE^J");
    r.SetField(rec::StInstUID, "1.2.3");
    r.studyDate.Parse("20240102", DateTime::kDate);
    r.SetLevelValue(2);
    DICOMDataObject query;
    ASSERT_TRUE(r.BuildQuery(query, false, 1));  // study root: no patient level
    EXPECT_EQ(Value(query, 0x0010, 0x0020), "P1");
    EXPECT_EQ(Value(query, 0x0010, 0x0010), "DOE^J ");
    EXPECT_EQ(Value(query, 0x0008, 0x0020), "20240102");
    ASSERT_NE(query.Find(0x7777, 0x7777), nullptr);
    query.RemoveHiddenKeys();
    EXPECT_EQ(query.Find(0x0010, 0x0020), nullptr);
    EXPECT_EQ(query.Find(0x0008, 0x0020), nullptr);
    EXPECT_EQ(Value(query, 0x0020, 0x000D), std::string("1.2.3\0", 6));

    DICOMRecord series;
    series.SetLevelValue(3);
    series.SetField(rec::SerInstUID, "1.2.3.4");
    // A series can be addressed only below a known study, so the build fails instead of sending an
    // incomplete identifier.
    EXPECT_FALSE(series.BuildQuery(query, false, 1));  // study UID unknown
}

// The first argument steps deeper when true and up when false; the second picks the model. From
// level 2, model 2 offers nothing deeper and model 1 nothing above, while model 0 runs from 1 to 4
// and refuses to step past either end.
TEST(DICOMRecordDataSets, LevelSteppingFollowsTheModel) {
    DICOMRecord r;
    r.SetLevelValue(2);
    EXPECT_FALSE(r.ChangeLevel(true, 2));
    EXPECT_FALSE(r.ChangeLevel(false, 1));
    EXPECT_TRUE(r.ChangeLevel(true, 0));
    EXPECT_EQ(r.Level(), 3);
    r.SetLevelValue(4);
    EXPECT_FALSE(r.ChangeLevel(true, 0));
    r.SetLevelValue(1);
    EXPECT_FALSE(r.ChangeLevel(false, 0));
}

TEST(DICOMRecordDataSets, ApplyReplacesOnlyWhatTheRecordDefines) {
    DICOMDataObject set;
    PushText(set, 0x0010, 0x0010, "OLD");
    PushText(set, 0x0008, 0x0060, "CR");
    DICOMRecord r;
    r.SetField(rec::PatName, "NEW");
    // Only the name was set. The record's modality is still "*", so the CR in the object must
    // survive.
    r.ApplyToObject(set);
    EXPECT_EQ(Value(set, 0x0010, 0x0010), "NEW ");
    EXPECT_EQ(Value(set, 0x0008, 0x0060), "CR");
}

// An answer carries a study's modalities as one multi-valued CS, also from
// a list kept with ","; a list holding a wildcard is no stored value.
TEST(DICOMRecordDataSets, StudyModalitiesAreAnsweredMultiValued) {
    struct Case {
        const char* stored;
        const char* answered;
    } cases[] = {{"CR,PR", "CR\\PR "}, {"CR\\PR", "CR\\PR "}, {"CR", "CR"}, {"CR,P*", "<absent>"}, {"", "<absent>"}};
    for (const Case& c : cases) {
        DICOMRecord r;
        r.SetField(rec::StModalities, c.stored);
        DICOMDataObject keys, answer;
        // The answer is steered by the requested keys, so an empty (0008,0061) is put in to ask
        // for the modalities. "CR\PR" has five characters and comes back with a padding blank.
        PushText(keys, 0x0008, 0x0061, "");
        r.WriteToObject(answer, &keys, 0);
        EXPECT_EQ(Value(answer, 0x0008, 0x0061), c.answered) << c.stored;
    }
}

TEST(DICOMRecordDataSets, Identities) {
    DICOMRecord r;
    r.SetField(rec::PatID, "  12-345678");
    r.SetField(rec::PatName, "DOE^J");
    r.SetField(rec::StInstUID, "1.2.3");
    r.SetField(rec::SerInstUID, "1.2.3.4");
    r.birthDate.Parse("19900315", DateTime::kDate);
    r.MakeNewKeys(nullptr);
    // The new ID combines the first six characters of the trimmed old one with the dash as 0
    // ("12-345" gives "120345"), the first two letters of the name, and birth year and month.
    EXPECT_STREQ(r.GetField(rec::PatID), "120345.DO.199003");
    EXPECT_TRUE(platform::IsValidUid(r.GetField(rec::StInstUID)));
    EXPECT_TRUE(platform::IsValidUid(r.GetField(rec::ImgSOPInstUID)));

    DICOMRecord uids;
    uids.SetField(rec::PatID, "KEEP");
    // Starting at level 2 leaves the patient ID alone. The series and image UIDs extend the new
    // study UID, so the three visibly belong together.
    uids.AssignNewUIDs(2);
    std::string u = uids.GetField(rec::StInstUID);
    EXPECT_STREQ(uids.GetField(rec::PatID), "KEEP");
    EXPECT_EQ(std::string(uids.GetField(rec::SerInstUID)), u + ".1");
    EXPECT_EQ(std::string(uids.GetField(rec::ImgSOPInstUID)), u + ".1.1");

    // Nothing clinical is made up: sex and accession number stay empty.
    DICOMRecord synthetic;
    synthetic.FillSynthetic();
    EXPECT_STREQ(synthetic.GetField(rec::PatSex), "");
    EXPECT_STREQ(synthetic.GetField(rec::StAccessionNum), "");
    EXPECT_TRUE(synthetic.HasAllKeys(false));
    for (int key : {rec::StInstUID, rec::SerInstUID, rec::ImgSOPInstUID})
        EXPECT_TRUE(platform::IsValidUid(synthetic.GetField(key)));
    DICOMRecord derived;
    // Level 3 is the last one shared: the derived record stays in the same series but gets an
    // image UID of its own.
    derived.DeriveFrom(synthetic, 3);
    EXPECT_STREQ(derived.GetField(rec::SerInstUID), synthetic.GetField(rec::SerInstUID));
    EXPECT_STRNE(derived.GetField(rec::ImgSOPInstUID), synthetic.GetField(rec::ImgSOPInstUID));
}
