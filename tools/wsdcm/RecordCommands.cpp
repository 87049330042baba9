#include "RecordCommands.h"

#include "DumpWriter.h"
#include "QueryKeys.h"
#include "dicomdata/DataSetUtilities.h"
#include "dicomdata/DICOMObject.h"
#include "dicomdata/RTC.h"
#include "dicomdata/SOPClass.h"
#include "records/DataSetFiling.h"
#include "records/DICOMRecord.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace ws;

namespace wsdcm {
namespace {

int Anonymize(int argc, char** argv) {
    std::string in, out, key;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) key = argv[++i];
        else if (in.empty()) in = argv[i];
        else if (out.empty()) out = argv[i];
        else return 2;
    }
    if (in.empty() || out.empty()) return 2;
    if (key.empty()) std::fprintf(stderr, "wsdcm: no --key: values are keyed with a random key of this run\n");
    else SetAnonymizationKey(key);
    if (AnonymizeFile(in.c_str(), out.c_str())) return 0;
    std::fprintf(stderr, "wsdcm: cannot de-identify %s into %s\n", in.c_str(), out.c_str());
    return 1;
}

int Place(int argc, char** argv) {
    if (argc != 2) return 2;
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(argv[0], false)) {
        std::fprintf(stderr, "wsdcm: cannot read %s as DICOM\n", argv[0]);
        return 1;
    }
    DICOMRecord record;
    if (!SaveToFolder(dataSet, argv[1], false, &record, false)) {
        std::fprintf(stderr, "wsdcm: cannot file %s under %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("%s\n", record.GetField(rec::Filename));
    return 0;
}

int Query(int argc, char** argv) {
    DICOMRecord record;
    int root = kStudyRoot;
    bool returnKeys = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--level" && i + 1 < argc) {
            int level = ParseLevel(argv[++i]);
            if (!level) return 2;
            record.SetLevelValue(level);
        } else if (a == "--root" && i + 1 < argc) {
            std::string r = argv[++i];
            root = r == "patient" ? kPatientRoot : r == "patient-study" ? kPatientStudyOnly : kStudyRoot;
        } else if (a == "--return-keys") {
            returnKeys = true;
        } else if (!SetQueryKey(record, a)) {
            return 2;
        }
    }
    DICOMDataObject identifier;
    if (!record.BuildQuery(identifier, returnKeys, root)) {
        std::fprintf(stderr, "wsdcm: no identifier: a key above the query level is not known\n");
        return 1;
    }
    if (RTC* dictionary = GetDictionary()) dictionary->SetVRs(identifier, false);
    std::printf("\n# Dicom-Data-Set\n");
    DumpWriter(stdout).Print(identifier);
    return 0;
}

}  // namespace

int RunRecordCommand(const std::string& command, int argc, char** argv) {
    if (command == "anonymize") return Anonymize(argc, argv);
    if (command == "place") return Place(argc, argv);
    if (command == "query") return Query(argc, argv);
    return -1;
}

}  // namespace wsdcm
