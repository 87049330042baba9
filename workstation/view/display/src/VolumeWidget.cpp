#include "ws/display/VolumeWidget.h"

#include "ws/display/VolumeSurface.h"

#include "platform/Prompt.h"
#include "ws/gl/VolumeRenderer.h"
#include "ws/series/Series.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <QPaintEvent>

#include <cmath>

namespace ws {

VolumeWidget::VolumeWidget(QWidget* parent) : QOpenGLWidget(parent) { setFormat(gl::VolumeSurfaceFormat()); }

// A series' texture made here goes with this context (the volume
// renderer forgets the context's names when Qt destroys it), so the series
// is not touched: it may already be gone.
VolumeWidget::~VolumeWidget() = default;

void VolumeWidget::SetSeries(Series* series) {
    if (series == series_) return;
    series_ = series;
    update();
}

bool VolumeWidget::SetGLViewport(const QRect& pane) {
    if (pane.isEmpty()) return false;
    pane_ = pane;
    update();
    return true;
}

void VolumeWidget::initializeGL() {
    if (const char* failure = gl::CheckSurfaceFormat(true, context()->format())) {
        Report(failure);
        return;
    }
    gl::PrepareVolumeContext();
}

void VolumeWidget::paintGL() {
    drew_ = false;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (failure_ || !series_) return;
    gl::PrepareVolumeContext();
    // GL counts rows from the bottom of the widget, in device pixels.
    const QRect pane = pane_.isEmpty() ? rect() : pane_;
    const double ratio = devicePixelRatioF();
    const auto device = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
    if (!gl::SetVolumeViewport(device(pane.left()), device(height() - pane.top() - pane.height()), device(pane.width()),
                               device(pane.height()))) {
        return;
    }
    drew_ = series_->RenderVolume();
    MakeOpaque();
}

// The blending leaves the volume's own opacity in the alpha channel; the
// pane shows it over black, whatever composes the widget.
void VolumeWidget::MakeOpaque() {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void VolumeWidget::paintEvent(QPaintEvent* event) {
    QOpenGLWidget::paintEvent(event);
    // A context that could not be made never reaches initializeGL.
    if (!isValid() && !failure_) Report(gl::kChoosePixelFormatFailed);
}

void VolumeWidget::Report(const char* failure) {
    failure_ = failure;
    platform::PromptRequest request;
    request.title = gl::kPixelFormatErrorTitle;
    request.text = failure;
    platform::CurrentPrompt().Ask(request);
}

namespace {

// The view speaks to its surface in GL's terms (a viewport counted from the
// bottom, a render now); the widget keeps its pane in widget coordinates
// and draws when Qt repaints it.
class VolumeWidgetSurface final : public IVolumeSurface {
public:
    explicit VolumeWidgetSurface(QWidget* parent) : widget_(new VolumeWidget(parent)) {}
    // The widget is a child of the view's viewport: Qt deletes it with the view.
    QWidget* Widget() override { return widget_; }
    bool MakeCurrent() override { return widget_->FormatFailure() == nullptr; }
    void SetViewport(int x, int y, int width, int height) override {
        widget_->SetGLViewport(QRect(x, widget_->height() - y - height, width, height));
    }
    void RenderSeries(Series& series) override {
        widget_->SetSeries(&series);
        widget_->update();
    }

private:
    VolumeWidget* widget_;
};

}  // namespace

void InstallVolumeWidgetSurface() {
    SetVolumeSurfaceFactory([](QWidget* parent) -> std::unique_ptr<IVolumeSurface> {
        return std::make_unique<VolumeWidgetSurface>(parent);
    });
}

}  // namespace ws
