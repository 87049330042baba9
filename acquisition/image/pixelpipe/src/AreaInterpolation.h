#pragma once
// The fixed-point area interpolation, planned once per size and then run on
// the samples.
//
// Its running state (how much of the current target row or sample is still
// to be filled, which source row is current) depends only on the sizes, not
// on the samples. Planning walks that state machine once and writes down,
// for every target row and every target sample, which source rows or
// samples it takes with which weight. Running the plan gives every value the
// walk would give, since each value is the same integer sum; the target rows
// then no longer depend on each other and are split between workers.

#include <cstdint>
#include <vector>

namespace pixelpipe::detail {

// Scale unit of the fixed-point method: one whole source or target sample.
inline constexpr std::int32_t kScaleUnit = 4096;
inline constexpr std::int32_t kHalfScaleUnit = 2048;

struct Share {
    std::uint32_t index;  // source row, or source sample in the row
    std::int32_t weight;  // in scale units
};

// Target rows: each is (2048 + the sum of its shares) / 4096, limited from
// above; when the heights are equal each target row is a source row.
struct RowPlan {
    bool copyRows = false;
    std::vector<std::uint32_t> first;  // TH + 1 offsets into shares
    std::vector<Share> shares;
};

// Target samples of one row, the same way. When the truncated scale falls
// short of the row by a whole unit (a source wider than 4096 samples at some
// factors), the walk never reaches the last target samples; they take the
// row's last source sample, as the last target the walk opens does, rather
// than whatever the memory held.
struct ColumnPlan {
    std::vector<std::uint32_t> first;  // reached + 1 offsets into shares
    std::vector<Share> shares;
    std::uint32_t reached = 0;  // the target samples from here on are never reached
};

// Scale factors in units: target / source × 4096, truncated.
std::uint32_t AreaScale(std::uint32_t target, std::uint32_t source);

RowPlan PlanRows(std::uint32_t sourceHeight, std::uint32_t targetHeight, std::uint32_t yscale);
ColumnPlan PlanColumns(std::uint32_t sourceWidth, std::uint32_t targetWidth, std::uint32_t xscale);

}  // namespace pixelpipe::detail
