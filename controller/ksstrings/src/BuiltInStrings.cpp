/*
 * Answers a string number with a fixed English text, looked up in a table that is built once and
 * only read afterwards. The numbers are named constants from the string id header, so the wording
 * can change here without touching the code that asks for it. Some entries are finished messages
 * and others are printf formats. Both are handed back as they stand, and filling in the arguments
 * is left to the caller, who must know what each format expects.
 */
#include "ksstrings/BuiltInStrings.h"

#include "ksstrings/StringIds.h"

#include <map>

namespace ksstrings {

// Finds the text by exact number, without a range check, so gaps between numbers, negative numbers
// and numbers past the end are all handled alike: they give null. Callers have to test for that
// before printing the result or making a std::string from it, since neither accepts a null
// pointer. The string table's test shows the outcome one level up, where the unknown number 99999
// reads as an empty text.
const char* BuiltInText(int number) {
    // Built on the first call and shared by later ones; C++ guarantees that this happens once even
    // when threads call together. Being const, it can then be read without a lock. The conversions
    // in a text are a contract with its callers: %d takes an int, %ld a long, %.2f a double and %s
    // a C string, so changing one means changing each caller. Two ids with the same number would
    // silently leave a single entry. Double blanks and line breaks belong to the texts, and the
    // tests compare some of them exactly.
    static const std::map<int, const char*> table = {
        {id::kCaption, "KSController"},
        {id::kEraseStarting, "Erase starting..."},
        {id::kEraseDone, "Erase done"},
        {id::kReaderError, "Reader error number = %d"},
        {id::kReady, "Ready"},
        {id::kStarting, "Starting..."},
        {id::kSpinning, "Spinning..."},
        {id::kScanning, "Scanning..."},
        {id::kStopping, "Stopping..."},
        {id::kErasing, "Erasing..."},
        {id::kParking, "Parking..."},
        {id::kDoorOpen, "Door open"},
        {id::kInitializing, "Initializing..."},
        {id::kImageThreadFailed, "Error creating image processing thread"},
        {id::kEraserVersion, "Erase=%d, FW=%d, PMT=%d"},
        {id::kUsbVersion, "USB vendor=%d, Product=%d"},
        {id::kScanCountVersion, "Scan=%d, SN=%d"},
        {id::kEraseFailed, "Erase failed, error = %d"},
        {id::kScanDone, "Scan done"},
        {id::kInvalidPassword, "Invalid Password."},
        {id::kEnterExposure, "Please enter average exposure value."},
        {id::kNoExposure, "No value for average exposure was entered."},
        {id::kStep2Title, "Reader Gain and Speed Class Calibration (Step 2 of 4)"},
        {id::kStep3Title, "Reader Gain and Speed Class Calibration (Step 3 of 4)"},
        {id::kStep4Title, "Reader Gain and Speed Class Calibration (Step 4 of 4)"},
        {id::kScanButton, "Scan"},
        {id::kCalibrationCompleted, "Gain and Speed Class Calibration completed successfully."},
        {id::kRetryInProgress, "Retry in progress..."},
        {id::kPassedTitle, "Reader Gain and Speed Class Calibration Passed"},
        {id::kAcceptButton, "Accept"},
        {id::kPassedStatus, "CALIBRATION PASSED. Click Accept button to accept the new calibration."},
        {id::kFailedTitle, "Reader Gain and Speed Class Calibration Failed"},
        {id::kRetryButton, "Retry"},
        {id::kFailedStatus, "CALIBRATION FAILED (Error %d: %s)."},
        {id::kNotEquivalentAdvice, "Please ensure that all three images are produced using the same x-ray technique, source-image "
              "distance, and filtration used for x-ray source calibration, and retry this calibration."},
        {id::kTechniqueAdvice, "Please ensure that the x-ray technique, source-image distance, and filtration used to produce the "
              "three images are identical to those used for x-ray source calibration, and retry this calibration."},
        {id::kTroubleshooting, "For additional information, please note the error number and review the troubleshooting tips in "
              "Technical Note 1."},
        {id::kLostConnection, "Lost Connection."},
        {id::kImageEventFailed, "Failed to create event object 'OperationCancelEvent' (error %d)"},
        {id::kProcessingEventFailed, "Failed to create event object 'ImageProcessingEvent' (error %d)"},
        {id::kExitEventFailed, "Failed to create global event object 'ExitEvent' (error %d)"},
        {id::kNoErrorText, "No error."},
        {id::kNonSpecificText, "Non-specific failure!"},
        {id::kUnknownErrorText, "Unknown error! [%d]"},
        {id::kNotEquivalentText, "exposures not equivalent"},
        {id::kExposureTooLowText, "exposure too low in one or more images"},
        {id::kExposureTooHighText, "exposure too high in one or more images"},
        {id::kInternalErrorText, "internal error in gain and speed class calibration"},
        {id::kNoCarousel, "No carousel found"},
        {id::kScanningStatus, "Scanning Status: "},
        {id::kErasingStatus, "Erasing Status: "},
        {id::kStatusLabel, "Status: "},
        {id::kCarouselNotSupported, "Carousel type %d  is not supported."},
        {id::kExposureConfirmed, "Gain and speed class calibration: average exposure of %.2f mR confirmed by user"},
        {id::kConnectError, "Connect  Reader return error = %ld\n"},
        {id::kUnreadableFile, "Unable to read file %s's size, file may be corrupted!"},
        {id::kOtherReader, "Loaded PMT calibration is not for this Reader.  Please perform calibration on this Reader."},
        {id::kNoSpeedClassSupport, "Reader is not configured for speed class support."},
        {id::kNeverHappens, "This should never happen!!"},
        {id::kInvalidCalibrationFile, "Invalid Calibration File!"},
        {id::kRestored, "PMT Calibration File successfully restored! \nPlease restart the application for the new settings "
              "to take effect."},
        {id::kReaderNotConnected, "Reader is not connected."},
        {id::kReaderInitializing, "Reader is initializing."},
        {id::kReaderDoorOpen, "Reader door is open."},
        {id::kReaderBusy, "Reader is busy."},
        {id::kReaderStateUnexpected, "Reader state is unexpected."},
        {id::kReaderErrorsWhileCalibrating, "Reader error(s) occurred while scanning. Please\ncancel and restart the calibration procedure."},
        {id::kEraseTimeZero, "Unable to erase because erase time is set to 0."},
        {id::kEraseBeforeCalibration, "The imaging plate must be erased for 300 seconds before starting the gain and\nspeed class "
              "calibration procedure."},
        {id::kEraseAdviceStart, "The imaging plate must be erased before starting the gain and speed class\ncalibration procedure.  "
              "After the procedure has been started, the plate must be\n"},
        {id::kEraseAdviceEnd, "erased following each exposure/scan cycle.  An erase time of at least 3 minutes\non a standard light "
              "box is recommended."},
        {id::kSecondPlate, "First image was successfully acquired. Please remove the first imaging\nplate from the carousel and "
              "replace it with the second imaging plate.\nWhen ready, click OK to continue."},
        {id::kContinueStitching, "Continue image stitching?"},
        {id::kDiscardFirstPlate, "Previously scanned image will be discarded.  Are you sure you want to discontinue image stitching?"},
        {id::kCannotOpenFile, "Unable to open file %s (%d)"},
        {id::kCreateInstanceError, "CreateInstance return error %x"},
        {id::kEnhanceOutOfMemory, "Unable to complete image processing because of insufficient workstation memory. \nPlease close, then "
              "re-open the study and reprocess the image with the desired examination type."},
        {id::kResolutionNotSupported, "Scanning carousel type %d in %d pixel/mm is not supported."},
        {id::kQuillonMissing, "Unable to complete image processing because the file 'Quillon.dll' could not be found."},
        {id::kMaskwellMissing, "Unable to calculate EIV because the file 'Maskwell.dll' could not be found."},
        {id::kMosaicorMissing, "Unable to stitch images because the file 'Mosaicor.dll'could not be found."},
        {id::kQuillonMissingReprocess, "Unable to reprocess image because the file 'Quillon.dll' could not be found."},
        {id::kExamFileName, "Tessaro_ENG.exm"},
    };
    // Uses find rather than the index operator, which would not compile on a const map and on a
    // plain one would add a null entry for each unknown number. The kEraseAdviceStart and
    // kEraseAdviceEnd texts are separate entries although they form one sentence, so a caller has
    // to look up both and join them in that order.
    const auto it = table.find(number);
    // The pointer leads to a string literal, which lives as long as the program. The caller may
    // keep it without copying, but must neither free it nor write through it.
    return it == table.end() ? nullptr : it->second;
}

}  // namespace ksstrings
