#pragma once
// A scheduled exam as the worklist node describes it (MWLITEMDATA), the keys
// of a worklist query, the images a completed procedure step reports, and
// what the owners of worklist jobs are told.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "acq/dicomkit/LDicomDS.h"

namespace dicomnet {

// Positions of MWLITEMDATA's 27 texts (1-based) and the elements that fill them.
enum MwlField : int {
    kMwlPatientName = 1,          // (0010,0010)
    kMwlPatientId = 2,            // (0010,0020)
    kMwlOwnerName = 3,            // (0010,2297)
    kMwlSpecies = 4,              // (0010,2201)
    kMwlBreed = 5,                // (0010,2292)
    kMwlBirthDate = 6,            // (0010,0030)
    kMwlSex = 7,                  // (0010,0040)
    kMwlAccession = 8,            // (0008,0050)
    kMwlStepStartDate = 9,        // (0040,0002)
    kMwlStepStartTime = 10,       // (0040,0003)
    kMwlPerformingPhysician = 11, // (0040,0006)
    kMwlStepDescription = 12,     // (0040,0007)
    kMwlStepId = 13,              // (0040,0009)
    kMwlStationAE = 14,           // (0040,0001)
    kMwlLocation = 15,            // (0040,0011)
    kMwlReferringPhysician = 16,  // (0008,0090)
    kMwlRequestingPhysician = 17, // (0032,1032)
    kMwlProcedureId = 18,         // (0040,1001)
    kMwlProcedureDescription = 19,// (0032,1060)
    kMwlPriority = 20,            // (0040,1003)
    kMwlStudyUid = 21,            // (0020,000D)
    // 22 to 25 are kept for the caller and never filled from an answer.
    kMwlPerformedStationAE = 26,  // our own AE title, set when a step is reported
    kMwlNeutered = 27,            // (0010,2203)
    kMwlFieldCount = 27,
};

class MWLITEMDATA {
public:
    virtual ~MWLITEMDATA() = default;
    std::string& operator[](int position) { return fields_.at(static_cast<std::size_t>(position - 1)); }
    const std::string& operator[](int position) const { return fields_.at(static_cast<std::size_t>(position - 1)); }
    bool operator==(const MWLITEMDATA& other) const { return fields_ == other.fields_; }

private:
    std::array<std::string, kMwlFieldCount> fields_{};
};

// The element each answer field comes from (0 for the fields no answer fills).
std::uint32_t MwlFieldTag(int position);

// The matching keys of a worklist query; empty keys match everything.
// Dates are DICOM texts: one date "YYYYMMDD" or a range "YYYYMMDD-YYYYMMDD".
struct WorklistKeys {
    std::string modality;
    std::string scheduledDate;
    std::string lastName;
    std::string firstName;
    std::string patientId;
    std::string accessionNumber;
    std::string procedureId;
};

// The patient-name key: "SMITH^*" for SMITH alone, "*^JO" for JO alone,
// "SMITH^JO^*" for both; a name with a "*" of its own is taken as written.
std::string ComposePatientNameKey(const std::string& lastName, const std::string& firstName);

// The C-FIND identifier of a worklist query: every attribute the exam is
// taken from as a return key (the scheduled step's inside (0040,0100)), the
// non-empty keys as matching values.
dicomkit::LDicomDS BuildWorklistIdentifier(const WorklistKeys& keys);

// The raw texts of a worklist answer, by field: each element's value as it
// arrived (names with their carets, dates and times in DICOM form).
MWLITEMDATA ReadWorklistAnswer(const dicomkit::LDicomDS& answer);

// One image of the closed study, for the completed procedure step.
struct PerformedImage {
    std::string seriesInstanceUid;
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string protocolName;
};

// An owner that lists worklist answers (the worklist dialog): told of every
// pending answer as it arrives.
class IWorklistList {
public:
    virtual ~IWorklistList() = default;
    virtual void AddWorklistItem(const dicomkit::LDicomDS& answer) = 0;
};

// An owner that waits for the one answer to its accession number (the scan
// dialog): told once when the query has ended, with the answer whose
// accession number matched (null when none did) and, when the node could not
// be reached, the string id of the message to show (0 otherwise).
class IWorklistResult {
public:
    virtual ~IWorklistResult() = default;
    virtual void OnMWLQueryResult(const dicomkit::LDicomDS* match, int stringId) = 0;
};

}  // namespace dicomnet
