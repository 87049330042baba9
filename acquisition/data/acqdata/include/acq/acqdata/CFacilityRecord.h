#pragma once
// The single row of the Facility table: the facility's name, address,
// contacts and type, and the X-ray equipment of four rooms. Two pages edit
// it, each its own columns; a save changes the first row or adds one.

#include "ado/CADODatabase.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace acqdata {

// Text columns by name; Facility_Type separately.
struct FacilityRow {
    std::map<std::string, std::string> texts;
    int facilityType = 0;  // 0 hospital, 1 imaging clinic, 2 office suite

    std::string Text(const std::string& column) const;
};

// The text columns each page writes.
const std::vector<std::string>& FacilityInfoColumns();  // the facility page (Facility_Type besides)
const std::vector<std::string>& EquipmentColumns();     // the eight Room columns

// The first row; an empty row when the table has none; nothing on a
// database failure. Facility_Name comes without leading blanks.
std::optional<FacilityRow> LoadFacility(ado::CADODatabase& database);

// Writes `columns` (and Facility_Type when `withType`) into the first row,
// or into a new row whose Facility_Name is a single blank unless written.
// An empty Facility_Name is stored as a single blank.
bool SaveFacility(ado::CADODatabase& database, const FacilityRow& row, const std::vector<std::string>& columns,
                  bool withType);

// The institution address of the DICOM files and the image overlay:
// address, ",", city, ",", state, " ", ZIP.
std::string InstitutionAddress(const FacilityRow& row);

}  // namespace acqdata
