// The record's text, binary, XML and report forms and its description.

#include "ws/records/DICOMRecord.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/XML.h"

#include <cctype>
#include <cstring>

namespace ws {
namespace {

// Separator of the parts of the web link's one-line form.
constexpr char kPartSeparator = 0x01;
// Windows-1251 letters 0xC0..0xFF are U+0410..U+044F: byte + 848.
constexpr int kCyrillicOffset = 848;

// The four ranges in their XML keys (the tags of the elements they come
// from) and parse kinds.
struct RangeKey {
    const char* key;
    DateTimeSegment DICOMRecord::*range;
    int kind;
};
// The order is part of the text form: ToText writes the ranges in this order after the fields and
// FromText reads them back by position, so moving an entry makes text written earlier fill the
// wrong range. The XML form looks ranges up by key and does not depend on it.
constexpr RangeKey kRangeKeys[] = {
    {"00100032", &DICOMRecord::birthTime, DateTime::kTime},
    {"00100030", &DICOMRecord::birthDate, DateTime::kDate},
    {"00080030", &DICOMRecord::studyTime, DateTime::kTime},
    {"00080020", &DICOMRecord::studyDate, DateTime::kDate},
};

bool HasBound(const DateTimeSegment& r) { return !r.IsEmpty(); }

// Fields without a tag fall back to their column name. Tagged ones give eight lowercase hex
// digits, so group 0x0008 with element 0x103e becomes "0008103e". SerializeXML calls this for
// saving and loading alike, which keeps both sides on the same keys.
std::string XMLKey(int index) {
    std::uint16_t group, element;
    if (!DICOMRecord::GetTag(index, group, element)) return DICOMRecord::GetColumnName(index);
    char key[16];
    std::snprintf(key, sizeof key, "%04x%04x", group, element);
    return key;
}

// Bytes from 128 up count as letters so that names in an eight-bit code page survive. The
// parameter is unsigned because isalnum is undefined for negative values; callers cast before the
// call.
bool IsNameCharacter(unsigned char c) { return std::isalnum(c) || c >= 128; }

// Letters, digits and high bytes of the first `count` characters.
void AppendNameCharacters(std::string& out, const char* text, std::size_t count) {
    for (std::size_t i = 0; text[i] && i < count; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (IsNameCharacter(c)) out.push_back(static_cast<char>(c));
    }
}

// The result points into the caller's text and is valid only as long as that text is unchanged.
const char* SkipBlanks(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

}  // namespace

// On entry `length` is the capacity of `buffer`, on success the number of bytes written; no
// terminating zero is added. A text that does not fit returns false and leaves both untouched.
bool DICOMRecord::ToText(char* buffer, std::size_t& length) {
    if (!buffer || length <= 1) return false;
    // The level must fit in one digit, since FromText rejects a longer first part. The cap changes
    // the record itself, not just the output.
    if (level > 9) level = 9;
    std::string out(1, static_cast<char>('0' + level));
    out.push_back(kPartSeparator);
    for (int i = 0; i <= rec::Filename; ++i) {
        if (i == rec::StDescr) {
            for (unsigned char c : field[i]) {
                // Byte 0xC0 is 192, plus 848 is 1040 or hex 0410, so it is written as "&#0410".
                // Bytes below 192 pass through unchanged.
                if (c >= 192) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "&#%04x", c + kCyrillicOffset);
                    out += escaped;
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
        } else {
            out += field[i];
        }
        out.push_back(kPartSeparator);
    }
    std::string text;
    for (const RangeKey& r : kRangeKeys) {
        const DateTimeSegment& range = this->*r.range;
        // The result of formatting is not checked, so clearing keeps the previous range's text out
        // of this part. An empty part still gets its separator, because the reader counts
        // positions.
        text.clear();
        if (r.kind == DateTime::kTime) range.FormatTime(text, true);
        else range.FormatDate(text, true);
        out += text.substr(0, 99);
        out.push_back(kPartSeparator);
    }
    if (out.size() > length) return false;
    std::memcpy(buffer, out.data(), out.size());
    length = out.size();
    return true;
}

// The record is not cleared first: an empty part keeps the field's current value, and a range that
// fails to parse returns false after the level and fields have already been replaced. `position`
// is a byte offset, clamped to the end of the text, where the missing level digit makes the call
// fail.
bool DICOMRecord::FromText(const char* text, std::size_t position) {
    if (!text) return false;
    const char* p = text + std::min(position, std::strlen(text));
    auto nextPart = [&p]() {
        const char* end = std::strchr(p, kPartSeparator);
        std::string part = end ? std::string(p, end) : std::string(p);
        // After the last separator `p` rests on the terminating zero, so further calls yield empty
        // parts and a shortened text reads as if its missing parts were empty.
        p = end ? end + 1 : p + part.size();
        return part;
    };
    std::string part = nextPart();
    if (part.size() != 1 || !std::isdigit(static_cast<unsigned char>(part[0]))) return false;
    level = static_cast<std::uint8_t>(part[0] - '0');
    for (int i = 0; i <= rec::Filename; ++i) {
        part = nextPart();
        if (!part.empty()) SetField(i, part);
    }
    for (const RangeKey& r : kRangeKeys) {
        part = nextPart();
        if (part.size() < 2) continue;
        int kind = r.kind == DateTime::kTime ? DateTime::kTime : 0;
        if (!(this->*r.range).Parse(part.c_str(), kind)) return false;
    }
    return true;
}

// Saving and loading walk one sequence: level, the four ranges, then the fields up to Filename.
// Changing the order or number of items puts loading out of step with data saved before. A failed
// load leaves the items read so far in the record.
bool DICOMRecord::Serialize(std::FILE* stream, bool load) {
    if (!SerializeChar(stream, level, load)) return false;
    for (DateTimeSegment* range : {&birthTime, &birthDate, &studyTime, &studyDate})
        if (!range->Serialize(stream, load)) return false;
    for (int i = 0; i <= rec::Filename; ++i) {
        if (!load) {
            if (!SerializeText(stream, field[i], false)) return false;
            continue;
        }
        std::string text;
        if (!SerializeText(stream, text, true)) return false;
        SetField(i, text);
    }
    return true;
}

bool DICOMRecord::SerializeXML(XML& xml, bool load) {
    std::uint8_t stored = level;
    if (load) {
        // A loaded record always starts at level 0: the stored level is not
        // applied.
        Clear();
        // Parse results are ignored here, so a malformed range does not stop the other values from
        // loading.
        for (const RangeKey& r : kRangeKeys)
            if (const char* v = xml.GetValue(r.key)) (this->*r.range).Parse(v, r.kind);
        for (int i = 0; i <= rec::Filename; ++i)
            if (const char* v = xml.GetValue(XMLKey(i).c_str())) SetField(i, v);
        return true;
    }
    xml.ExchangeByte("QLevel", stored, false);
    for (const RangeKey& r : kRangeKeys) {
        const DateTimeSegment& range = this->*r.range;
        // Empty ranges, like the wildcard-only fields below, are left out; loading begins with
        // Clear, so a missing key simply keeps the cleared state.
        if (!HasBound(range)) continue;
        std::string text;
        bool ok = r.kind == DateTime::kTime ? range.FormatTime(text, true) : range.FormatDate(text, true);
        if (ok) xml.SetValue(r.key, text.substr(0, 19));
    }
    for (int i = 0; i <= rec::Filename; ++i)
        if (HasNonWildcard(field[i].c_str())) xml.SetValue(XMLKey(i).c_str(), field[i]);
    return true;
}

bool DICOMRecord::AppendReport(const char* path) const {
    if (!path) return false;
    std::FILE* file = std::fopen(path, "a");
    if (!file) return false;
    bool ok = AppendReport(file);
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered output may fail only when it is flushed here.
    return std::fclose(file) == 0 && ok;
}

// Needs a file open for writing and leaves it open for the caller. The leading newline sets this
// record apart from whatever was appended before.
bool DICOMRecord::AppendReport(std::FILE* file) const {
    std::fputc('\n', file);
    for (int i = 0; i <= rec::Filename; ++i) {
        if (!IsDefinite(field[i].c_str())) continue;
        if (i == rec::StInstUID || i == rec::SerInstUID || i == rec::ImgSOPInstUID) std::fputc('\n', file);
        if (i == rec::PatSex) {
            std::string text;
            const std::pair<const char*, std::string> lines[] = {
                {"Study Date", studyDate.FormatDate(text, false) ? text : ""},
                {"Study Time", studyTime.FormatTime(text, false) ? text : ""},
                {"Birth Date", birthDate.FormatDate(text, false) ? text : ""},
                {"Birth Time", birthTime.FormatTime(text, false) ? text : ""},
            };
            for (const auto& [name, value] : lines)
                if (IsDefinite(value.c_str())) std::fprintf(file, "%s : %s\n", name, value.c_str());
        }
        // The patient ID ends with a comma instead of a newline, so the next printed item
        // continues on its line.
        std::fprintf(file, "%s : %s%s", GetColumnName(i), field[i].c_str(), i == rec::PatID ? ", " : "\n");
    }
    // The stream's error indicator stays set once a write fails, so a single check covers all the
    // output above.
    return !std::ferror(file);
}

std::string DICOMRecord::GetDescription(int size, bool fileNameForm) const {
    if (size <= 0) return {};
    std::string date;
    if (!studyDate.FormatDate(date, false) || !HasNonWildcard(date.c_str()))
        date = fileNameForm ? "" : "<No date>";
    const char* body = "";
    // The first field with more than wildcards wins: study values go before series values, and
    // within each the body part before the modality.
    for (int i : {rec::StBodyParts, rec::StModalities, rec::SerBodyPart, rec::SerModality}) {
        if (HasNonWildcard(field[i].c_str())) {
            body = SkipBlanks(field[i].c_str());
            break;
        }
    }
    const char* name = SkipBlanks(field[rec::PatName].c_str());
    if (!fileNameForm) {
        char text[160];
        // Longer values are cut and marked with two dots: "ABDOMEN" has seven letters and becomes
        // "ABDOME..". With name "Ivanov", body "CHEST" and no study date the line reads "Ivanov,
        // CHEST, <No date>".
        std::snprintf(text, sizeof text, "%.20s%s %.6s%s %s", HasNonWildcard(name) ? name : "<Unknown>",
                      std::strlen(name) > 20 ? ".." : ",", *body ? body : "<?>",
                      std::strlen(body) > 6 ? ".." : ",", date.c_str());
        return std::string(text).substr(0, static_cast<std::size_t>(size) - 1);
    }
    std::string out;
    // A run of other characters collapses into one dot and none is put at the start, so "Doe^John"
    // becomes "Doe.John". Apostrophes vanish without a dot: "O'Neil" gives "ONeil".
    for (std::size_t i = 0; name[i] && i < 17; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (IsNameCharacter(c)) out.push_back(static_cast<char>(c));
        else if (c != '\'' && !out.empty() && out.back() != '.') out.push_back('.');
    }
    // From here on `out` is never empty and ends in an underscore, which the back() calls below
    // rely on. "Smith^" became "Smith." and now "Smith_"; a name of "*" gives "x_". An empty ID or
    // body then adds no second underscore.
    if (!out.empty() && out.back() == '.') out.back() = '_';
    else out += out.empty() ? "x_" : "_";
    AppendNameCharacters(out, field[rec::PatID].c_str(), 10);
    if (out.back() != '_') out.push_back('_');
    AppendNameCharacters(out, body, 6);
    if (out.back() != '_') out.push_back('_');
    AppendNameCharacters(out, date.c_str(), 12);
    std::size_t limit = size > 2 ? static_cast<std::size_t>(size) - 2 : 0;
    if (out.size() > limit) out.resize(limit);
    return out.empty() ? "x" : out;
}

}  // namespace ws
