#pragma once
// The patient and owner attributes the database keeps for a patient, as its
// stored files carry them, and their rewrite into a loaded file (an image or
// its presentation state): what Edit Patient and Merge Study change in the
// rows goes into the files in the same step.

#include <string>

#include "acq/dicomkit/LDicomDS.h"

namespace dicomfiles {

struct PatientAttributes {
    std::string name;       // person-name form, Last^First
    std::string id;
    std::string birthDate;  // raw "YYYYMMDD", or empty
    std::string sex;
    std::string ownerName;  // Responsible Person, person-name form, or empty
    std::string species;    // empty: the file's own stays (the rows keep none)
    std::string breed;
    std::string neutered;
};

// Sets the values in `ds`: name, birth date and sex always, the ID with
// `withPatientId`. For an animal (the values or the file name a species) the
// owner, breed and neutered state are written whole, with the owner's role
// and the breed's empty code and registration and responsible organisation
// where the file has none; a person's file only has those it already holds
// changed. False when an element cannot be set.
bool PutPatientAttributes(dicomkit::LDicomDS& ds, const PatientAttributes& values, bool withPatientId);

}  // namespace dicomfiles
