#pragma once
// The stored form of one annotation of one image: its kind, its points in
// image pixels (the pixels of the image as stored in its file), the value
// measured from them, and how to draw itself onto any surface.
//
// The image's display attributes own the models and copy them with Clone
// (each kind's copy constructor, which copies what is stored and never the
// drawing members). A renderer that burns annotations into an output image
// converts the image points into its own pixels and, for each model, calls
// SetPoints, SetClipRect and SetSpacing where the kind has them, then Draw.

#include "acq/models/AnnTypes.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

class QPainter;

namespace annotation {

struct FigureStyle;

// Kind codes stored in every model and in the presentation-state files.
enum AnnType : int {
    kAnnMarker = 0,   // side marker LEFT / RIGHT
    kAnnText = 1,     // free text
    kAnnAngle = 2,    // angle, 3 points
    kAnnLineMsr = 3,  // line length, 2 points
    kAnnCobb = 4,     // Cobb angle, 4 points
    kAnnNorberg = 5,  // Norberg angles, 6 points
    kAnnVHS = 6,      // vertebral heart score, 6 points
    kAnnTPLO = 7,     // tibial plateau angle and cut radius, 6 points
    kAnnTTA = 8,      // TTA angle, 6 points
};

class CAnnObj {
public:
    virtual ~CAnnObj() = default;
    CAnnObj& operator=(const CAnnObj&) = delete;

    // A copy made with the kind's copy constructor.
    virtual std::unique_ptr<CAnnObj> Clone() const = 0;
    // Draws onto `graphics` at the drawing points (nothing for the base).
    virtual void Draw(QPainter& graphics);
    // Measurements: the figure at `points` (the kind's number of them) in
    // `style`, labels kept inside `clip`, values from the image points.
    virtual void DrawFigure(QPainter& /*graphics*/, const POINT* /*points*/, const FigureStyle& /*style*/,
                            const RECT& /*clip*/) const {}
    // Drawing points in the surface's pixels. The base (markers and text)
    // takes points[0] as the top-left and points[1] as the bottom-right of
    // m_rcDraw; the measurements take their number of points.
    virtual void SetPoints(const POINT* points, int count);
    virtual int IsMeasured() const { return m_bMeasured; }
    // Recomputes the value from the image points.
    virtual void Recalculate() {}

    // What a renderer or a file writer needs without knowing the kind: the
    // image points (none for markers and text), the rectangle labels must
    // stay in, and the imager pixel spacing pair (row spacing first) of the
    // kinds that measure millimetres. Neither setter recomputes anything.
    virtual std::span<POINT> ImagePoints() { return {}; }
    virtual std::span<const POINT> ImagePoints() const { return {}; }
    virtual void SetClipRect(const RECT& /*clip*/) {}
    virtual void SetSpacing(const std::array<double, 2>& /*spacing*/) {}

    // Markers and text: the text box in image pixels. Line measurement: the
    // interaction object's rectangle when it was made. Others: zero.
    Rect m_rcBounds;
    int m_nType = 0;
    // Markers and text: the text box on the drawing surface.
    Rect m_rcDraw;
    // 1 once a line measurement has computed its length.
    int m_bMeasured = 0;

protected:
    explicit CAnnObj(int type) : m_nType(type) {}
    // Copies the kind and the bounds; drawing members start cleared.
    CAnnObj(const CAnnObj& other) : m_rcBounds(other.m_rcBounds), m_nType(other.m_nType) {}
};

// The annotation list of a display-attribute set: it owns its models.
using AnnObjList = std::vector<std::unique_ptr<CAnnObj>>;

// DrawFigure in the burned-in style (keeps the style's definition out of this header).
void DrawBurnedIn(const CAnnObj& model, QPainter& graphics, const POINT* points, const RECT& clip);

// The measurement kinds: N points in image pixels, the same points on the
// drawing surface, and the rectangle the labels must stay in (set by the
// renderer to the output's size before every Draw).
template <int N>
class CAnnFigure : public CAnnObj {
public:
    static constexpr int kPointCount = N;

    void SetPoints(const POINT* points, int count) override {
        for (int i = 0; i < N && i < count; ++i) m_ptDraw[i] = points[i];
    }
    std::span<POINT> ImagePoints() override { return m_ptImage; }
    std::span<const POINT> ImagePoints() const override { return m_ptImage; }
    void SetClipRect(const RECT& clip) override { m_rcClip = clip; }
    // Burned-in drawing at the drawing points.
    void Draw(QPainter& graphics) override { DrawBurnedIn(*this, graphics, m_ptDraw.data(), m_rcClip); }

    std::array<POINT, N> m_ptImage{};
    std::array<POINT, N> m_ptDraw{};
    RECT m_rcClip;

protected:
    // Takes the first N image points; missing ones stay at (0, 0).
    CAnnFigure(int type, const POINT* points, int count) : CAnnObj(type) {
        for (int i = 0; i < N && i < count; ++i) m_ptImage[i] = points[i];
    }
    CAnnFigure(const CAnnFigure& other) : CAnnObj(other), m_ptImage(other.m_ptImage) {}
};

}  // namespace annotation
