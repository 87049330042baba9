#pragma once
// The study view's volume pane: an OpenGL widget that draws one series'
// volume (Series::RenderVolume) into a viewport of its own, on the window
// format the volume rendering asks for. The view makes it on its first 3-D
// rendering, gives it the series and the pane, and repaints it; the widget
// owns neither. A context that cannot be had, or that falls short of the
// format, is reported once ("ChoosePixelFormat failed" / "SetPixelFormat
// failed", title "Error") and the pane stays black.

#include <QOpenGLWidget>
#include <QRect>

namespace ws {

class Series;

class VolumeWidget : public QOpenGLWidget {
public:
    explicit VolumeWidget(QWidget* parent = nullptr);
    ~VolumeWidget() override;
    VolumeWidget(const VolumeWidget&) = delete;
    VolumeWidget& operator=(const VolumeWidget&) = delete;

    // The series whose volume is drawn (null draws nothing); replaced or
    // cleared before the series goes.
    void SetSeries(Series* series);
    Series* GetSeries() const { return series_; }
    // The pane in widget coordinates (y downwards, as the view lays it
    // out); false for an empty rectangle, which leaves the pane as it was.
    // Until one is set the whole widget is the pane.
    bool SetGLViewport(const QRect& pane);
    QRect GLViewport() const { return pane_; }
    // Whether the last paint drew the volume.
    bool LastPaintDrew() const { return drew_; }
    // The failure text reported for the context, or null.
    const char* FormatFailure() const { return failure_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Report(const char* failure);
    void MakeOpaque();

    Series* series_ = nullptr;
    QRect pane_;
    bool drew_ = false;
    const char* failure_ = nullptr;
};

// Installs the view's volume surface factory (VolumeSurface.h) so that a
// study view makes a VolumeWidget on its first 3-D rendering; done once at
// start-up by the program.
void InstallVolumeWidgetSurface();

}  // namespace ws
