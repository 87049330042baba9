/*
 * Runs the commands that de-identify a file, file an object under a folder and print a query
 * identifier. RunRecordCommand picks the handler, which gets only the arguments after the
 * command's name. The handlers return 0 for success, 1 when the work fails and 2 when the
 * arguments are wrong. Results go to stdout and messages to stderr, so the output can be piped.
 */
#include "RecordCommands.h"

#include "DumpWriter.h"
#include "QueryKeys.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/dicomdata/SOPClass.h"
#include "ws/records/DataSetFiling.h"
#include "ws/records/DICOMRecord.h"
#include "ws/studydb/DatabaseSettings.h"
#include "toolcli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace ws;

namespace wsdcm {
namespace {

// The site's key as the study database keeps it: "Anonymization.SiteKey" of
// its settings file (given, or the one in the database folder given).
bool KeyFromSettings(const std::string& path, std::string& key) {
    // The error code overload does not throw: a path that does not exist counts as no folder, and
    // the fopen below reports it.
    std::error_code ec;
    std::filesystem::path file = path;
    if (std::filesystem::is_directory(file, ec)) file /= "dbaseInf.dat";
    // Opening the file first gives the system's reason, such as a missing file or denied access,
    // instead of the message about a missing key.
    if (std::FILE* probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        std::fprintf(stderr, "wsdcm: %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    XML xml;
    DatabaseSettings settings;
    if (!xml.SerializeFile(file, true) || !settings.SerializeXML(xml, true) || settings.anonymizationKey.empty()) {
        std::fprintf(stderr, "wsdcm: %s holds no de-identification key (Anonymization.SiteKey)\n", file.c_str());
        return false;
    }
    // The swap hands the key over without leaving it in the settings object, which gets the
    // caller's former string.
    key.swap(settings.anonymizationKey);
    return true;
}

// The key comes from the database's settings or from standard input: one
// given on the command line would show in the process list of every user.
int Anonymize(int argc, char** argv) {
    std::string in, out, settings;
    bool keyFromInput = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--key" || a == "--settings") {
            // An option without its value is a usage error, not a file name.
            if (i + 1 >= argc) return 2;
            const std::string value = argv[++i];
            if (a == "--settings") {
                settings = value;
            } else if (value == "-") {
                keyFromInput = true;
            } else {
                // The message does not repeat the value that was typed.
                std::fprintf(stderr, "wsdcm: --key takes no key on the command line, where every user's process "
                                     "list shows it: give \"--key -\" and the key on standard input, or "
                                     "--settings\n");
                return 2;
            }
        } else if (a.rfind("--", 0) == 0) {
            // Unknown options end here, so a mistyped one is never taken for the input or output
            // file.
            return 2;
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return 2;
        }
    }
    // Both files are required, and the two key sources exclude each other.
    if (in.empty() || out.empty() || (keyFromInput && !settings.empty())) return 2;
    std::string key;
    if (keyFromInput) {
        if (!toolcli::ReadSecretLine(key, "De-identification key: ") || key.empty()) {
            std::fprintf(stderr, "wsdcm: no key on standard input\n");
            return 1;
        }
    } else if (!settings.empty()) {
        if (!KeyFromSettings(settings, key)) return 1;
    } else {
        std::fprintf(stderr, "wsdcm: no key given: values are keyed with a random key of this run\n");
    }
    // An empty key is not passed on: it means that neither source was named, the case announced
    // above.
    if (!key.empty()) SetAnonymizationKey(key);
    // The local copy is overwritten only after the call above, which still needs its bytes.
    std::fill(key.begin(), key.end(), '\0');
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
    // SaveToFolder fills the record, and its Filename field gives the path printed here.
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
            // Whatever is no option must be a key. A last "--level" without a value also lands
            // here, and SetQueryKey refuses it because it has no equals sign.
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
    // The VRs are set before printing, so that the dump can show them; without a dictionary the
    // identifier is printed as built.
    if (RTC* dictionary = GetDictionary()) dictionary->SetVRs(identifier, false);
    std::printf("\n# Dicom-Data-Set\n");
    DumpWriter(stdout).Print(identifier);
    return 0;
}

}  // namespace

// The handlers' codes are never negative, so -1 stays unambiguous for a command that belongs
// elsewhere.
int RunRecordCommand(const std::string& command, int argc, char** argv) {
    if (command == "anonymize") return Anonymize(argc, argv);
    if (command == "place") return Place(argc, argv);
    if (command == "query") return Query(argc, argv);
    return -1;
}

}  // namespace wsdcm
