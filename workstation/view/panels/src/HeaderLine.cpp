/*
 * Splits a printed DICOM header line into tag, length, VR, value and description, picks an
 * alternating shade for rows by tag group, and lays out rows as a plain text table. The splitter
 * works from left to right on a shrinking remainder, so each search starts behind the last field
 * found. The shading remembers the group between calls and therefore needs the rows in display
 * order. The table builder measures the cells first and only then writes titles and rows.
 */
#include "ws/panels/HeaderLine.h"

#include <algorithm>
#include <cctype>

namespace ws {
namespace {

constexpr std::size_t kMaxColumnWidth = 20;
constexpr char kBlanks[] = " \t\r\n";

// Unlike TrimText, this leaves CR and LF at the ends in place.
std::string TrimBlanksAndTabs(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string TrimText(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Only a blank line returns false. A field that is not found stays empty, and the search goes on
// in the same remainder.
bool SplitHeaderLine(const std::string& line, HeaderFields& fields) {
    fields = {};
    std::string rest = TrimText(line);
    if (rest.empty()) return false;

    // The tag: up to the ")" of the first "),".
    if (const std::size_t end = rest.find("),"); end != std::string::npos) {
        fields.tag = TrimText(rest.substr(0, end + 1));
        // Steps over the ")," and the blank after it; the size check keeps substr from throwing
        // when the line ends at the comma.
        rest = end + 3 <= rest.size() ? rest.substr(end + 3) : std::string();
    }
    // The length: up to and including "bytes".
    if (const std::size_t end = rest.find("bytes,"); end != std::string::npos) {
        fields.length = TrimText(rest.substr(0, end + 5));
        rest = rest.substr(end + 5);
    }
    // The VR: two characters after "VR=[", then past the closing bracket.
    if (const std::size_t at = rest.find("VR=["); at != std::string::npos) {
        fields.vr = TrimText(rest.substr(at + 4, 2));
        // Two letters and "]" make three characters; the minimum keeps substr in range when the
        // line breaks off inside the bracket.
        const std::size_t next = std::min(rest.size(), at + 4 + 3);
        rest = rest.substr(next);
    }
    // The value: from the first "<" up to the "[[" after it.
    const std::size_t open = rest.find('<');
    std::size_t names = std::string::npos;
    if (open != std::string::npos) {
        names = rest.find("[[", open);
        fields.value = TrimText(rest.substr(open, names == std::string::npos ? std::string::npos : names - open));
    }
    // The description: after that "[[", less trailing blanks and "]".
    if (names != std::string::npos) {
        std::string name = rest.substr(names + 2);
        while (!name.empty() && (name.back() == ']' || std::isspace(static_cast<unsigned char>(name.back()))))
            name.pop_back();
        fields.description = TrimText(name);
    }
    return true;
}

int GroupShading::Next(const std::string& tag) {
    // Before the first group the shade is 0, so that group flips it to 1.
    if (group_.empty()) shade_ = 0;
    if (tag.size() > 6) {
        // For "(0x0010, 0x0020)" the four characters from index 3 are "0010". A tag too short for
        // this keeps the current shade.
        const std::string group = tag.substr(3, 4);
        if (group != group_) {
            shade_ = shade_ ? 0 : 1;
            group_ = group;
        }
    }
    return shade_;
}

std::string FormatHeaderTable(const std::vector<std::string>& headers,
                              const std::vector<std::vector<std::string>>& rows) {
    const std::size_t columns = headers.size();
    std::vector<std::string> titles(columns);
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t c = 0; c < columns; ++c) {
        titles[c] = TrimBlanksAndTabs(headers[c]);
        std::transform(titles[c].begin(), titles[c].end(), titles[c].begin(),
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    }
    for (const auto& row : rows)
        for (std::size_t c = 0; c < columns && c < row.size(); ++c)
            widths[c] = std::max(widths[c], TrimBlanksAndTabs(row[c]).size());
    std::vector<bool> shown(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        // Decided before the titles are measured, so a column with a title but no cell text is
        // left out.
        shown[c] = widths[c] > 0;
        widths[c] = std::min(std::max(widths[c], titles[c].size()), kMaxColumnWidth);
    }

    std::string out;
    const auto addRow = [&](const std::vector<std::string>& cells, bool trim) {
        bool first = true;
        for (std::size_t c = 0; c < columns; ++c) {
            if (!shown[c]) continue;
            std::string cell = c < cells.size() ? (trim ? TrimBlanksAndTabs(cells[c]) : cells[c]) : std::string();
            if (cell.size() > widths[c]) {
                // A cell outgrows its column only through the cap of 20, which leaves at most 17
                // characters and the dots.
                cell = TrimBlanksAndTabs(cell.substr(0, widths[c] >= 3 ? widths[c] - 3 : 0)) + "...";
            } else {
                cell.append(widths[c] - cell.size(), ' ');
            }
            if (!first) out += "  ";
            out += cell;
            first = false;
        }
        out += "\r\n";
    };
    addRow(titles, false);
    out += "\r\n";
    for (const auto& row : rows) addRow(row, true);
    return out;
}

}  // namespace ws
