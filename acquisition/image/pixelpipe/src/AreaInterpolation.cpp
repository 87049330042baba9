#include "AreaInterpolation.h"

namespace pixelpipe::detail {

std::uint32_t AreaScale(std::uint32_t target, std::uint32_t source) {
    return static_cast<std::uint32_t>(static_cast<double>(target) / static_cast<double>(source) * kScaleUnit);
}

RowPlan PlanRows(std::uint32_t sourceHeight, std::uint32_t targetHeight, std::uint32_t yscale) {
    RowPlan plan;
    plan.first.reserve(targetHeight + 1);
    if (sourceHeight == targetHeight) {
        plan.copyRows = true;
        for (std::uint32_t y = 0; y <= targetHeight; ++y) plan.first.push_back(y);
        for (std::uint32_t y = 0; y < targetHeight; ++y) plan.shares.push_back({y, kScaleUnit});
        return plan;
    }
    std::uint32_t yfill = kScaleUnit;
    std::uint32_t yleft = yscale;
    bool needRow = true;
    std::uint32_t rowsTaken = 0;
    std::uint32_t current = 0;
    std::uint32_t next = 0;
    auto takeRow = [&] {
        current = next++;
        ++rowsTaken;
    };
    for (std::uint32_t y = 0; y < targetHeight; ++y) {
        plan.first.push_back(static_cast<std::uint32_t>(plan.shares.size()));
        while (yleft < yfill) {
            if (needRow && rowsTaken < sourceHeight) takeRow();
            plan.shares.push_back({current, static_cast<std::int32_t>(yleft)});
            yfill -= yleft;
            yleft = yscale;
            needRow = true;
        }
        if (needRow && rowsTaken < sourceHeight) {
            takeRow();
            needRow = false;
        }
        plan.shares.push_back({current, static_cast<std::int32_t>(yfill)});
        yleft -= yfill;
        if (yleft == 0) {
            yleft = yscale;
            needRow = true;
        }
        yfill = kScaleUnit;
    }
    plan.first.push_back(static_cast<std::uint32_t>(plan.shares.size()));
    return plan;
}

ColumnPlan PlanColumns(std::uint32_t sourceWidth, std::uint32_t targetWidth, std::uint32_t xscale) {
    // Shares are gathered per target position as the walk meets them; the
    // walk only ever moves on to the next target, so they come in order.
    std::vector<std::vector<Share>> perTarget(targetWidth);
    std::vector<char> written(targetWidth, 0);
    std::uint32_t xfill = kScaleUnit;
    bool needSample = false;
    std::uint32_t t = 0;
    // Past the row's end (never for sizes the stage accepts) nothing is kept.
    auto add = [&](std::uint32_t x, std::uint32_t weight) {
        if (t < targetWidth) perTarget[t].push_back({x, static_cast<std::int32_t>(weight)});
    };
    auto store = [&] {
        if (t < targetWidth) written[t] = 1;
    };
    for (std::uint32_t x = 0; x < sourceWidth; ++x) {
        std::uint32_t xleft = xscale;
        while (xleft >= xfill) {
            if (needSample) ++t;
            add(x, xfill);
            store();
            xleft -= xfill;
            xfill = kScaleUnit;
            needSample = true;
        }
        if (xleft > 0) {
            if (needSample) {
                ++t;
                needSample = false;
            }
            add(x, xleft);
            xfill -= xleft;
        }
    }
    // The last target still open takes the rest of its unit from the last
    // source sample.
    if (!needSample) {
        if (xfill > 0) add(sourceWidth - 1, xfill);
        store();
    }
    ColumnPlan plan;
    plan.middleWeight = static_cast<std::int32_t>(xscale);
    // Only the last target samples can be missed.
    for (std::uint32_t u = 0; u < targetWidth && written[u] != 0; ++u) {
        const std::vector<Share>& shares = perTarget[u];
        Span span{shares.front().index, shares.back().index, shares.front().weight, shares.back().weight};
        // The rest taken from the last sample at the row's end lands on the
        // sample the target ends with already: one share of the two.
        if (shares.size() >= 2 && shares[shares.size() - 2].index == span.last) {
            span.lastWeight += shares[shares.size() - 2].weight;
            if (shares.size() == 2) span.firstWeight = span.lastWeight;
        }
        if (span.last > span.first + 1) plan.needsSums = true;
        plan.spans.push_back(span);
    }
    return plan;
}

}  // namespace pixelpipe::detail
