// HTML pages of the web side filled from an XML document.

#include "ws/foundation/XML.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ws {
namespace {

// "#%Name%#" stands for a value and "&*Name*&" for another template file. The scanner steps over
// markers by adding 2, so each must stay two characters long.
constexpr std::string_view kValueOpen = "#%";
constexpr std::string_view kValueClose = "%#";
constexpr std::string_view kIncludeOpen = "&*";
constexpr std::string_view kIncludeClose = "*&";
// Extra room of a filled page beyond its template and its values.
constexpr std::size_t kExtraRoom = 10000;
// A value may grow six times when escaped ("'" becomes "&#39;" and so on).
constexpr std::size_t kEscapeGrowth = 6;
// Template files one fill may read, includes of includes counted: a page
// whose includes reach each other several times over ends in bounded work.
constexpr int kMaxTemplateFiles = 64;

// Names and values that choose a template file: no folder separator, no
// dot, so the file always lies in the template folder.
bool IsSafeName(std::string_view name) {
    // Needed because all_of is true for an empty range.
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::string EscapeHtml(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // One pass over the source characters keeps the "&" of an inserted entity from being
        // escaped again.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> ReadTemplate(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

// Returns 1 for a value, 2 for an include and 0 for none, and moves position only when it finds
// one. In "ab#%X%#c" from 0 the marker opens at 2, so nameStart is 4, nameLength 1 and position 7.
int XML::NextTemplateToken(std::string_view text, std::size_t& position, std::size_t& nameStart,
                           std::size_t& nameLength) {
    if (position > text.size()) return 0;
    std::size_t value = text.find(kValueOpen, position);
    std::size_t include = text.find(kIncludeOpen, position);
    if (value == std::string_view::npos && include == std::string_view::npos) return 0;
    // npos is the largest value, so a marker that does not occur loses the comparison.
    const int kind = value <= include ? 1 : 2;
    const std::size_t open = kind == 1 ? value : include;
    std::size_t close = text.find(kind == 1 ? kValueClose : kIncludeClose, open + 2);
    // An opening marker without its closing one ends the search, and the caller copies the rest as
    // plain text.
    if (close == std::string_view::npos) return 0;
    nameStart = open + 2;
    nameLength = close - nameStart;
    position = close + 2;
    return kind;
}

std::string XML::IncludeReplacement(const std::filesystem::path& folder, const std::string& name,
                                    int depth, int& filesLeft) {
    if (!IsSafeName(name)) return {};
    XMLNode* child = current_->FindChild(name.c_str());
    const char* value = child ? child->Value() : nullptr;
    // The value becomes part of a file name and passes the same check as the name. Name "Menu"
    // with value "admin" tries Menu_admin.html, then Menu_default.html.
    if (value && IsSafeName(value)) {
        auto filled = FillTemplateFile(folder, folder / (name + "_" + value + ".html"), depth + 1,
                                       filesLeft);
        if (filled) return *filled;
    }
    auto filled = FillTemplateFile(folder, folder / (name + "_default.html"), depth + 1, filesLeft);
    return filled ? *filled : std::string();
}

std::optional<std::string> XML::FillTemplateFile(const std::filesystem::path& folder,
                                                 const std::filesystem::path& path, int depth,
                                                 int& filesLeft) {
    // depth limits nesting along one branch, while filesLeft is shared by reference and so also
    // counts includes side by side. It drops before the read, so a missing file uses up one too.
    if (depth > kMaxIncludeDepth || filesLeft <= 0) return std::nullopt;
    --filesLeft;
    std::optional<std::string> text = ReadTemplate(path);
    if (!text) return std::nullopt;
    const std::string_view tmpl = *text;
    // One byte of the room is the terminator a page always had.
    const std::size_t room = tmpl.size() + kEscapeGrowth * root_.TextSize() + kExtraRoom - 1;
    // out never grows beyond room, so room - out.size() cannot wrap below zero.
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t from = pos;
        std::size_t nameStart = 0, nameLength = 0;
        const int kind = NextTemplateToken(tmpl, pos, nameStart, nameLength);
        if (kind == 0) {
            out.append(tmpl.substr(from, std::min(tmpl.size() - from, room - out.size())));
            break;
        }
        // nameStart lies two past the opening marker, so this is the plain text between the last
        // token and this one.
        const std::string_view before = tmpl.substr(from, nameStart - 2 - from);
        out.append(before.substr(0, std::min(before.size(), room - out.size())));
        if (before.empty() || out.size() >= room) break;
        const std::string name(tmpl.substr(nameStart, nameLength));
        std::string replacement;
        if (kind == 1) {
            XMLNode* child = current_->FindChild(name.c_str());
            // A missing child or value leaves the replacement empty, and the token simply
            // vanishes.
            if (child && child->Value()) replacement = EscapeHtml(*child->ValueText());
        } else {
            // Not escaped here: the included page is HTML, and its own fill has already escaped
            // its values.
            replacement = IncludeReplacement(folder, name, depth, filesLeft);
        }
        // A replacement goes in whole or not at all, and the page ends at the first that does not
        // fit; plain text may be cut.
        if (replacement.size() > room - out.size()) break;
        out += replacement;
    }
    return out;
}

std::optional<std::string> XML::FillHTMLTemplate(const std::filesystem::path& folder,
                                                 const std::filesystem::path& path) {
    std::filesystem::path file = path;
    // Without a path, the ProgramID value at the cursor names the page, as in folder/ID_tmpl.html.
    // A path that is given is used as it stands.
    if (file.empty()) {
        XMLNode* id = current_->FindChild("ProgramID");
        if (!id || !id->Value() || !IsSafeName(id->Value())) return std::nullopt;
        file = folder / (std::string(id->Value()) + "_tmpl.html");
    }
    // Each call starts with a full allowance, which all nested includes draw on.
    int filesLeft = kMaxTemplateFiles;
    return FillTemplateFile(folder, file, 0, filesLeft);
}

}  // namespace ws
