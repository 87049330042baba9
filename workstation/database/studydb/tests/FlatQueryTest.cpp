// The flat record file's answers on a small database: which studies a query
// finds (wildcards, date ranges, empty keys, no match), that an answer holds
// its own row's values only (never one of a row skipped before it), and that
// the data-set answers a local find keeps are the ones the list form gives.

#include "ws/studydb/DICOMDatabase.h"

#include "ws/dicomdata/DICOMObject.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace ws;

namespace {

struct Row {
    const char* study;
    const char* series;
    const char* name;
    int year, month, day;  // year 0: no study date
    const char* description;
    const char* modality;
};

// Rows of one series of one image each, but study 3 with two series; the
// file holds them in study order, so the name queries skip rows first.
const Row kRows[] = {
    {"1.2.1", "1.2.1.1", "ADAMS^ANN", 2021, 3, 4, "CHEST", "CR"},
    {"1.2.2", "1.2.2.1", "BAKER^BOB", 0, 0, 0, "", "CR"},
    {"1.2.3", "1.2.3.1", "BAKER^BETTY", 2022, 1, 10, "HAND", "CR"},
    {"1.2.3", "1.2.3.2", "BAKER^BETTY", 2022, 1, 10, "HAND", "DX"},
    {"1.2.4", "1.2.4.1", "CARTER^CY", 2021, 3, 5, "", "MR"},
};

void Fill(DICOMDatabase& db) {
    int patient = 0;
    for (const Row& row : kRows) {
        DICOMRecord r;
        r.SetField(rec::PatID, "P" + std::to_string(++patient));
        r.SetField(rec::PatName, row.name);
        r.SetField(rec::StInstUID, row.study);
        r.SetField(rec::StDescr, row.description);
        r.SetField(rec::SerInstUID, row.series);
        r.SetField(rec::SerModality, row.modality);
        r.SetField(rec::ImgSOPInstUID, std::string(row.series) + ".1");
        r.SetField(rec::Filename, std::string("/archive/") + row.series + ".dcm");
        if (row.year) r.studyDate.SetDate(row.year, row.month - 1, row.day - 1);  // months and days count from 0
        r.SetLevelValue(kLevelImage);
        ASSERT_TRUE(db.AddRecord(r, true));
    }
}

std::string Text(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element) {
    char value[256] = {};
    return dataSet.GetString(value, sizeof value, group, element) ? value : "";
}

// What a data-set answer says of its study.
std::string Describe(DICOMObject& answer) {
    return Text(answer, 0x0020, 0x000D) + "|" + Text(answer, 0x0010, 0x0010) + "|" + Text(answer, 0x0008, 0x1030) +
           "|" + Text(answer, 0x0008, 0x0020);
}

}  // namespace

TEST(FlatQuery, AnswersMatchTheirRowsAndBothAnswerFormsAgree) {
    testing_support::TempFolder root("flatquery");
    DICOMDatabase db;
    ASSERT_TRUE(db.Open((root / "db").c_str(), nullptr, nullptr));
    Fill(db);

    struct Case {
        const char* what;
        int level;
        const char* name;
        const char* dates;  // null: no range
        const char* modality;
        std::vector<std::string> studies;
    };
    const Case cases[] = {
        {"empty keys", kLevelStudy, nullptr, nullptr, nullptr, {"1.2.1", "1.2.2", "1.2.3", "1.2.4"}},
        {"a trailing star", kLevelStudy, "BAKER*", nullptr, nullptr, {"1.2.2", "1.2.3"}},
        {"a question mark", kLevelStudy, "B?KER^B*", nullptr, nullptr, {"1.2.2", "1.2.3"}},
        {"an exact name", kLevelStudy, "ADAMS^ANN", nullptr, nullptr, {"1.2.1"}},
        {"a closed date range", kLevelStudy, nullptr, "20210301-20210331", nullptr, {"1.2.1", "1.2.4"}},
        {"an open date range", kLevelStudy, nullptr, "20220101-", nullptr, {"1.2.3"}},
        {"a name and a range", kLevelStudy, "BAKER*", "20210101-20221231", nullptr, {"1.2.3"}},
        {"no match", kLevelStudy, "NOBODY*", nullptr, nullptr, {}},
        {"series of one modality", kLevelSeries, nullptr, nullptr, "DX", {"1.2.3"}},
        {"every image", kLevelImage, nullptr, nullptr, nullptr, {"1.2.1", "1.2.2", "1.2.3", "1.2.3", "1.2.4"}},
    };
    for (const Case& c : cases) {
        DICOMRecord query;
        query.SetLevelValue(c.level);
        if (c.name) query.SetField(rec::PatName, c.name);
        if (c.modality) query.SetField(rec::SerModality, c.modality);
        if (c.dates) {
            ASSERT_TRUE(query.studyDate.Parse(c.dates, 0)) << c.what;
        }
        DICOMRecord identifierSource(query);
        identifierSource.SetLevelValue(c.level);

        Array<DICOMRecord> found;
        ASSERT_TRUE(db.FindRecords(query, found, kQueryDistinct, 0)) << c.what;
        std::vector<std::string> studies;
        for (auto* node = found.First(); node; node = node->next) {
            const DICOMRecord& answer = node->element;
            studies.emplace_back(answer.GetField(rec::StInstUID));
            const Row* row = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) {
                return studies.back() == r.study;
            });
            ASSERT_NE(row, std::end(kRows)) << c.what;
            // Its own row's values, whatever the rows read and skipped before.
            EXPECT_STREQ(answer.GetField(rec::PatName), row->name) << c.what;
            EXPECT_STREQ(answer.GetField(rec::StDescr), row->description) << c.what;
            EXPECT_EQ(answer.studyDate.IsEmpty(), row->year == 0) << c.what;
            EXPECT_EQ(answer.Level(), c.level) << c.what;
        }
        std::sort(studies.begin(), studies.end());
        EXPECT_EQ(studies, c.studies) << c.what;

        // The data-set answers, in the list form and in the kept form, to the
        // study-level identifier the browser asks with.
        if (c.level != kLevelStudy) continue;
        DICOMDataObject identifier;
        ASSERT_TRUE(identifierSource.BuildQuery(identifier, true, kStudyRoot)) << c.what;
        DICOMDataObject again;
        again.Copy(identifier);
        Array<DICOMDataObject> listed;
        db.FindObjects(identifier, listed);
        std::vector<std::unique_ptr<DICOMDataObject>> kept;
        db.FindObjects(again, kept);
        ASSERT_EQ(kept.size(), listed.Count()) << c.what;
        EXPECT_EQ(kept.size(), c.studies.size()) << c.what;
        std::size_t i = 0;
        for (auto* node = listed.First(); node; node = node->next, ++i)
            EXPECT_EQ(Describe(*kept[i]), Describe(node->element)) << c.what << ", answer " << i;
    }
}
