#pragma once
// One exam definition: the exam type an operator picks for a scan, with the
// reader's speed class and the enhancement parameters of its images.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Quillon.h"

namespace exams {

// Fields of an exam line, in file order.
inline constexpr int kExamLineFields = 11;

class CACT {
public:
    // Splits one exam line (without its line end) at commas, honouring
    // double quotes. Nothing when the line has fewer than eleven fields.
    static std::optional<CACT> FromLine(std::string_view line);

    virtual ~CACT() = default;

    const std::string& FirstPart() const { return first_; }
    // Fields 0, 1 and 2 joined by "_".
    const std::string& Name() const { return name_; }
    const std::string& ThirdPart() const { return third_; }
    bool Enabled() const { return enabled_; }
    std::uint16_t SpeedClass() const { return speedClass_; }
    // The enhancement library's parameter block: con, edg, lat, lex, uex,
    // nsr = 0, LUT mode; handed to the library as it is.
    const QuillonParams& Params() const { return params_; }
    // Whether those parameters can give a finite image (QuillonParamsUsable).
    bool ParamsUsable() const { return QuillonParamsUsable(&params_) != 0; }

private:
    CACT() = default;

    std::string first_;
    std::string name_;
    std::string third_;
    bool enabled_ = false;
    std::uint16_t speedClass_ = 0;
    QuillonParams params_{};
};

// The leading decimal number of a field (0 when there is none), as the exam
// file's numbers are read.
std::int32_t LeadingInt(std::string_view field);
float LeadingFloat(std::string_view field);

}  // namespace exams
