/*
 * Follows the single Facility row through saves by two pages that each write their own set of
 * columns. The first save creates the row, the second updates it, and neither may disturb the
 * other's values.
 */
#include "DataTestSupport.h"

#include "acq/acqdata/CFacilityRecord.h"

using namespace acqdata;

namespace {

using FacilityRecordTest = AcquisitionDatabaseTest;

TEST_P(FacilityRecordTest, EachPageWritesItsOwnColumnsOfTheOneRow) {
    std::optional<FacilityRow> empty = LoadFacility(database_);
    // With no row in the table the result is still a value, whose texts read as empty.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Text("Facility_Name"), "");

    // The equipment page first: the row is made with a blank name.
    FacilityRow rooms;
    rooms.texts["Room2_XRay_Mafr"] = "Raymax";
    ASSERT_TRUE(SaveFacility(database_, rooms, EquipmentColumns(), false));
    // Read directly from the table, because LoadFacility hides the blank that is stored as the
    // name.
    auto stored = database_.GetActiveConnection()->Execute("SELECT Facility_Name FROM Facility", {}).rows;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0].String(), " ");
    EXPECT_EQ(LoadFacility(database_)->Text("Facility_Name"), ""); // shown without the blank

    FacilityRow facility = *LoadFacility(database_);
    facility.texts["Facility_Address"] = "12 Main St";
    facility.texts["City"] = "Springfield";
    facility.texts["State"] = "IL";
    facility.texts["ZIP"] = "62701";
    facility.facilityType = 2;
    ASSERT_TRUE(SaveFacility(database_, facility, FacilityInfoColumns(), true));
    FacilityRow again = *LoadFacility(database_);
    EXPECT_EQ(InstitutionAddress(again), "12 Main St,Springfield,IL 62701");
    EXPECT_EQ(again.facilityType, 2);
    // The equipment value outlives the second save, which was limited to FacilityInfoColumns().
    EXPECT_EQ(again.Text("Room2_XRay_Mafr"), "Raymax");
    EXPECT_EQ(database_.GetActiveConnection()->Execute("SELECT * FROM Facility", {}).rows.size(), 1u);
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(FacilityRecordTest);
