/*
 * Reads and writes the single row of the Facility table as a map from column name to text, plus a
 * numeric facility type. The column lists supply both the SQL and the map keys, so loading and
 * saving agree on names. Empty texts are stored as NULL and read back as empty, except
 * Facility_Name, which is kept as one space and loses leading spaces on loading. Database errors
 * end in nullopt or false, not in an exception.
 */
#include "acq/acqdata/CFacilityRecord.h"

#include "ado/CADOTransaction.h"

#include <algorithm>

namespace acqdata {

using ado::CADOValue;

namespace {

CADOValue TextOrNull(const std::string& text) {
    return text.empty() ? CADOValue::Null() : CADOValue::Text(text);
}

// Joined once, on first use: 17 facility columns, then 8 of equipment. LoadFacility relies on the
// same order when it builds the SELECT and when it reads the row.
const std::vector<std::string>& AllTextColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> all = FacilityInfoColumns();
        for (const std::string& column : EquipmentColumns())
            all.push_back(column);
        return all;
    }();
    return columns;
}

}  // namespace

// A column the map lacks reads as empty, so SaveFacility clears a listed column that the row does
// not hold.
std::string FacilityRow::Text(const std::string& column) const {
    auto it = texts.find(column);
    return it == texts.end() ? std::string() : it->second;
}

const std::vector<std::string>& FacilityInfoColumns() {
    static const std::vector<std::string> columns = {
        "Facility_Name",        "Facility_Address",      "City",                  "State",
        "ZIP",                  "Country",               "Facility_Phone",        "Facility_Fax",
        "Dept_Supervisor_Name", "Dept_Supervisor_Phone", "Dept_Supervisor_EMail", "PACS_Admin_Name",
        "PACS_Admin_Phone",     "PACS_Admin_EMail",      "Tessaro_Contact_Name",  "Tessaro_Contact_Phone",
        "Tessaro_Contact_EMail"};
    return columns;
}

const std::vector<std::string>& EquipmentColumns() {
    static const std::vector<std::string> columns = {"Room1_XRay_Mafr", "Room1_XRay_Model", "Room2_XRay_Mafr",
                                                     "Room2_XRay_Model", "Room3_XRay_Mafr", "Room3_XRay_Model",
                                                     "Room4_XRay_Mafr", "Room4_XRay_Model"};
    return columns;
}

// An empty table is no error: it gives a default row, while nullopt means that the query or a
// conversion failed.
std::optional<FacilityRow> LoadFacility(ado::CADODatabase& database) {
    std::string select = "SELECT Facility_Type";
    for (const std::string& column : AllTextColumns())
        select += ", " + column;
    try {
        auto rows = database.GetActiveConnection()->Execute(select + " FROM Facility", {}).rows;
        FacilityRow row;
        if (rows.empty())
            return row;
        row.facilityType = rows[0][0].IsNullOrEmpty() ? 0 : int(rows[0][0].Integer());
        for (size_t i = 0; i < AllTextColumns().size(); ++i) {
            // Facility_Type sits at index 0, so text column i is at i + 1; Facility_Name is
            // rows[0][1].
            const CADOValue& value = rows[0][i + 1];
            row.texts[AllTextColumns()[i]] = value.Type() == ado::FieldType::Text ? value.String() : std::string();
        }
        std::string& name = row.texts["Facility_Name"];
        // Undoes the placeholder of SaveFacility: " " holds nothing but a space and is erased
        // whole, while "  A" loses two characters and becomes "A".
        name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
        return row;
    } catch (const ado::CADOException&) {
        return std::nullopt;
    }
}

// Writes just the listed columns; an update leaves the others as they were. The names become part
// of the SQL text and cannot be bound, so they must come from the column lists, not from input.
bool SaveFacility(ado::CADODatabase& database, const FacilityRow& row, const std::vector<std::string>& columns,
                  bool withType) {
    // The three vectors run in parallel: entry i of each belongs to the same '?'.
    std::vector<std::string> names;
    std::vector<CADOValue> values;
    std::vector<ado::FieldType> types;
    for (const std::string& column : columns) {
        std::string text = row.Text(column);
        if (column == "Facility_Name" && text.empty())
            text = " ";
        names.push_back(column);
        values.push_back(TextOrNull(text));
        types.push_back(ado::FieldType::Text);
    }
    if (withType) {
        names.push_back("Facility_Type");
        values.push_back(CADOValue::Int16(std::int16_t(row.facilityType)));
        types.push_back(ado::FieldType::Int16);
    }
    try {
        ado::CADOConnection& connection = *database.GetActiveConnection();
        ado::CADOTransaction transaction(connection);
        // The table keeps one row; it has no key, so "the first row" is all
        // of them (there is never more than one).
        bool exists = !connection.Execute("SELECT Facility_Name FROM Facility", {}).rows.empty();
        if (exists) {
            std::string assignments;
            for (const std::string& name : names)
                assignments += (assignments.empty() ? "" : ", ") + name + " = ?";
            connection.Execute("UPDATE Facility SET " + assignments, values, types);
        } else {
            // A new row gets the placeholder name even when the caller saves other columns, such
            // as equipment alone.
            if (std::find(names.begin(), names.end(), "Facility_Name") == names.end()) {
                names.push_back("Facility_Name");
                values.push_back(CADOValue::Text(" "));
                types.push_back(ado::FieldType::Text);
            }
            std::string list, marks;
            for (const std::string& name : names) {
                list += (list.empty() ? "" : ", ") + name;
                marks += marks.empty() ? "?" : ", ?";
            }
            connection.Execute("INSERT INTO Facility (" + list + ") VALUES (" + marks + ")", values, types);
        }
        transaction.Commit();
        return true;
    } catch (const ado::CADOException&) {
        return false;
    }
}

std::string InstitutionAddress(const FacilityRow& row) {
    return row.Text("Facility_Address") + "," + row.Text("City") + "," + row.Text("State") + " " + row.Text("ZIP");
}

}  // namespace acqdata
