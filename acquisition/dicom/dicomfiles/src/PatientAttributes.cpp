/*
 * Writes a patient's values into the top level of a data set, treating animals and other patients
 * differently. A species, either given or already in the data set, makes the patient an animal:
 * its animal attributes are then written even when empty, while otherwise only those already
 * present are changed.
 */
#include "acq/dicomfiles/PatientAttributes.h"

#include <cstdint>
#include <initializer_list>

namespace dicomfiles {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;

namespace {

constexpr std::uint32_t kPatientName = Tag(0x0010, 0x0010);
constexpr std::uint32_t kPatientId = Tag(0x0010, 0x0020);
constexpr std::uint32_t kBirthDate = Tag(0x0010, 0x0030);
constexpr std::uint32_t kSex = Tag(0x0010, 0x0040);
constexpr std::uint32_t kSpecies = Tag(0x0010, 0x2201);
constexpr std::uint32_t kNeutered = Tag(0x0010, 0x2203);
constexpr std::uint32_t kBreed = Tag(0x0010, 0x2292);
constexpr std::uint32_t kBreedCode = Tag(0x0010, 0x2293);
constexpr std::uint32_t kBreedRegistration = Tag(0x0010, 0x2294);
constexpr std::uint32_t kResponsiblePerson = Tag(0x0010, 0x2297);
constexpr std::uint32_t kResponsibleRole = Tag(0x0010, 0x2298);
constexpr std::uint32_t kResponsibleOrganisation = Tag(0x0010, 0x2299);
// The role of the named responsible person of an animal.
constexpr char kOwnerRole[] = "OWNER";

// The patient module lies at the top level of the data set.
pDICOMELEMENT Top(LDicomDS& ds, std::uint32_t tag) { return ds.FindFirstElement(nullptr, tag, false); }

// Returns null only if the insertion gives no element.
pDICOMELEMENT TopOrInserted(LDicomDS& ds, std::uint32_t tag) {
    if (pDICOMELEMENT found = Top(ds, tag)) return found;
    return ds.InsertElement(nullptr, tag, LDicomDS::GetDictionaryVR(tag));
}

bool Put(LDicomDS& ds, std::uint32_t tag, const std::string& value) {
    pDICOMELEMENT element = TopOrInserted(ds, tag);
    return element != nullptr && ds.SetStringValue(element, value) == dicomkit::kSuccess;
}

// Changes the element only where the file has it.
bool PutIfPresent(LDicomDS& ds, std::uint32_t tag, const std::string& value) {
    pDICOMELEMENT element = Top(ds, tag);
    return element == nullptr || ds.SetStringValue(element, value) == dicomkit::kSuccess;
}

}  // namespace

// Stops at the first failure; elements set before it keep their new values.
bool PutPatientAttributes(LDicomDS& ds, const PatientAttributes& values, bool withPatientId) {
    bool set = Put(ds, kPatientName, values.name) && Put(ds, kBirthDate, values.birthDate) && Put(ds, kSex, values.sex) &&
               (!withPatientId || Put(ds, kPatientId, values.id));
    if (!set) return false;
    pDICOMELEMENT species = Top(ds, kSpecies);
    // An empty given species does not erase the one in the data set, which still marks the patient
    // as an animal.
    const bool animal = !values.species.empty() || (species != nullptr && !ds.GetStringValue(species).value_or("").empty());
    if (!values.species.empty()) set = Put(ds, kSpecies, values.species);
    // Both functions share a signature, so one choice covers the owner, breed and neuter status
    // below.
    auto put = animal ? Put : PutIfPresent;
    set = set && put(ds, kResponsiblePerson, values.ownerName) && put(ds, kBreed, values.breed) &&
          put(ds, kNeutered, values.neutered);
    if (!set) return false;
    // The role goes with a named owner, and only with one.
    if (!values.ownerName.empty() && (animal || Top(ds, kResponsiblePerson) != nullptr)) {
        if (!Put(ds, kResponsibleRole, kOwnerRole)) return false;
    } else if (pDICOMELEMENT role = Top(ds, kResponsibleRole)) {
        ds.DeleteElement(role);
    }
    // Elements already there keep their values; missing ones are inserted without setting one.
    if (animal)
        for (std::uint32_t tag : {kBreedCode, kBreedRegistration, kResponsibleOrganisation})
            if (TopOrInserted(ds, tag) == nullptr) return false;
    return true;
}

}  // namespace dicomfiles
