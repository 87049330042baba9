// The series as a volume: the oblique view's switch, slice spacing repair,
// the box of interest and its voxel range, the 3-D texture of that range,
// volume coordinates, and the series' volume texture and its drawing. The
// algorithms live in ws_gl on plain values; this file hands them the
// series' images and planes.

#include "ws/series/Series.h"

#include <cmath>
#include <vector>

namespace ws {
namespace {

// Oblique scale of the first box: the volume less a margin, so its faces
// can be picked inside the image.
constexpr double kFirstBoxScale = 0.85;
// Measured against stated slice spacing: within this ratio the stated one stands.
constexpr double kSpacingRatioLow = 0.8, kSpacingRatioHigh = 1.5;

// Expresses the current plane's box in pixels and slices of the first image's plane, then clamps
// it to the images. An empty series returns false with extent untouched.
bool ExtentOf(Series& series, gl::VolumeExtent& extent) {
    if (series.Count() == 0) return false;
    const Image& first = series.First()->element;
    Vector3D min, max;
    series.CurrentPlane().GetBoxPixelRange(first.plane, min, max);
    return gl::ClampVolumeExtent(min, max, first.columns, first.rows, static_cast<int>(series.Count()), extent);
}

}  // namespace

// Switching on hands the slices to linkedVolume and leaves this series one oblique image;
// switching off takes them back. When it is already on, only the mode and the plane are passed to
// linkedVolume. Switching on fails below 3 images or without volume geometry.
bool Series::SetObliqueView(bool on) {
    if (on && linkedVolume) {
        linkedVolume->obliqueMode = obliqueMode;
        linkedVolume->CurrentPlane().Assign(CurrentPlane());
        return true;
    }
    if (on) {
        if (Count() < 3 || !HasVolumeGeometry()) return false;
        // This comes first because it may rewrite referencePlane, which is copied next. The box is
        // then shrunk to nothing, grown over the corners of every image and scaled to 0.85.
        NormaliseSlicePositions();
        CurrentPlane().Assign(referencePlane);
        CurrentPlane().SetBoxExtents(0, 0, 0);
        ExpandBoxToImages();
        CurrentPlane().ScaleBox(kFirstBoxScale);

        auto volume = std::make_unique<Series>();
        volume->TakeFrom(*this, -1);
        volume->currentImage = currentImage;
        volume->referencePlane.Assign(referencePlane);
        volume->obliqueMode = obliqueMode;
        volume->CurrentPlane().Assign(CurrentPlane());
        linkedVolume = std::move(volume);

        Image& oblique = AddNew()->element;
        if (const Image* source = linkedVolume->CurrentImage()) oblique.CopyFrom(*source);
        for (std::string& text : oblique.sideLabels) text.clear();
        SetImageLayout(1001);
        selectedCount = -1;
        currentImage = -1;
        SetCurrentImage(0, false);
        repaint = true;
        return true;
    }
    if (!linkedVolume) return true;
    // The oblique image is dropped first. The slices, the current index and both planes must be
    // read back from linkedVolume before the reset destroys it.
    RemoveAll();
    TakeFrom(*linkedVolume, -1);
    currentImage = linkedVolume->currentImage;
    referencePlane.Assign(linkedVolume->referencePlane);
    CurrentPlane().Assign(linkedVolume->CurrentPlane());
    linkedVolume.reset();
    selectedCount = -1;
    Sort();
    repaint = true;
    return true;
}

// Checks the stated spacing against the distance from the first image to the last, and on a
// mismatch respaces all images evenly from the first. With 11 images and 50 between the ends the
// measured step is 5: a stated 4 gives the ratio 1.25 and stands, a stated 1 gives 5 and is
// replaced. The images must already be in slice order.
void Series::NormaliseSlicePositions() {
    double sx = 0, sy = 0, sz = 0;
    if (Count() < 2 || !referencePlane.GetVoxelSize(sx, sy, sz)) return;
    const DModule_ImagePlane& first = First()->element.plane;
    double distance = 0;
    first.PatientToPixel(Last()->element.plane.PixelToPatient(0, 0), &distance);
    // Signed: a stack that runs against its normal keeps its direction.
    const double measured = distance / (Count() - 1);
    const double ratio = measured / referencePlane.sliceSpacing;
    if (ratio > kSpacingRatioLow && ratio < kSpacingRatioHigh) return;

    DModule_ImagePlane plane(first);
    if (measured != 0) plane.sliceSpacing = measured;
    if (plane.sliceThickness == 0) plane.sliceThickness = std::fabs(measured);
    referencePlane.Assign(plane);
    bool firstImage = true;
    for (Node* n = First(); n; n = n->next) {
        // plane moves on by one slice per image, so the images' own positions, uneven gaps
        // included, are overwritten.
        if (!firstImage) plane.MoveBySlices(1.0);
        n->element.plane.Assign(plane);
        firstImage = false;
    }
}

void Series::ExpandBoxToImages() {
    for (Node* n = First(); n; n = n->next) {
        const Image& image = n->element;
        const DModule_ImagePlane& p = image.plane;
        for (const auto& [x, y] :
             {std::pair<int, int>{0, 0}, {image.columns, 0}, {0, image.rows}, {image.columns, image.rows}})
            CurrentPlane().ExpandBoxTo(p.PixelToPatient(x, y));
    }
}

bool Series::GetVolumeExtent(int& col0, int& col1, int& row0, int& row1, int& slice0, int& slice1) {
    gl::VolumeExtent e;
    const bool ok = ExtentOf(*this, e);
    col0 = e.col0, col1 = e.col1, row0 = e.row0, row1 = e.row1, slice0 = e.slice0, slice1 = e.slice1;
    return ok;
}

// Returns null with all sizes 0 if there is no current image or no extent. The current image's
// display range is used for all slices, so the texture has one window throughout.
std::unique_ptr<std::uint32_t[]> Series::BuildVolumeTexture(int& width, int& height, int& depth) {
    width = height = depth = 0;
    gl::VolumeExtent extent;
    const Image* current = CurrentImage();
    if (!current || !ExtentOf(*this, extent)) return nullptr;
    std::vector<const Image*> slices;
    slices.reserve(Count());
    // An array of pointers lets the callback reach a slice by index, where the list would have to
    // be walked for each sample.
    for (Node* n = First(); n; n = n->next) slices.push_back(&n->element);
    gl::TexelBlock block = gl::BuildTexels(extent, current->displayLow, current->displayHigh,
                                           [&](int i, double x, double y) { return slices[i]->GetValueAt(x, y); });
    width = block.width, height = block.height, depth = block.depth;
    return std::move(block.texels);
}

// The frame of reference is two opposite corners of the volume: the first image's origin and the
// last image's far corner. An empty series returns the point as it is.
Vector3D Series::ToVolumeCoordinates(const Vector3D& point) {
    if (Count() == 0) return point;
    const Image& last = Last()->element;
    return gl::ToVolumeCoordinates(point, First()->element.PixelToPatient(0, 0),
                                   last.PixelToPatient(last.columns, last.rows));
}

Vector3D Series::PixelToVolumeCoordinates(const Image& image, double x, double y) {
    return ToVolumeCoordinates(image.PixelToPatient(x, y));
}

bool Series::UpdateVolumeTexture(Series* volume) {
    if (!volume) return false;
    gl::VolumeTextureSource source;
    source.images = static_cast<int>(volume->Count());
    gl::VolumeExtent e;
    source.hasExtent = ExtentOf(*volume, e);
    if (const Image* current = volume->CurrentImage()) {
        source.key.low = current->displayLow;
        source.key.high = current->displayHigh;
    }
    source.key.columns = gl::PackRange(e.col0, e.col1);
    source.key.rows = gl::PackRange(e.row0, e.row1);
    source.key.slices = gl::PackRange(e.slice0, e.slice1);
    // The texels are built only if this is called; the key carries the display range and the voxel
    // ranges they depend on. volume is held as a plain pointer, so it must outlive the callback.
    source.build = [volume] {
        gl::TexelBlock block;
        block.texels = volume->BuildVolumeTexture(block.width, block.height, block.depth);
        return block;
    };
    return gl::UpdateVolumeTexture(volumeTexture, source);
}

// Switches the oblique view on if needed, and tests linkedVolume again because the switch can
// refuse. The switch replaces this series' images, so the current image is fetched only after it.
bool Series::RenderVolume() {
    if (Count() == 0) return false;
    if (!linkedVolume) SetObliqueView(true);
    if (!linkedVolume || !UpdateVolumeTexture(linkedVolume.get())) return false;
    const Image* current = CurrentImage();
    if (!current) return false;

    gl::VolumeDrawing drawing;
    drawing.modelView = GetPlaneMatrix(*current);
    // The slice direction: the first image's row and column edges in volume
    // coordinates.
    const Image& first = First()->element;
    // Mapped by linkedVolume, which holds the slices; the corners of this series' oblique image
    // would not span the volume.
    const Vector3D origin = linkedVolume->PixelToVolumeCoordinates(first, 0, 0);
    const Vector3D rowEnd = linkedVolume->PixelToVolumeCoordinates(first, first.columns, 0);
    const Vector3D corner = linkedVolume->PixelToVolumeCoordinates(first, first.columns, first.rows);
    Vector3D rowEdge, columnEdge;
    rowEnd.Subtract(origin, rowEdge);
    corner.Subtract(rowEnd, columnEdge);
    Vector3D::Cross(drawing.sliceNormal, rowEdge, columnEdge).Normalize();
    drawing.interactive = InteractiveDrag();
    return gl::DrawVolume(volumeTexture, drawing);
}

std::array<float, 16> Series::GetPlaneMatrix(const Image& image) {
    return gl::ToGLMatrix(image.plane.GetMatrix(false));
}

}  // namespace ws
