#pragma once
// A polygon of an image plane: its points in order, a number, an attached
// XML document of attributes (or none), a flag and a cached measure. Also
// the edge record of the polygon rasteriser and its order.

#include "ws/foundation/Array.h"
#include "ws/foundation/Point2D.h"
#include "ws/foundation/XML.h"

#include <cstdint>
#include <memory>

namespace ws {

class Polygon2D : public Array<Point2D> {
public:
    static constexpr double kNoMeasure = -1.0;

    Polygon2D() = default;
    // Copies are what Array<Polygon2D> stores.
    Polygon2D(const Polygon2D& other) : Array<Point2D>() { Assign(other); }
    Polygon2D& operator=(const Polygon2D& other) {
        Assign(other);
        return *this;
    }
    ~Polygon2D() override;

    // The other's points, number, document (deep copy), flag and measure.
    void Assign(const Polygon2D& other);

    int Number() const { return number_; }
    void SetNumber(int number) { number_ = number; }
    XML* Document() const { return document_.get(); }
    void AttachDocument(std::unique_ptr<XML> document) { document_ = std::move(document); }
    std::uint8_t Flag() const { return flag_; }
    void SetFlag(std::uint8_t flag) { flag_ = flag; }
    double Measure() const { return measure_; }
    void SetMeasure(double measure) { measure_ = measure; }

private:
    int number_ = 0;
    std::unique_ptr<XML> document_;
    std::uint8_t flag_ = 1;
    double measure_ = kNoMeasure;
};

// The rasteriser's edge record begins with its two sort keys; edges are
// ordered by the first, then the second, ascending.
struct Edge {
    std::int32_t sortKey = 0;
    std::int32_t secondKey = 0;
};
int CompareEdges(const Edge* a, const Edge* b);

}  // namespace ws
