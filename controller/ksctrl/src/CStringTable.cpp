#include "CStringTable.h"

#include "ControllerLog.h"

#include "platform/Registry.h"

#include <cctype>
#include <cstring>
#include <fstream>

namespace ksctrl {

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

constexpr char kLanguageKey[] = "SOFTWARE\\Norvik\\Tessaro";
constexpr char kLanguageValue[] = "LanguageCode";
// Texts are cut to the 259 characters of the original 260-byte buffers.
constexpr std::size_t kMaxText = 259;
// Never taken from a language file: the slot once held the maintenance password.
constexpr int kRetiredPasswordId = 318;

const std::map<int, const char*>& Table() {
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
    return table;
}

// "\n" → line break, "\\" → backslash; other escapes stay as written.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out.push_back(text[++i] == 'n' ? '\n' : '\\');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The conversion specifications of a printf-style text ("%d", "%ld", "%.2f"),
// in order; "%%" is none.
std::string Conversions(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0123456789.*hlLqjzt", text[j])) ++j;
        found += text.substr(i, j < text.size() ? j - i + 1 : j - i) + "|";
        i = j;
    }
    return found;
}

// A language text is formatted with the arguments of the built-in one, so
// it must ask for exactly the same conversions; otherwise it could read
// arguments that are not there.
bool SameConversions(int id, const std::string& text) {
    const auto it = Table().find(id);
    return Conversions(it == Table().end() ? std::string() : std::string(it->second)) == Conversions(text);
}

bool ParseResourceFile(const fs::path& path, std::map<int, std::string>& texts) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        int id = 0;
        try {
            id = std::stoi(line.substr(0, eq));
        } catch (...) {
            continue;
        }
        if (id == kRetiredPasswordId) continue;
        std::string text = Unescape(line.substr(eq + 1));
        if (!SameConversions(id, text)) {
            Log("Language resource " + path.filename().string() + ": string " + std::to_string(id) +
                    " does not take the built-in arguments; built-in text used",
                true);
            text = CStringTable::BuiltIn(id);
        }
        texts[id] = std::move(text);
    }
    return true;
}

std::string CutText(std::string text) {
    if (text.size() <= kMaxText) return text;
    std::size_t cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    text.resize(cut);
    return text;
}

std::string ReadLanguageCode() {
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::LocalMachine).GetValue(kLanguageKey, kLanguageValue, value) != reg::kSuccess)
        return kDefaultLanguage;
    return value.AsString();
}

}  // namespace

std::string CStringTable::BuiltIn(int id) {
    const auto it = Table().find(id);
    return it == Table().end() ? std::string() : std::string(it->second);
}

bool CStringTable::IsValidLanguageCode(const std::string& code) {
    if (code.size() != 3) return false;
    for (char c : code)
        if (!std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 0x7F) return false;
    return true;
}

fs::path CStringTable::ResourceFile(const fs::path& folder, const std::string& code) {
    return folder / (std::string(kResourcePrefix) + code + kResourceExtension);
}

bool CStringTable::Load(const fs::path& folder) { return Load(folder, ReadLanguageCode()); }

bool CStringTable::Load(const fs::path& folder, const std::string& code) {
    std::map<int, std::string> texts;
    const bool valid = IsValidLanguageCode(code);
    const std::string name = valid ? ResourceFile({}, code).string() : std::string(kResourcePrefix) + "<invalid code>";
    const bool loaded = valid && ParseResourceFile(ResourceFile(folder, code), texts);
    {
        std::lock_guard lock(mutex_);
        loaded_ = std::move(texts);
        useLoaded_ = loaded;
    }
    if (!loaded) Log("Failed to load " + name + ", loading internal (ENG) resources...", true);
    return loaded;
}

std::string CStringTable::Get(int id) const {
    std::lock_guard lock(mutex_);
    if (useLoaded_) {
        const auto it = loaded_.find(id);
        return it == loaded_.end() ? std::string() : CutText(it->second);
    }
    return CutText(BuiltIn(id));
}

CStringTable& Strings() {
    static CStringTable table;
    return table;
}

std::string GetResString(int id) { return Strings().Get(id); }

}  // namespace ksctrl
