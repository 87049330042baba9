#pragma once
// The text side of the DICOM header dialog, apart from its window: the
// split of one element line (as DICOMView writes it) into the table's five
// fields, the shading of rows by group, and the plain-text table the
// dialog copies to the clipboard. No Qt Widgets; the fuzz harness runs the
// splitter on lines of any shape.

#include <string>
#include <vector>

namespace ws {

// The five columns of one element row.
struct HeaderFields {
    std::string tag, length, vr, value, description;
};

// Splits one line: "(gggg, eeee), N bytes, VR=[XX], <value> \t[[name]]",
// with one '>' per nesting level in front. False for a line that is empty
// once trimmed (no row is made for it).
bool SplitHeaderLine(const std::string& line, HeaderFields& fields);

// Alternates the row shading by top-level group: the first line of a file
// starts over (Reset), and a row whose group differs from the previous
// one flips the shade. Shade 1 rows are white, shade 0 light green.
class GroupShading {
public:
    void Reset() { group_.clear(); }
    // The shade of a row with this tag text.
    int Next(const std::string& tag);

private:
    std::string group_;
    int shade_ = 0;
};

// The clipboard table of a list: headers upper case, a column left out
// when no cell of it holds text, each column as wide as its longest cell
// (or header), at most 20; longer cells cut to width - 3, trimmed, and
// "..." added; cells joined by two blanks; "\r\n" after every row and one
// more after the header row.
std::string FormatHeaderTable(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows);

// Both ends trimmed of blanks, tabs and line ends.
std::string TrimText(const std::string& text);

}  // namespace ws
