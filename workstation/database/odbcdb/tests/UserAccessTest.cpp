// Sharing studies, uploads and per-account disk use on every kind of the
// study database.

#include "DatabaseKinds.h"
#include "platform/Uid.h"
#include "ws/foundation/UID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ws;
using namespace studydb_test;

namespace {

User Account(const char* login, const char* password, int rightsValue) {
    User user;
    user.Set(login, password, rightsValue);
    return user;
}

class UserAccess : public DatabaseKinds {
protected:
    void SetUp() override {
        DatabaseKinds::SetUp();
        ASSERT_TRUE(db->AddUser(alice, false));
        ASSERT_TRUE(db->AddUser(bobby, false));
        // Three studies: alice may share the first (rights 12), only view
        // the second, and is not on the third's list.
        const char* lists[] = {"(alice1,12)", "(alice1,08)", "(carol,12)"};
        for (int t = 1; t <= 3; ++t) {
            ASSERT_TRUE(Add(ImageOf(1, t, 1, 1)));
            ASSERT_TRUE(db->SetStudyAccessList(ImageOf(1, t, 1, 1).studyUID.c_str(), lists[t - 1]));
        }
    }

    // The access list of study t of patient 1.
    std::string ListOf(int t) {
        DICOMRecord query;
        query.SetField(rec::StInstUID, ImageOf(1, t, 1, 1).studyUID);
        std::vector<std::string> rows = Rows(query, kQueryAll, {rec::StAdmin});
        return rows.empty() ? "no study" : rows.front();
    }

    User alice = Account("alice1", "Alice123", rights::kWebFull);
    User bobby = Account("bobby", "Bobby123", rights::kUser);
};

}  // namespace

TEST_P(UserAccess, AGrantorSharesReadOnlyWhatItMayShare) {
    DICOMRecord everything;
    User viewer = alice;
    viewer.SetRights(rights::kWebModify);
    EXPECT_EQ(db->ShareStudies(everything, bobby, true, &viewer), -1);
    EXPECT_EQ(db->ShareStudies(everything, alice, true, &alice), -1);  // to itself
    EXPECT_EQ(ListOf(1), "(alice1,12)");

    EXPECT_EQ(db->ShareStudies(everything, bobby, true, &alice), 1);
    EXPECT_EQ(ListOf(1), "(alice1,12)(bobby,04)");
    EXPECT_EQ(ListOf(2), "(alice1,08)");
    EXPECT_EQ(ListOf(3), "(carol,12)");

    // One study by UID: with the public, and with an unknown account.
    const std::string first = ImageOf(1, 1, 1, 1).studyUID;
    EXPECT_EQ(db->ShareStudy(first.c_str(), alice, true, nullptr), 1);
    EXPECT_EQ(ListOf(1), "(alice1,12)(bobby,04)(guest,04)");
    EXPECT_EQ(db->ShareStudy(first.c_str(), alice, true, "nobody"), -1);
    EXPECT_EQ(db->ShareStudy(nullptr, alice, true, "bobby"), -1);

    EXPECT_EQ(db->ShareStudy(first.c_str(), alice, false, "bobby"), 1);
    EXPECT_EQ(ListOf(1), "(alice1,12)(guest,04)");
    EXPECT_EQ(db->ShareStudy(first.c_str(), alice, false, "bobby"), 0);  // nothing left to remove
}

// Without a grantor (the administration) the target gets its own rights,
// and removing the last entry leaves the study on nobody's list.
TEST_P(UserAccess, TheLastEntryOfAListCanBeRemoved) {
    DICOMRecord third;
    third.SetField(rec::StInstUID, ImageOf(1, 3, 1, 1).studyUID);
    EXPECT_EQ(db->ShareStudies(third, bobby, true, nullptr), 1);
    EXPECT_EQ(ListOf(3), "(carol,12)(bobby,20)");
    User carol = Account("carol", "Carol123", rights::kWebFull);
    EXPECT_EQ(db->ShareStudies(third, carol, false, nullptr), 1);
    EXPECT_EQ(db->ShareStudies(third, bobby, false, nullptr), 1);
    EXPECT_EQ(ListOf(3), "");

    DICOMRecord query;
    query.SetLevel(kLevelStudy);
    Array<DICOMRecord> studies;
    db->FindRecords(query, studies, kQueryDistinct, 0);
    User webBobby = bobby;
    webBobby.SetRights(rights::kWebFull);
    User::FilterRecords(webBobby, studies);
    EXPECT_EQ(studies.Count(), 0u);
}

TEST_P(UserAccess, AnUploadBecomesTheUsersOwnObjects) {
    Identity original = ImageOf(2, 1, 1, 1);
    auto upload = [&](const User& user) {
        DICOMDataObject set;
        MakeObject(set, original);
        return db->StoreUploadedObject(set, user, "Upload of the day", "UPLOADED^PATIENT");
    };
    ASSERT_TRUE(upload(bobby));
    ASSERT_TRUE(upload(bobby));  // again: the same object, not a new one
    ASSERT_TRUE(upload(alice));
    EXPECT_FALSE(upload(User()));

    DICOMRecord query;
    query.SetField(rec::PatID, original.patientID);
    std::vector<std::string> rows =
        Rows(query, kQueryAll, {rec::StAdmin, rec::PatName, rec::StDescr, rec::StInstUID, rec::SerInstUID, rec::ImgSOPInstUID});
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> uids;
    for (const std::string& row : rows) {
        // The uploader's entry, with rights at most 12.
        EXPECT_TRUE(row.rfind("(alice1,12) UPLOADED^PATIENT Upload of the day ", 0) == 0 ||
                    row.rfind("(bobby,12) UPLOADED^PATIENT Upload of the day ", 0) == 0)
            << row;
        std::size_t at = row.find(" 2.25.");
        ASSERT_NE(at, std::string::npos) << row;
        std::string keys = row.substr(at + 1);
        for (std::size_t start = 0, end; start < keys.size(); start = end + 1) {
            end = keys.find(' ', start);
            if (end == std::string::npos) end = keys.size();
            std::string uid = keys.substr(start, end - start);
            EXPECT_TRUE(platform::IsValidUid(uid)) << uid;
            EXPECT_EQ(uid.rfind("2.25.", 0), 0u) << uid;
            uids.push_back(uid);
        }
    }
    ASSERT_EQ(uids.size(), 6u);
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(std::unique(uids.begin(), uids.end()), uids.end());  // each login has its own

    // The file carries the new identity.
    DICOMRecord bobbysUpload;
    SetUserAccess(bobbysUpload, bobby, kAccessAnyRights, rights::kMax);
    Array<DICOMRecord> found;
    db->FindRecords(bobbysUpload, found, kQueryAll, 0);
    ASSERT_EQ(found.Count(), 1u);
    DICOMDataObject stored;
    ASSERT_TRUE(stored.LoadFile(found.First()->element.GetField(rec::Filename), false));
    char uid[65];
    ASSERT_TRUE(stored.GetSOPInstanceUID(uid));
    EXPECT_STREQ(uid, found.First()->element.GetField(rec::ImgSOPInstUID));

    double megabytes = 0;
    EXPECT_EQ(db->ComputeUserSize(bobby, megabytes), 1);
    EXPECT_GT(megabytes, 0.0);
    EXPECT_EQ(db->UpdateUserSizes(nullptr), 4);  // bobby's upload; alice's and her two studies
    EXPECT_EQ(db->FindUser("bobby")->Files(), 1);
}

INSTANTIATE_FOR_EVERY_KIND(UserAccess);
