// wsdcm get takes back objects of every class an archive holds: a study of
// a CR image with its presentation state, report, key object selection and
// PDF, from Orthanc (populated by DCMTK's storescu).

#include "ServeFixture.h"

#include "dicom_peers/OrthancPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace serve_test;

// Writes one small object per class as a text dump, turns each into a DICOM file with dump2dcm,
// stores them all in an Orthanc started for the test and fetches the study back with wsdcm get.
// The objects share one study UID, which is the only key the get sends. Conversion, start and
// store are asserted because each later step needs the one before; the get is judged both by its
// printed summary and by the files it leaves.
TEST(GetClasses, EveryStoredClassComesBack) {
    for (const char* tool : {"storescu", "dump2dcm", "Orthanc"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    TempFolder dir("wsgetclasses");
    const std::string study = kRoot + "95";
    const struct {
        const char* sopClass;
        const char* modality;
        const char* extra;
    } objects[] = {
        {"ComputedRadiographyImageStorage", "CR",
         "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n(0028,0100) US 16\n"
         "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n(7fe0,0010) OW 0001\\0002\\0003\\0004\n"},
        {"GrayscaleSoftcopyPresentationStateStorage", "PR", "(0070,0080) CS [STATE]\n"},
        {"BasicTextSRStorage", "SR", "(0040,a040) CS [CONTAINER]\n"},
        {"KeyObjectSelectionDocumentStorage", "KO", "(0040,a040) CS [CONTAINER]\n"},
        {"EncapsulatedPDFStorage", "DOC", "(0042,0012) LO [application/pdf]\n(0042,0011) OB 25\\50\\44\\46\n"},
    };
    std::vector<std::string> files;
    int n = 0;
    for (const auto& o : objects) {
        ++n;
        const fs::path dump = dir / ("object" + std::to_string(n) + ".dump");
        files.push_back((dir / ("object" + std::to_string(n) + ".dcm")).string());
        // The unnamed stream closes at the end of this statement, so the dump is complete on disk
        // before dump2dcm reads it. For n = 2 the series UID is the study UID plus ".2" and the
        // instance UID adds ".1" to that, which gives each object a series of its own.
        std::ofstream(dump) << "(0008,0016) UI =" << o.sopClass << "\n(0008,0018) UI [" << study << "." << n
                            << ".1]\n(0008,0060) CS [" << o.modality << "]\n(0010,0010) PN [CLASSES^TEST]\n"
                            << "(0010,0020) LO [K1]\n(0020,000d) UI [" << study << "]\n(0020,000e) UI [" << study
                            << "." << n << "]\n" << o.extra;
        auto written = RunTool({"dump2dcm", "+te", dump.string(), files.back()});
        ASSERT_EQ(written.status, 0) << written.output;
    }
    dicom_peers::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.Start(dir / "orthanc", "ORTHANC", dicom_peers::OrthancModality{"WSDCM", "127.0.0.1", 104}))
        << orthanc.Log();
    const std::string port = std::to_string(orthanc.DicomPort());
    // The caller's title here is the one registered with Orthanc above. The files go last, since
    // storescu takes host and port before them.
    std::vector<std::string> store = {"storescu", "-aet", "WSDCM", "-aec", "ORTHANC", "127.0.0.1", port};
    store.insert(store.end(), files.begin(), files.end());
    auto stored = RunTool(store);
    ASSERT_EQ(stored.status, 0) << stored.output;

    const fs::path out = dir / "got";
    auto got = RunTool({kWsdcm, "get", "--to", "ORTHANC@127.0.0.1:" + port, "--out", out.string(), "--level", "STUDY",
                        "StudyInstanceUID=" + study});
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("5 completed, 0 failed"), std::string::npos) << got.output;
    // The map is keyed by SOP instance UID, so five entries mean five different instances, not
    // merely five files.
    EXPECT_EQ(FilesByInstance(out).size(), 5u);
}
