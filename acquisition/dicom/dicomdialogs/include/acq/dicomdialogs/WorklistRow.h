#pragma once
// How "Modality Worklist" reads a worklist answer into one row: the 22
// columns (title, width, the element that fills each, the item's field it
// sorts by), the cell texts and the item. Needs no window system, so the
// reading of a node's answers is tried on its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomnet/MwlItemData.h"
#include "acq/records/DateStyle.h"

namespace dicomdialogs {

inline constexpr int kWorklistColumnCount = 22;

struct WorklistColumn {
    int title;          // string-table id
    int width;          // pixels
    std::uint32_t tag;  // the element that fills the cell
    int field;          // the item's field the column sorts by
};

extern const std::array<WorklistColumn, kWorklistColumnCount> kWorklistColumns;

// The column an element fills; -1 for none.
int WorklistColumnOf(std::uint32_t tag);

// The person-name parts (last, first) of a DICOM name or a "First Last"
// text; the carets left in the first part become blanks.
std::pair<std::string, std::string> SplitPersonName(const std::string& name);

struct WorklistRow {
    dicomnet::MWLITEMDATA item;
    std::array<std::string, kWorklistColumnCount> cells;
};

// The row of one answer: names raw in the first cell, person names shown
// "Last, First", dates in the style's order (the item keeps them year
// first with the style's separator), times hh:mm:ss; nothing without a
// patient's name.
std::optional<WorklistRow> ReadWorklistRow(const dicomkit::LDicomDS& answer, records::DateStyle style);

// The eight digits (YYYYMMDD) of a date cell read back in the style's order;
// empty for a cell too short to hold a date.
std::string DateFromCell(const std::string& cell, records::DateStyle style);

}  // namespace dicomdialogs
