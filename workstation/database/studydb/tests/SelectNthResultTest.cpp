/*
 * Checks how a result list is narrowed to one study, series or image chosen by its number. Each
 * row fills a fresh list with the same four images, because the call changes the list, then
 * compares the answer and the images left.
 */
#include "ws/studydb/SelectNthResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ws;

namespace {

// Images "study.series.number" of one patient.
void Fill(Array<DICOMRecord>& list, std::initializer_list<const char*> images) {
    for (const char* image : images) {
        std::string id(image);
        DICOMRecord r;
        r.SetField(rec::PatID, "P1");
        r.SetField(rec::StInstUID, "1.2." + id.substr(0, 1));
        r.SetField(rec::SerInstUID, "1.2." + id.substr(0, 3));
        r.SetField(rec::ImgSOPInstUID, "1.2." + id);
        r.SetField(rec::ImgNumber, id.substr(4));
        r.SetLevelValue(kLevelImage);
        list.Add(r);
    }
}

std::vector<std::string> Instances(Array<DICOMRecord>& list) {
    std::vector<std::string> out;
    for (auto* node = list.First(); node; node = node->next)
        out.emplace_back(std::string(node->element.GetField(rec::ImgSOPInstUID)).substr(4));
    return out;
}

}  // namespace

TEST(SelectNthResult, OneStudySeriesOrImageOfTheResults) {
    struct Case {
        const char* what;
        int queryLevel, level, n;
        bool grouped;
        int result;
        std::vector<std::string> kept;
    };
    // In sorted order the images are 1.1.1, 1.1.2, 1.2.3, 2.1.4, so the third ungrouped is 1.2.3.
    // The answer 4 matches the number of candidates, not the one image kept. Grouped, the first
    // series has only two images, so a third gives 0.
    const Case cases[] = {
        {"the third of two studies", kLevelStudy, kLevelStudy, 3, false, 0, {}},
        {"the second study", kLevelStudy, kLevelStudy, 2, false, 2, {"2.1.4"}},
        {"the second series of the first study", kLevelStudy, kLevelSeries, 2, false, 2, {"1.2.3"}},
        {"the second image of the first series", kLevelSeries, kLevelImage, 2, false, 2, {"1.1.2"}},
        {"the third image, ungrouped", kLevelImage, kLevelImage, 3, false, 4, {"1.2.3"}},
        {"the third image of the first series, grouped", kLevelImage, kLevelImage, 3, true, 0, {}},
        {"a patient-level query", kLevelPatient, kLevelStudy, 1, false, 0, {}},
        {"a level above the query's", kLevelSeries, kLevelStudy, 1, false, 0, {}},
        {"n of 0", kLevelStudy, kLevelStudy, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        Array<DICOMRecord> results;
        // Given out of order, so choosing by place in the list would pick the wrong image.
        Fill(results, {"2.1.4", "1.2.3", "1.1.2", "1.1.1"});
        DICOMRecord query;
        query.SetLevelValue(c.queryLevel);
        EXPECT_EQ(SelectNthResult(query, results, c.level, c.n, c.grouped), c.result) << c.what;
        // Where the answer is 0 the list must end up empty, not unchanged.
        EXPECT_EQ(Instances(results), c.kept) << c.what;
    }
}
