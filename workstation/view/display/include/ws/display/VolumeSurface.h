#pragma once
// The surface on which the study view shows 3-D renderings. The volume
// rendering module supplies it (an OpenGL widget); the view asks for one
// only on its first 3-D rendering, so a study that is never rendered in 3-D
// never makes a GL context. Until a factory is installed there is none and
// 3-D rendering does nothing.

#include <functional>
#include <memory>

class QWidget;

namespace ws {

class Series;

class IVolumeSurface {
public:
    virtual ~IVolumeSurface() = default;
    // The widget, a child of the view's viewport.
    virtual QWidget* Widget() = 0;
    // Makes the surface's context current and sets the view's drawing
    // state (flat shading, clear colour 0, depth test less-or-equal); false
    // when no suitable pixel format exists (the surface reports its own
    // failure text).
    virtual bool MakeCurrent() = 0;
    // The viewport in the widget's own pixels, y upwards; the projection the
    // -1..1 box, the texture matrix the identity.
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    // Draws the series' volume and shows the buffer.
    virtual void RenderSeries(Series& series) = 0;
};

// Makes the surface for a view (its viewport as parent); null when none can
// be made.
using VolumeSurfaceFactory = std::function<std::unique_ptr<IVolumeSurface>(QWidget* parent)>;
// Installed once at start-up; empty removes it.
void SetVolumeSurfaceFactory(VolumeSurfaceFactory factory);
const VolumeSurfaceFactory& GetVolumeSurfaceFactory();

}  // namespace ws
