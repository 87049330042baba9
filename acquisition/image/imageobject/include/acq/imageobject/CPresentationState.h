#pragma once
// The grayscale softcopy presentation state (GSPS) beside an image's file,
// "<base>.pre": what the operator did to the display (window, inversion,
// flip, rotation, displayed area, shutters, markers, texts and
// measurements) without touching the image. Reads the file into display
// attributes, prepares a new state from a template built in code when none
// exists, and writes the working attributes back.
//
// The file keeps the image's base name, but the state is an instance of its
// own: its own SOP instance UID and series, and the image referenced in its
// Referenced Series Sequence and graphic annotation item.

#include <array>
#include <filesystem>
#include <string>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/imageobject/CImgAttb.h"

namespace imageobject {

class CAImage;

// Names the presentation states of this application write.
inline constexpr const char* kMarkerLayer = "NORVIK IMAGE MARKER LAYER";
inline constexpr const char* kMarkerLayerDescription = "Layer for image LEFT/RIGHT marker";
inline constexpr const char* kContentLabel = "NORVIK_PS_0";
inline constexpr const char* kContentCreator = "NORVIK";
inline constexpr const char* kGrayscaleSoftcopyPresentationState = "1.2.840.10008.5.1.4.1.1.11.1";

// Point counts the measurement kinds are written with: the reader's only
// key to the kind.
inline constexpr int kVhsPointCount = 16;
inline constexpr int kTploPointCount = 26;
inline constexpr int kTtaPointCount = 36;

class CPresentationState {
public:
    explicit CPresentationState(CAImage* image);
    virtual ~CPresentationState();
    CPresentationState(const CPresentationState&) = delete;
    CPresentationState& operator=(const CPresentationState&) = delete;

    // 1 when the image's ".pre" file was read; otherwise a new state is
    // prepared from the template for the first save and 0 is returned.
    int Load();
    // The same for an image whose file was just written from `imageFile`:
    // a new state takes the image's attributes from that data set instead
    // of reading the file back.
    int Load(const dicomkit::LDicomDS& imageFile);
    // The read presentation into a display-attribute set.
    void ApplyTo(CImgAttb& attributes) const;
    // Writes the image's working attributes into the ".pre" file; 1 when
    // saved.
    int Save();
    // Forgets every shutter and removes the shutter elements.
    void ClearShutters();
    // Back to the constructed state.
    void Reset();

    bool IsLoaded() const { return Loaded != 0; }
    const dicomkit::LDicomDS& GetDataset() const { return Dataset; }

private:
    bool LoadTemplate();
    int LoadFor(const dicomkit::LDicomDS* imageFile);
    bool CreateForImage(const std::filesystem::path& imagePath);
    bool CreateForImage(const dicomkit::LDicomDS& image);
    bool ReadDisplayedArea();
    void ReadShutters();
    void ReadSpatialTransform();
    void ReadLutShape();
    void ReadVoi();
    void ReadAnnotations();
    void WriteDisplayedArea(const CImgAttb& attributes);
    void WriteAnnotations(const CImgAttb& attributes);
    void WriteShutters(const CImgAttb& attributes);
    void WriteTransformAndLut(const CImgAttb& attributes);
    void WriteVoi(const CImgAttb& attributes);
    void ShowError(int stringId) const;

    VertexArray Vertices{};
    std::string ReferencedImageUID;
    dicomkit::LDicomDS Dataset;
    int Loaded = 0;
    DisplayedAreaRecord DisplayedArea;
    ShutterRecord Shutter;
    std::int16_t ImageRotation = 0;
    int ImageFlip = 0;
    int InverseLut = 0;
    double VoiCentre = 0;
    double VoiWidth = 0;
    CAImage* Image;
    annotation::AnnObjList ReadBackAnnotations;
};

}  // namespace imageobject
