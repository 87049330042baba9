// De-identification against the standard's own table: every attribute of
// DICOM PS3.15 Table E.1-1 (basic-profile.tsv, the table as the standard
// prints it), carried by an object that is then de-identified, shows an
// effect its action allows.

#include "platform/Uid.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/foundation/UID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ws;

namespace {

struct Row {
    std::string tagText, action, name;
    std::uint16_t group = 0, element = 0;
};

// The table's rows; a repeating or private row stands for one tag of its kind.
std::vector<Row> StandardTable() {
    std::vector<Row> rows;
    std::ifstream file(WS_BASIC_PROFILE_TABLE);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Row row;
        std::getline(fields, row.tagText, '\t');
        std::getline(fields, row.action, '\t');
        std::getline(fields, row.name);
        std::string g = row.tagText.substr(1, 4), e = row.tagText.substr(6, 4);
        if (g == "GGGG") g = "0009", e = "1002";
        for (char& c : g) c = c == 'X' ? '0' : c;
        for (char& c : e) c = c == 'X' ? '1' : c;
        row.group = static_cast<std::uint16_t>(std::stoul(g, nullptr, 16));
        row.element = static_cast<std::uint16_t>(std::stoul(e, nullptr, 16));
        rows.push_back(row);
    }
    return rows;
}

constexpr const char* kSecret = "SECRET SMITH";
constexpr const char* kInstance = "1.2.3.4.5.6.7";
constexpr const char* kClass = "1.2.840.10008.5.1.4.1.1.1";

std::string VRName(std::uint16_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// A value of the VR that shows where it ends up.
std::string SampleValue(const std::string& vr) {
    if (vr == "DA") return "19650723";
    if (vr == "DT") return "19650723101112";
    if (vr == "TM") return "101112";
    if (vr == "AS") return "042Y";
    if (vr == "DS") return "12.5";
    if (vr == "IS") return "42";
    if (vr == "UI") return kInstance;
    if (vr == "PN") return "SMITH^JOHN";
    if (vr == "AE" || vr == "CS") return "SECRETAE";
    if (vr == "US") return std::string("\x34\x12", 2);
    return kSecret;  // texts, and the bytes of binary values
}

VR* MakeElement(std::uint16_t g, std::uint16_t e, const std::string& vr, const std::string& value, bool withVR) {
    std::string v = value;
    if (v.size() % 2) v.push_back(vr == "UI" ? '\0' : ' ');
    auto* element = new VR(g, e, static_cast<std::uint32_t>(v.size()), v.data(), true);
    if (withVR) element->vr = VRCode(vr[0], vr[1]);
    return element;
}

// An item that references an image by its classes and instance, and one
// that also carries text, a code and a person.
DICOMDataObject* MakeItem(bool referenceOnly, bool withVR) {
    auto* item = new DICOMDataObject();
    item->Push(MakeElement(0x0008, 0x1150, "UI", kClass, withVR));
    item->Push(MakeElement(0x0008, 0x1155, "UI", kInstance, withVR));
    if (referenceOnly) return item;
    item->Push(MakeElement(0x0008, 0x0100, "SH", "SECRETCODE", withVR));
    item->Push(MakeElement(0x0040, 0xA160, "UT", kSecret, withVR));
    item->Push(MakeElement(0x0040, 0xA123, "PN", "SMITH^JOHN", withVR));
    return item;
}

std::string Text(const VR& element) {
    if (!element.data) return {};
    std::string text(reinterpret_cast<const char*>(element.data), element.length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Whether any value of the original is left in the element or its items.
bool HoldsOriginal(VR& element, const std::string& original) {
    std::string text = Text(element);
    if (!original.empty() && text.find(original) != std::string::npos) return true;
    if (text.find("SMITH") != std::string::npos || text.find("SECRET") != std::string::npos ||
        text.find(kInstance) != std::string::npos)
        return true;
    if (!element.sequence) return false;
    bool found = false;
    for (auto* node = element.sequence->First(); node; node = node->next)
        node->element->WalkAndRestore([&](VR* inner) {
            found = found || HoldsOriginal(*inner, "");
            return true;
        });
    return found;
}

// What the element became, in the words of the action codes.
struct Outcome {
    bool removed = false, empty = false, dummy = false, keyedUIDs = false;
};

Outcome Observe(DICOMObject& set, const Row& row, const std::string& original, bool sequence) {
    Outcome o;
    VR* element = set.Find(row.group, row.element);
    if (!element) {
        o.removed = true;
        return o;
    }
    bool hasItems = element->HasItems();
    o.empty = sequence ? !hasItems : element->length == 0;
    o.dummy = !o.empty && !HoldsOriginal(*element, original);
    if (sequence && hasItems) {
        // U inside a kept sequence: the instance is keyed, the class stays.
        DICOMObject& item = *element->sequence->First()->element;
        char uid[65] = {}, cls[65] = {};
        item.GetString(uid, sizeof uid, 0x0008, 0x1155);
        item.GetString(cls, sizeof cls, 0x0008, 0x1150);
        o.keyedUIDs = KeyedUID(kInstance) == uid && std::string(cls) == kClass;
    }
    return o;
}

// Whether the outcome is one the action allows.
bool Allowed(const std::string& action, const Outcome& o, bool uidValue, const std::string& value,
             const std::string& original) {
    const bool keyedUID = uidValue && value == KeyedUID(original) && platform::IsValidUid(value);
    if (action == "X") return o.removed;
    if (action == "Z") return !o.removed && (o.empty || o.dummy);
    if (action == "D") return o.dummy;
    if (action == "U") return keyedUID;
    if (action == "Z/D") return !o.removed && (o.empty || o.dummy);
    if (action == "X/Z") return o.removed || o.empty;
    if (action == "X/D") return o.removed || o.dummy;
    if (action == "X/Z/D") return o.removed || o.empty || o.dummy;
    if (action == "X/Z/U*") return o.removed || o.empty || o.keyedUIDs;
    return false;
}

class BasicProfile : public ::testing::Test {
protected:
    void SetUp() override { SetAnonymizationKey("basic-profile-test"); }
    void TearDown() override { SetAnonymizationKey(""); }
    RTC dictionary_{false, DefaultDictionaryPath().c_str()};
};

}  // namespace

TEST_F(BasicProfile, TheTableIsTheStandards) {
    std::vector<Row> rows = StandardTable();
    ASSERT_EQ(rows.size(), 621u) << WS_BASIC_PROFILE_TABLE;
    for (const Row& row : rows) {
        const char* action = BasicProfileAction(row.group, row.element);
        ASSERT_NE(action, nullptr) << row.tagText << " " << row.name;
        EXPECT_EQ(action, row.action) << row.tagText << " " << row.name;
    }
    // Attributes the table does not name answer nothing.
    EXPECT_EQ(BasicProfileAction(0x0008, 0x0060), nullptr);  // Modality
    EXPECT_EQ(BasicProfileAction(0x6000, 0x0010), nullptr);  // Overlay Rows
    EXPECT_EQ(BasicProfileAction(0x0010, 0x2201), nullptr);  // Patient Species Description
}

// One object per row and per coding (VR in the element, as an explicit
// stream gives it, or none, as an implicit one read without a dictionary).
TEST_F(BasicProfile, EveryAttributeShowsItsActionsEffect) {
    ASSERT_TRUE(dictionary_.HasTable());
    int checked = 0;
    for (bool withVR : {true, false}) {
        for (const Row& row : StandardTable()) {
            std::uint16_t code = dictionary_.Lookup(row.group, row.element);
            std::string vr = code ? VRName(code) : "LO";  // newer than the dictionary
            if (vr == "xs" || vr == "ox" || vr == "lt") vr = "OB";
            const bool sequence = vr == "SQ";
            DICOMDataObject set;
            std::string original;
            if (sequence) {
                auto* element = new VR(row.group, row.element, 0, false);
                if (withVR) element->vr = vr::SQ;
                set.Push(element);
                const bool referenceOnly = row.action == "X/Z/U*";
                set.AddSequenceItem(MakeItem(referenceOnly, withVR), true);
            } else {
                original = SampleValue(vr);
                set.Push(MakeElement(row.group, row.element, vr, original, withVR));
            }
            set.Anonymize();

            Outcome o = Observe(set, row, original, sequence);
            VR* after = set.Find(row.group, row.element);
            std::string value = after ? Text(*after) : "";
            EXPECT_TRUE(Allowed(row.action, o, vr == "UI", value, original))
                << row.tagText << " " << row.name << " (" << row.action << ", " << vr
                << (withVR ? "" : ", no VR in the element") << "): "
                << (o.removed ? "removed" : o.empty ? "emptied" : "now [" + value + "]");
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * 621);
}

// How the combined codes are settled here, and the year rule where a dummy
// date is asked for.
TEST_F(BasicProfile, DatesKeepTheirYearOnlyWhereADummyIsAsked) {
    DICOMDataObject set;
    auto put = [&](std::uint16_t g, std::uint16_t e, const char* vr, const char* value) {
        set.Push(MakeElement(g, e, vr, value, true));
    };
    put(0x0008, 0x0012, "DA", "20230615");  // Instance Creation Date, X/D
    put(0x0008, 0x0021, "DA", "20230615");  // Series Date, X/D
    put(0x0008, 0x0022, "DA", "20230615");  // Acquisition Date, X/Z
    put(0x0008, 0x0023, "DA", "20230615");  // Content Date, Z/D
    put(0x0008, 0x0033, "TM", "101112");    // Content Time, Z/D
    put(0x0010, 0x0030, "DA", "19650723");  // Patient's Birth Date, Z
    put(0x0018, 0x1012, "DA", "20230615");  // Date of Secondary Capture, X
    put(0x0040, 0xA121, "DA", "19991231");  // Date, D
    set.Anonymize();
    auto value = [&](std::uint16_t g, std::uint16_t e) -> std::string {
        VR* element = set.Find(g, e);
        return element ? "[" + Text(*element) + "]" : "absent";
    };
    EXPECT_EQ(value(0x0008, 0x0012), "absent");
    EXPECT_EQ(value(0x0008, 0x0021), "absent");
    EXPECT_EQ(value(0x0008, 0x0022), "[]");
    EXPECT_EQ(value(0x0008, 0x0023), "[20230101]");
    EXPECT_EQ(value(0x0008, 0x0033), "[000000]");
    EXPECT_EQ(value(0x0010, 0x0030), "[]");
    EXPECT_EQ(value(0x0018, 0x1012), "absent");
    EXPECT_EQ(value(0x0040, 0xA121), "[19990101]");
}

// U: one UID gives one replacement within a run, even without a site key,
// so that references between the objects of a study still meet.
TEST_F(BasicProfile, UIDsAreReplacedConsistentlyWithinARun) {
    SetAnonymizationKey("");
    DICOMDataObject image, state;
    image.Push(MakeElement(0x0008, 0x0018, "UI", kInstance, true));
    image.Push(MakeElement(0x0020, 0x000D, "UI", "1.2.3.9", true));
    state.Push(MakeElement(0x0020, 0x000D, "UI", "1.2.3.9", true));
    state.Push(new VR(0x0008, 0x1140, 0, false));
    state.AddSequenceItem(MakeItem(true, true), true);
    image.Anonymize();
    state.Anonymize();
    EXPECT_EQ(Text(*image.Find(0x0020, 0x000D)), Text(*state.Find(0x0020, 0x000D)));
    EXPECT_NE(Text(*image.Find(0x0020, 0x000D)), "1.2.3.9");
    DICOMObject& reference = *state.Find(0x0008, 0x1140)->sequence->First()->element;
    EXPECT_EQ(Text(*reference.Find(0x0008, 0x1155)), Text(*image.Find(0x0008, 0x0018)));
    EXPECT_EQ(Text(*reference.Find(0x0008, 0x1150)), kClass);

    // The object says how it was de-identified.
    EXPECT_EQ(Text(*image.Find(0x0012, 0x0062)), "YES");
    VR* method = image.Find(0x0012, 0x0064);
    ASSERT_TRUE(method && method->HasItems());
    DICOMObject& code = *method->sequence->First()->element;
    EXPECT_EQ(Text(*code.Find(0x0008, 0x0100)), "113100");
    EXPECT_EQ(Text(*code.Find(0x0008, 0x0102)), "DCM");
}
