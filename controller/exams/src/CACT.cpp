/*
 * Turns one comma-separated exam line into a CACT. FromLine splits the text and reads the numeric
 * fields through LeadingInt and LeadingFloat, which give 0 instead of failing, so a line is
 * refused only for having too few fields. The enabled flag and the parameters are stored unjudged;
 * the caller decides which exams to keep.
 */
#include "exams/CACT.h"

#include <charconv>
#include <string>

#include "stringparser/CStringParser.h"

namespace exams {

namespace {

// Blanks and a plus sign may lead a number, as the C library's readers allow.
std::string_view NumberStart(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus, so "+5" would read as 0 without this.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    return field;
}

}  // namespace

std::int32_t LeadingInt(std::string_view field) {
    field = NumberStart(field);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // A number beyond 32 bits also ends here as 0, not as the nearest limit.
    return ec == std::errc{} ? value : 0;
}

float LeadingFloat(std::string_view field) {
    field = NumberStart(field);
    // Only plain decimal notation: no "inf", "nan" or hexadecimal forms.
    const std::size_t digits = field.find_first_of("0123456789");
    // For "-0.5" both searches stop at index 1 and the number is read; for "nan1" they give 3 and
    // 0, so the result is 0.
    const std::size_t first = field.find_first_not_of("-.");
    if (field.empty() || digits == std::string_view::npos || first != digits) return 0.0f;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value,
                                           std::chars_format::general);
    return ec == std::errc{} ? value : 0.0f;
}

bool IsUprightTurn(std::int32_t degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

std::optional<CACT> CACT::FromLine(std::string_view line) {
    // The view may point into a larger buffer with no terminator, so the parser gets a terminated
    // copy.
    const std::string text(line);
    stringparser::CStringParser parser;
    const int fields = parser.Parse(text.c_str(), stringparser::kCommaQuoted);
    if (fields < kExamLineFields) return std::nullopt;
    auto field = [&](int i) { return std::string_view(parser.GetField(i)); };
    CACT exam;
    exam.first_ = field(0);
    exam.third_ = field(2);
    exam.name_ = std::string(field(0)) + "_" + std::string(field(1)) + "_" + std::string(field(2));
    exam.enabled_ = LeadingInt(field(3)) != 0;
    exam.speedClass_ = static_cast<std::uint16_t>(LeadingInt(field(4)));
    exam.params_.con = LeadingFloat(field(5));
    exam.params_.edg = LeadingFloat(field(6));
    exam.params_.lat = LeadingFloat(field(7));
    exam.params_.lex = LeadingFloat(field(8));
    exam.params_.uex = LeadingFloat(field(9));
    exam.params_.nsr = 0.0f;
    exam.params_.lutMode = LeadingInt(field(10));
    if (fields >= kExamLineFieldsWithTurn && IsUprightTurn(LeadingInt(field(11))))
        exam.uprightTurn_ = LeadingInt(field(11));
    return exam;
}

}  // namespace exams
