#include "ksstrings/BuiltInStrings.h"

#include <map>

namespace ksstrings {

const char* BuiltInText(int id) {
    static const std::map<int, const char*> table = {
        {100, "KSController"},
        {300, "Erase starting..."},
        {301, "Erase done"},
        {302, "Reader error number = %d"},
        {303, "Ready"},
        {304, "Starting..."},
        {305, "Spinning..."},
        {306, "Scanning..."},
        {307, "Stopping..."},
        {308, "Erasing..."},
        {309, "Parking..."},
        {310, "Door open"},
        {311, "Initializing..."},
        {312, "Error creating image processing thread"},
        {313, "Erase=%d, FW=%d, PMT=%d"},
        {314, "USB vendor=%d, Product=%d"},
        {315, "Scan=%d, SN=%d"},
        {316, "Erase failed, error = %d"},
        {317, "Scan done"},
        {319, "Invalid Password."},
        {320, "Please enter average exposure value."},
        {321, "No value for average exposure was entered."},
        {322, "Reader Gain and Speed Class Calibration (Step 2 of 4)"},
        {323, "Reader Gain and Speed Class Calibration (Step 3 of 4)"},
        {324, "Reader Gain and Speed Class Calibration (Step 4 of 4)"},
        {325, "Scan"},
        {326, "Gain and Speed Class Calibration completed successfully."},
        {327, "Retry in progress..."},
        {328, "Reader Gain and Speed Class Calibration Passed"},
        {329, "Accept"},
        {330, "CALIBRATION PASSED. Click Accept button to accept the new calibration."},
        {331, "Reader Gain and Speed Class Calibration Failed"},
        {332, "Retry"},
        {333, "CALIBRATION FAILED (Error %d: %s)."},
        {334, "Please ensure that all three images are produced using the same x-ray technique, source-image "
              "distance, and filtration used for x-ray source calibration, and retry this calibration."},
        {335, "Please ensure that the x-ray technique, source-image distance, and filtration used to produce the "
              "three images are identical to those used for x-ray source calibration, and retry this calibration."},
        {336, "For additional information, please note the error number and review the troubleshooting tips in "
              "Technical Note 1."},
        {337, "Lost Connection."},
        {338, "Failed to create event object 'OperationCancelEvent' (error %d)"},
        {339, "Failed to create event object 'ImageProcessingEvent' (error %d)"},
        {340, "Failed to create global event object 'ExitEvent' (error %d)"},
        {341, "No error."},
        {342, "Non-specific failure!"},
        {343, "Unknown error! [%d]"},
        {344, "exposures not equivalent"},
        {345, "exposure too low in one or more images"},
        {346, "exposure too high in one or more images"},
        {347, "internal error in gain and speed class calibration"},
        {348, "No carousel found"},
        {349, "Scanning Status: "},
        {350, "Erasing Status: "},
        {351, "Status: "},
        {352, "Carousel type %d  is not supported."},
        {353, "Gain and speed class calibration: average exposure of %.2f mR confirmed by user"},
        {354, "Connect  Reader return error = %ld\n"},
        {355, "Unable to read file %s's size, file may be corrupted!"},
        {356, "Loaded PMT calibration is not for this Reader.  Please perform calibration on this Reader."},
        {357, "Reader is not configured for speed class support."},
        {358, "This should never happen!!"},
        {359, "Invalid Calibration File!"},
        {360, "PMT Calibration File successfully restored! \nPlease restart the application for the new settings "
              "to take effect."},
        {361, "Reader is not connected."},
        {362, "Reader is initializing."},
        {363, "Reader door is open."},
        {364, "Reader is busy."},
        {365, "Reader state is unexpected."},
        {366, "Reader error(s) occurred while scanning. Please\ncancel and restart the calibration procedure."},
        {367, "Unable to erase because erase time is set to 0."},
        {368, "The imaging plate must be erased for 300 seconds before starting the gain and\nspeed class "
              "calibration procedure."},
        {369, "The imaging plate must be erased before starting the gain and speed class\ncalibration procedure.  "
              "After the procedure has been started, the plate must be\n"},
        {370, "erased following each exposure/scan cycle.  An erase time of at least 3 minutes\non a standard light "
              "box is recommended."},
        {371, "First image was successfully acquired. Please remove the first imaging\nplate from the carousel and "
              "replace it with the second imaging plate.\nWhen ready, click OK to continue."},
        {372, "Continue image stitching?"},
        {373, "Previously scanned image will be discarded.  Are you sure you want to discontinue image stitching?"},
        {374, "Unable to open file %s (%d)"},
        {375, "CreateInstance return error %x"},
        {376, "Unable to complete image processing because of insufficient workstation memory. \nPlease close, then "
              "re-open the study and reprocess the image with the desired examination type."},
        {377, "Scanning carousel type %d in %d pixel/mm is not supported."},
        {378, "Unable to complete image processing because the file 'Quillon.dll' could not be found."},
        {379, "Unable to calculate EIV because the file 'Maskwell.dll' could not be found."},
        {380, "Unable to stitch images because the file 'Mosaicor.dll'could not be found."},
        {381, "Unable to reprocess image because the file 'Quillon.dll' could not be found."},
        {382, "Tessaro_ENG.exm"},
    };
    const auto it = table.find(id);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace ksstrings
