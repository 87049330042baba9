#pragma once
// The program's commands by their resource ids, with their menu texts and
// short-cut keys. The main frame makes one action per command; whoever
// carries a command out (the application, the frame, the view) gives the
// frame its handler and its state rule.

#include <string_view>

namespace appcore {
class CSystemConfiguration;
}

namespace app {

namespace cmd {
inline constexpr int kLogin = 32851;
inline constexpr int kLogout = 32852;
inline constexpr int kStudyList = 32789;
inline constexpr int kModalityWorklist = 32830;
inline constexpr int kAcquireStudy = 32815;
inline constexpr int kCloseStudy = 32814;
inline constexpr int kTransferStatus = 32832;
inline constexpr int kApplicationConfiguration = 32849;
inline constexpr int kDicomConfiguration = 32831;
inline constexpr int kReaderMaintenance = 32850;
inline constexpr int kDicomPrint = 32853;
inline constexpr int kErasePlate = 32868;
inline constexpr int kImportDicom = 32861;
inline constexpr int kImportDicomDir = 32862;
inline constexpr int kExportHardDrive = 32859;
inline constexpr int kExportCd = 32871;
inline constexpr int kArchiveStudy = 32872;
inline constexpr int kSaveAsJpeg = 32880;
inline constexpr int kDicomTags = 32881;
inline constexpr int kViewOriginal = 32884;
inline constexpr int kReprocess = 32860;
inline constexpr int kDeleteImage = 32816;
inline constexpr int kFlipHorizontal = 32808;
inline constexpr int kFlipVertical = 32809;
inline constexpr int kRotateClockwise = 32810;
inline constexpr int kRotateCounterClockwise = 32811;
inline constexpr int kReset = 32806;
inline constexpr int kInvert = 32813;
inline constexpr int kFullResolution = 32825;
inline constexpr int kFit = 32801;
inline constexpr int kWindowLevel = 32800;
inline constexpr int kPan = 32804;
inline constexpr int kZoom = 32803;
inline constexpr int kMagnifier = 32807;
inline constexpr int kPixelValue = 32805;
inline constexpr int kHistogram = 32812;
inline constexpr int kLineProfile = 32866;
inline constexpr int kRoiHistogram = 32867;
inline constexpr int kLineMeasurement = 32864;
inline constexpr int kAngle = 32882;
inline constexpr int kCobb = 32904;
inline constexpr int kNorberg = 32890;
inline constexpr int kVhs = 32891;
inline constexpr int kTplo = 32892;
inline constexpr int kTta = 32907;
inline constexpr int kLeftMarker = 32843;
inline constexpr int kRightMarker = 32844;
inline constexpr int kFreeText = 32870;
inline constexpr int kMoveMarker = 32847;
inline constexpr int kDeleteMarker = 32848;
inline constexpr int kAnnotationMode = 32869;
inline constexpr int kEditAnnotation = 32905;
inline constexpr int kLayout = 32818;
inline constexpr int kLayout1x1 = 32819;
inline constexpr int kLayout1x2 = 32820;
inline constexpr int kLayout2x1 = 32821;
inline constexpr int kLayout2x2 = 32822;
inline constexpr int kLayout2x3 = 32823;
inline constexpr int kLayout3x2 = 32824;
inline constexpr int kShutterRectangle = 32834;
inline constexpr int kShutterCircle = 32835;
inline constexpr int kShutterPolygon = 32836;
inline constexpr int kShutterOff = 32839;
inline constexpr int kShutter = 32837;
inline constexpr int kMarker = 32842;
inline constexpr int kAnalyses = 32883;
inline constexpr int kAnnotation = 32888;
inline constexpr int kMaximumView = 32855;
inline constexpr int kHelpContents = 32863;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
}  // namespace cmd

struct CommandInfo {
    int id;
    std::string_view text;      // menu text, '&' marking the mnemonic
    std::string_view shortcut;  // QKeySequence text, may be empty
};

// The list that opens for the next study (after a login, after Close
// Study): the Modality Worklist when it is in use and the start screen is the
// worklist or the accession query, else the Study List.
int NextStudyCommand(const appcore::CSystemConfiguration& config);

// Every command, in menu order; null for an unknown id.
const CommandInfo* FindCommand(int id);
const CommandInfo* CommandsBegin();
const CommandInfo* CommandsEnd();

}  // namespace app
