/*
 * Turns one worklist answer into a table row and its shown dates back into DICOM form.
 * kWorklistColumns drives the work: ReadWorklistRow walks it, looks up each column's tag and fills
 * two things side by side, the cell as the user sees it and the item field used for sorting and
 * for the choice. DateFromCell undoes ShownDate and must be given the same style.
 */
#include "acq/dicomdialogs/WorklistRow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dicomdialogs {

using dicomkit::LDicomDS;
using dicomkit::Tag;
using namespace dicomnet;

// Each entry holds title id, width, tag and item field. The position is the column number on
// screen and in WorklistRow::cells. The patient name must stay first, because ReadWorklistRow
// fills column 0 by itself and starts its loop at 1.
const std::array<WorklistColumn, kWorklistColumnCount> kWorklistColumns = {{
    {5293, 150, Tag(0x0010, 0x0010), kMwlPatientName},
    {5294, 85, Tag(0x0010, 0x0020), kMwlPatientId},
    {5491, 150, Tag(0x0010, 0x2297), kMwlOwnerName},
    {5482, 90, Tag(0x0010, 0x2201), kMwlSpecies},
    {5492, 90, Tag(0x0010, 0x2292), kMwlBreed},
    {5334, 80, Tag(0x0010, 0x0030), kMwlBirthDate},
    {5335, 30, Tag(0x0010, 0x0040), kMwlSex},
    {5509, 60, Tag(0x0010, 0x2203), kMwlNeutered},
    {5336, 90, Tag(0x0008, 0x0050), kMwlAccession},
    {5337, 125, Tag(0x0040, 0x0007), kMwlStepDescription},
    {5338, 115, Tag(0x0040, 0x0002), kMwlStepStartDate},
    {5339, 115, Tag(0x0040, 0x0003), kMwlStepStartTime},
    {5340, 130, Tag(0x0040, 0x0006), kMwlPerformingPhysician},
    {5341, 80, Tag(0x0040, 0x0009), kMwlStepId},
    {5342, 120, Tag(0x0040, 0x0001), kMwlStationAE},
    {5343, 115, Tag(0x0040, 0x0011), kMwlLocation},
    {5344, 130, Tag(0x0008, 0x0090), kMwlReferringPhysician},
    {5345, 130, Tag(0x0032, 0x1032), kMwlRequestingPhysician},
    {5346, 80, Tag(0x0040, 0x1001), kMwlProcedureId},
    {5347, 150, Tag(0x0032, 0x1060), kMwlProcedureDescription},
    {5348, 80, Tag(0x0040, 0x1003), kMwlPriority},
    {5349, 300, Tag(0x0020, 0x000D), kMwlStudyUid},
}};

int WorklistColumnOf(std::uint32_t tag) {
    for (int i = 0; i < kWorklistColumnCount; ++i)
        if (kWorklistColumns[static_cast<std::size_t>(i)].tag == tag) return i;
    return -1;
}

namespace {

// Strips blanks only, at both ends; a text of nothing but blanks becomes empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One character that is no digit makes the whole result 0, as does a start past the end. From
// "05/03/2024", position 3 and count 2 give 3; from "5/03", position 0 and count 2 give 0.
int Number(const std::string& text, std::size_t from, std::size_t count) {
    if (from >= text.size()) return 0;
    int value = 0;
    for (std::size_t i = from; i < std::min(text.size(), from + count); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The separator is one character and the parts are padded with zeros, which lets DateFromCell read
// them by position.
std::string ShownDate(const dicomkit::DateValue& date, records::DateStyle style) {
    char text[48];
    if (style.order == records::kYearMonthDay)
        std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", date.year, style.separator, date.month, style.separator,
                      date.day);
    else if (style.order == records::kDayMonthYear)
        std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.day, style.separator, date.month, style.separator,
                      date.year);
    else
        std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.month, style.separator, date.day, style.separator,
                      date.year);
    return text;
}

// The patient's own name is not among these, so its cell keeps the carets.
bool IsPersonName(std::uint32_t tag) {
    return tag == Tag(0x0010, 0x2297) || tag == Tag(0x0040, 0x0006) || tag == Tag(0x0008, 0x0090) ||
           tag == Tag(0x0032, 0x1032);
}

}  // namespace

// "Smith^Anna^Maria" gives last "Smith" and first "Anna Maria"; "Anna Smith" gives last "Smith"
// and first "Anna"; a single word is a last name.
std::pair<std::string, std::string> SplitPersonName(const std::string& whole) {
    const std::string name = Trim(whole);
    std::string last, first;
    const std::size_t caret = name.find('^');
    const std::size_t blank = name.find(' ');
    // The caret is tried before the blank, so "Van Dyk^Jan" keeps "Van Dyk" together as the last
    // name.
    if (caret != std::string::npos && caret > 0) {
        last = name.substr(0, caret);
        first = name.substr(caret + 1);
    } else if (caret == 0) {
        first = name;
    } else if (blank != std::string::npos && blank > 0) {
        first = name.substr(0, blank);
        last = name.substr(blank + 1);
    } else {
        last = name;
    }
    std::replace(first.begin(), first.end(), '^', ' ');
    return {last, first};
}

std::optional<WorklistRow> ReadWorklistRow(const LDicomDS& answer, records::DateStyle style) {
    const auto name = answer.GetStringValue(answer.FindFirstElement(nullptr, Tag(0x0010, 0x0010), false), 0);
    // The patient name is the one value an answer must have; other missing values only leave their
    // cell empty.
    if (!name || name->empty()) return std::nullopt;
    WorklistRow row;
    MWLITEMDATA& item = row.item;
    row.cells[0] = *name;
    item[kMwlPatientName] = *name;
    for (int column = 1; column < kWorklistColumnCount; ++column) {
        const WorklistColumn& c = kWorklistColumns[static_cast<std::size_t>(column)];
        std::string& cell = row.cells[static_cast<std::size_t>(column)];
        const dicomkit::pDICOMELEMENT element = answer.FindFirstElement(nullptr, c.tag, true);
        if (element == nullptr || LDicomDS::IsSequence(element)) continue;
        if (c.tag == Tag(0x0010, 0x0030) || c.tag == Tag(0x0040, 0x0002)) {
            const auto date = answer.GetDateValue(element, 0);
            if (!date) continue;
            cell = ShownDate(*date, style);
            char kept[48];
            // Year first whatever the style, so that sorting by text sorts by date: 5 March 2024
            // shown as "03/05/2024" is kept as "2024/03/05".
            std::snprintf(kept, sizeof kept, "%04d%c%02d%c%02d", date->year, style.separator, date->month,
                          style.separator, date->day);
            item[c.field] = kept;
        } else if (c.tag == Tag(0x0040, 0x0003)) {
            const auto time = answer.GetTimeValue(element, 0);
            if (!time) continue;
            char text[48];
            // Padded hours come first, so the shown text already sorts by time and serves as the
            // item's value too.
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", time->hours, time->minutes, time->seconds);
            cell = text;
            item[c.field] = text;
        } else {
            const auto value = answer.GetStringValue(element, 0);
            if (!value || value->empty()) continue;
            // The item keeps the text as sent, carets included; OnAcquire splits the owner's name
            // from it.
            item[c.field] = *value;
            if (IsPersonName(c.tag)) {
                const auto [last, first] = SplitPersonName(*value);
                // "Smith^Anna" is shown as "Smith, Anna"; without a first name the comma remains,
                // as in "Smith, ".
                cell = last + ", " + first;
            } else {
                cell = *value;
            }
        }
    }
    return row;
}

// Day first, "05/03/2024" gives "20240305". A cell shorter than ten characters, an empty one
// included, gives an empty text, and a part that is not all digits becomes zeros.
std::string DateFromCell(const std::string& cell, records::DateStyle style) {
    if (cell.size() < 10) return {};
    int year = 0, month = 0, day = 0;
    const std::size_t last4 = cell.size() - 4;
    if (style.order == records::kDayMonthYear) {
        day = Number(cell, 0, 2), month = Number(cell, 3, 2), year = Number(cell, last4, 4);
    } else if (style.order == records::kYearMonthDay) {
        year = Number(cell, 0, 4), month = Number(cell, 5, 2), day = Number(cell, cell.size() - 2, 2);
    } else {
        month = Number(cell, 0, 2), day = Number(cell, 3, 2), year = Number(cell, last4, 4);
    }
    char raw[48];
    std::snprintf(raw, sizeof raw, "%04d%02d%02d", year, month, day);
    return raw;
}

}  // namespace dicomdialogs
