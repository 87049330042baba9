// The providers read no more rows than they can answer, on every kind of
// the study database: a C-FIND holds one match more than the acceptor
// sends (so that it can say there were more), a retrieve the objects it
// sends (their rows and file headers) and only the number of the rest.

#include "ws/dbservices/DatabaseServices.h"

#include "DatabaseKinds.h"
#include "ws/dicomnet/SCProvider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace ws;
using namespace studydb_test;

namespace {

constexpr const char* kRoot = "1.2.826.0.1.3680043.2.1125.40.";

class ServiceLimits : public DatabaseKinds {
protected:
    // `studies` studies of one patient, the first holding `images` images
    // (rows only: the files are never read here but for their headers),
    // written in bulk: row by row would take a sync each.
    void Fill(int studies, int images) {
        if (GetParam() == Kind::File) {
            db.reset();
            std::FILE* file = std::fopen((std::filesystem::path(folder) / "dbaseRec.dat").c_str(), "wb");
            ASSERT_TRUE(file);
            for (int t = 0; t < studies; ++t) {
                for (int i = 0; i < (t == 0 ? images : 1); ++i) {
                    DICOMRecord row = Row(t, i);
                    ASSERT_TRUE(row.Serialize(file, false));
                }
            }
            std::fclose(file);
            Reopen();
            return;
        }
        ASSERT_TRUE(db->ExecuteSQL("INSERT INTO Pat (PatID, PatName) VALUES ('P1', 'LIMIT^TEST')"));
        auto insert = [this](const std::string& head, int count, const std::function<std::string(int)>& values) {
            for (int first = 0; first < count; first += 500) {
                std::string sql = head;
                for (int n = first; n < std::min(count, first + 500); ++n) sql += (n > first ? ", " : "") + values(n);
                ASSERT_TRUE(db->ExecuteSQL(sql.c_str()));
            }
        };
        insert("INSERT INTO St (StInstUID, PatID, StudyDate) VALUES ", studies,
               [](int t) { return "('" + Study(t) + "', 'P1', 20240102)"; });
        insert("INSERT INTO Ser (SerInstUID, StInstUID, SerModality) VALUES ", studies,
               [](int t) { return "('" + Study(t) + ".1', '" + Study(t) + "', 'CR')"; });
        insert("INSERT INTO Img (ImgSOPInstUID, SerInstUID, Filename) VALUES ", studies - 1 + images, [this, images](int n) {
            const int t = n < images ? 0 : n - images + 1, i = n < images ? n : 0;
            const DICOMRecord row = Row(t, i);
            return "('" + std::string(row.GetField(rec::ImgSOPInstUID)) + "', '" + Study(t) + ".1', '" +
                   row.GetField(rec::Filename) + "')";
        });
    }
    static std::string Study(int t) { return kRoot + std::to_string(t); }
    DICOMRecord Row(int t, int i) {
        DICOMRecord row;
        row.SetField(rec::PatID, "P1");
        row.SetField(rec::PatName, "LIMIT^TEST");
        row.SetField(rec::StInstUID, Study(t));
        row.SetField(rec::SerInstUID, Study(t) + ".1");
        row.SetField(rec::SerModality, "CR");
        row.SetField(rec::ImgSOPInstUID, Study(t) + ".1." + std::to_string(i));
        row.SetField(rec::Filename, folder + "/missing/" + std::to_string(t) + "-" + std::to_string(i) + ".dcm");
        row.studyDate.Parse("20240102", DateTime::kDate);
        return row;
    }
    PeerInfo Viewer() { return {"127.0.0.1", "VIEWER", "KESTRUM"}; }
};
INSTANTIATE_FOR_EVERY_KIND(ServiceLimits);

}  // namespace

TEST_P(ServiceLimits, AFindHoldsOneMatchMoreThanItAnswers) {
    Fill(SCProvider::kMaxFindMatches + 500, 1);
    DatabaseServices services(*db);
    DICOMDataObject identifier;
    Put(identifier, 0x0008, 0x0052, "STUDY", "CS");
    Put(identifier, 0x0010, 0x0020, "P1", "LO");
    Put(identifier, 0x0020, 0x000D, "", "UI");
    std::unique_ptr<IFindAnswers> answers;
    ASSERT_EQ(services.Find(identifier, "1.2.840.10008.5.1.4.1.2.2.1", Viewer(), answers), status::kSuccess);
    ASSERT_TRUE(answers);
    std::uint32_t read = 0;
    for (DICOMDataObject match; answers->Next(match); match.Reset()) ++read;
    EXPECT_EQ(read, SCProvider::kMaxFindMatches + 1);
}

TEST_P(ServiceLimits, ARetrieveReadsTheObjectsItSendsAndCountsTheRest) {
    Fill(1, SCProvider::kMaxRetrieveObjects + 100);
    DatabaseServices services(*db);
    DICOMDataObject identifier;
    Put(identifier, 0x0008, 0x0052, "STUDY", "CS");
    Put(identifier, 0x0020, 0x000D, Study(0), "UI");
    std::unique_ptr<IRetrieveObjects> objects;
    ASSERT_EQ(services.Retrieve(identifier, "1.2.840.10008.5.1.4.1.2.2.2", Viewer(), objects), status::kSuccess);
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->Count(), SCProvider::kMaxRetrieveObjects + 100);
    std::uint32_t held = 0;
    for (DICOMDataObject object; objects->Next(object) != IRetrieveObjects::Fetched::End; object.Reset()) ++held;
    EXPECT_EQ(held, SCProvider::kMaxRetrieveObjects);
}
