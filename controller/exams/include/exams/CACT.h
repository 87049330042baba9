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
// An exam line may carry a twelfth field: the quarter turn, clockwise, that
// shows the image of this exam upright as the reader reads it (0, 90, 180
// or 270 degrees; a chest read along the plate's long side lies on its
// side). Files without it, and any other value, keep the image as read.
inline constexpr int kExamLineFieldsWithTurn = 12;
bool IsUprightTurn(std::int32_t degrees);

class CACT {
public:
    // Splits one exam line (without its line end) at commas, honouring
    // double quotes. Nothing when the line has fewer than eleven fields; a
    // twelfth is the upright turn.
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
    // Degrees clockwise (0, 90, 180, 270) that turn the read image upright.
    std::int32_t UprightTurn() const { return uprightTurn_; }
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
    std::int32_t uprightTurn_ = 0;
};

// The leading decimal number of a field (0 when there is none), as the exam
// file's numbers are read.
std::int32_t LeadingInt(std::string_view field);
float LeadingFloat(std::string_view field);

}  // namespace exams
