#include "ws/app/AppSettings.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/SettingsStream.h"
#include "platform/AtomicFile.h"
#include "ws/app/AppHelpers.h"

#include <cstring>
#include <memory>

namespace ws {
namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A failed open gives an empty pointer, for which unique_ptr does not call fclose.
FilePtr OpenForReading(const std::filesystem::path& path) { return {std::fopen(path.c_str(), "rb"), &std::fclose}; }

// The order matches the indices of frameRectangle: left, right, top, bottom.
constexpr const char* kFrameKeys[4] = {"CMainFrame.left", "CMainFrame.right", "CMainFrame.top", "CMainFrame.bottom"};
// This key and the next are named once because both ExchangeValues and LoadBase use them.
constexpr char kWorklistFileKey[] = "MWL.Filename";
constexpr char kPaddingKey[] = "RawPixelDecoder.ChangePadding";

// A value another module keeps: read as it is, written back only when it was read.
void ExchangeKept(XML& xml, const char* key, std::optional<std::string>& value, bool load) {
    if (load) {
        if (const char* text = xml.GetValue(key)) value = text;
    } else if (value) {
        xml.SetValue(key, *value);
    }
}

// The XML form begins with an element; the legacy form with a record tag.
// The parser alone would take a legacy file for XML, as its last records
// are XML texts.
bool ReadXmlSettingsFile(XML& xml, const std::filesystem::path& path) {
    FilePtr file = OpenForReading(path);
    if (!file) return false;
    int c = 0;
    // Skips leading white space. An empty file ends here with EOF, which is not "<", and so is
    // refused like a legacy file.
    while ((c = std::fgetc(file.get())) == ' ' || c == '\t' || c == '\r' || c == '\n') {
    }
    if (c != '<') return false;
    // Closed before SerializeFile opens the same path itself.
    file.reset();
    return xml.SerializeFile(path, true);
}

bool SkipRecords(std::FILE* stream, int count) {
    for (int i = 0; i < count; ++i)
        if (!SkipSettingsRecord(stream)) return false;
    return true;
}

}  // namespace

// Reads one record of whatever type its tag names and throws the value away, which moves the
// stream to the next record. At the end of the stream or on an unknown tag it returns false.
bool SkipSettingsRecord(std::FILE* stream) {
    if (!stream) return false;
    const int tag = std::fgetc(stream);
    if (tag == EOF) return false;
    // The tag goes back because the typed readers below are handed the stream at the start of the
    // record.
    std::ungetc(tag, stream);
    switch (tag) {
        case kTagDouble: { double v = 0; return SerializeDouble(stream, v, true); }
        case kTagLong: { std::int32_t v = 0; return SerializeLong(stream, v, true); }
        case kTagChar: { std::uint8_t v = 0; return SerializeChar(stream, v, true); }
        case kTagInt: { std::int32_t v = 0; return SerializeInt(stream, v, true); }
        case kTagUnsigned: { std::uint32_t v = 0; return SerializeUnsigned(stream, v, true); }
        case kTagPlainText:
        case kTagScrambledText: { std::string v; return SerializeText(stream, v, true); }
        default: return false;
    }
}

// --- the file dialogs' folders ---

bool FileDialogFolders::Exchange(XML& xml, bool load) {
    xml.ExchangeInt("CustomFileDialog.DefaultOpenDir", DefaultOpenDir, load);
    // Both results are taken before they are combined, so a failure on the open folder does not
    // skip the save folder.
    const bool open = SerializeCStringXML(xml, "CustomFileDialog.strOpenDir", strOpenDir, load);
    const bool save = SerializeCStringXML(xml, "CustomFileDialog.strSaveDir", strSaveDir, load);
    return open && save;
}

// The records have no names, so their order is the format: the number, the open folder, the save
// folder. The first failure ends the exchange, and what was read before it stays.
bool FileDialogFolders::SerializeSettings(std::FILE* stream, bool load) {
    std::int32_t value = DefaultOpenDir;
    if (!SerializeLong(stream, value, load)) return false;
    DefaultOpenDir = value;
    return SerializeCString(stream, strOpenDir, load) && SerializeCString(stream, strSaveDir, load);
}

// One object for the whole process, made on the first call; the file dialog tree is bound to it,
// so every AppSettings object shares these folders.
FileDialogFolders& SharedFileDialogFolders() {
    static FileDialogFolders folders;
    return folders;
}

// --- perfusion ---

// The load reads the scale first; the save writes the pixel size first.
bool PerfusionSettings::Exchange(XML& xml, bool load) {
    if (load) {
        xml.ExchangeInt("Perfusion.Scale", scale, true);
        xml.ExchangeInt("Perfusion.PixelSize", pixelSize, true);
    } else {
        xml.ExchangeInt("Perfusion.PixelSize", pixelSize, false);
        xml.ExchangeInt("Perfusion.Scale", scale, false);
    }
    return true;
}

// The stream form is itself an XML tree. A save must therefore fill the tree before writing it,
// and a load must read it before taking the values out.
bool PerfusionSettings::SerializeSettings(std::FILE* stream, bool load) {
    XML xml;
    if (!load) Exchange(xml, false);
    if (!xml.SerializeStream(stream, load)) return false;
    if (load) Exchange(xml, true);
    return true;
}

// --- the settings ---

AppSettings::AppSettings()
    : trees_{{{kStudyLayoutTree, {}, LegacyBlock::CountedGroupsOfFour, nullptr},
              {kImportDialogTree, {}, LegacyBlock::NineRecords, nullptr},
              {kWindowLevelTree, {}, LegacyBlock::None, nullptr},
              {kFileDialogTree, {}, LegacyBlock::None, nullptr},
              {kPerfusionTree, {}, LegacyBlock::None, nullptr},
              {kContourTree, {}, LegacyBlock::XmlTextRecord, nullptr},
              {kEmailTree, {}, LegacyBlock::XmlTextRecord, nullptr}}} {
    for (Tree& tree : trees_) {
        auto kept = std::make_shared<XML>();
        tree.kept = kept;
        tree.part.exchange = [kept](XML& scratch, bool load) {
            if (load) kept->Assign(scratch);
            else scratch.Assign(*kept);
            return true;
        };
    }
    Bind(kWindowLevelTree, {[this](XML& x, bool load) { return windowLevelPresets.Exchange(x, load); },
                            [this](std::FILE* s, bool load) { return windowLevelPresets.Serialize(s, load); }});
    Bind(kFileDialogTree, {[](XML& x, bool load) { return SharedFileDialogFolders().Exchange(x, load); },
                           [](std::FILE* s, bool load) { return SharedFileDialogFolders().SerializeSettings(s, load); }});
    Bind(kPerfusionTree, {[this](XML& x, bool load) { return perfusion.Exchange(x, load); },
                          [this](std::FILE* s, bool load) { return perfusion.SerializeSettings(s, load); }});
}

AppSettings::Tree* AppSettings::Find(const char* name) {
    for (Tree& tree : trees_)
        if (name && std::strcmp(tree.name, name) == 0) return &tree;
    return nullptr;
}

bool AppSettings::Bind(const char* name, SettingsPart part) {
    Tree* tree = Find(name);
    if (!tree || !part.exchange) return false;
    tree->part = std::move(part);
    tree->kept.reset();
    return true;
}

void AppSettings::ExchangeValues(XML& xml, bool load) {
    TopLevelValues& v = values;
    xml.ExchangeInt("DCMView.SetStart", v.setStart, load);
    xml.ExchangeInt(kPaddingKey, v.changePadding, load);
    xml.ExchangeInt("Image.Smoothing", v.smoothing, load);
    xml.ExchangeBool("Study.PreloadStudy", v.preloadStudy, load);
    xml.ExchangeInt("DCMView.CustomMonitorLayout", v.customMonitorLayout, load);
    xml.ExchangeInt("HangingProtocol.AllMonitorDisplay", v.allMonitorDisplay, load);
    ExchangeKept(xml, kWorklistFileKey, v.worklistFile, load);
    for (int i = 0; i < 4; ++i) ExchangeKept(xml, kFrameKeys[i], v.frameRectangle[i], load);
    // A stored layout below the single-image one is raised to it; the legacy load does the same.
    if (load && v.customMonitorLayout < kSingleImageLayout) v.customMonitorLayout = kSingleImageLayout;

    // The codec choice lives outside values. It starts from the current choice, which is what a
    // save writes, and a load sets it only when the exchange succeeds.
    std::int32_t choice = GetCompressionChoice();
    if (xml.ExchangeInt("Codec.PrefCodecIndex", choice, load) && load) SetCompressionChoice(choice);

    xml.ExchangeBool("Image.CheckDifferentModFiles", v.checkDifferentModFiles, load);
    xml.ExchangeInt("AreaFill.Sensitivity", v.areaFillSensitivity, load);
}

void AppSettings::ExchangeTrees(XML& xml, bool load) {
    for (Tree& tree : trees_) {
        // A fresh tree for each part, so nothing carries over from one to the next. On load the
        // subtree is copied out before the part reads it; on save the part must fill it before it
        // is put into the file's tree.
        XML scratch;
        if (load) {
            xml.ExchangeTree(scratch, tree.name, true, true);
            tree.part.exchange(scratch, true);
        } else {
            tree.part.exchange(scratch, false);
            xml.ExchangeTree(scratch, tree.name, false, true);
        }
    }
}

bool AppSettings::WritePrivately(const std::filesystem::path& path, const std::string& text) const {
    // Owner and group may read and write when shared, otherwise the owner alone.
    const mode_t mode = shared_ ? 0660 : 0600;
    const bool ok = platform::WriteFileAtomically(path, text, {mode, false}).ok;
    if (ok) SetPrivateAccess(path.c_str(), shared_);
    return ok;
}

bool AppSettings::SerializeXML(bool load) {
    const std::filesystem::path settingsPath = PathOf(kSettingsFileName);
    XML xml;
    // Returns before any value is touched, so the legacy load that follows starts from unchanged
    // settings.
    if (load && !ReadXmlSettingsFile(xml, settingsPath)) return false;
    ExchangeValues(xml, load);
    ExchangeTrees(xml, load);
    if (load) {
        overlayTemplates.SerializeFile(PathOf(kTemplatesFileName), true);
        return true;
    }
    const std::string* text = xml.Serialise();
    const bool settingsWritten = text && WritePrivately(settingsPath, *text);
    // The templates are written even when the settings file failed; the result is true only when
    // both were written.
    const std::string* templates = overlayTemplates.Serialise();
    const bool templatesWritten = templates && WritePrivately(PathOf(kTemplatesFileName), *templates);
    return settingsWritten && templatesWritten;
}

// Reads just the padding and worklist file values and leaves the others alone. There is no legacy
// fallback: a file not in XML form gives false.
bool AppSettings::LoadBase() {
    XML xml;
    if (!ReadXmlSettingsFile(xml, PathOf(kSettingsFileName))) return false;
    xml.ExchangeInt(kPaddingKey, values.changePadding, true);
    ExchangeKept(xml, kWorklistFileKey, values.worklistFile, true);
    return true;
}

bool AppSettings::Serialize(bool load) {
    if (!load) return SerializeXML(false);
    // A missing file also leads here. LoadLegacy then finds no records to read but still tries the
    // old templates file, and the load reports true in either case.
    if (!SerializeXML(true)) LoadLegacy();
    return true;
}

bool AppSettings::ReadLegacyBlock(Tree& tree, std::FILE* stream) {
    if (tree.part.legacy) return tree.part.legacy(stream, true);
    if (!tree.kept) return false;
    switch (tree.standInBlock) {
        case LegacyBlock::CountedGroupsOfFour: {
            std::uint32_t count = 0;
            // The count is a record of its own, followed by four records for each group: a count
            // of 3 skips 12 more.
            if (!SerializeUnsigned(stream, count, true)) return false;
            // A count the stream does not hold ends at its last record.
            for (std::uint32_t i = 0; i < count; ++i)
                if (!SkipRecords(stream, 4)) return false;
            return true;
        }
        case LegacyBlock::NineRecords: return SkipRecords(stream, 9);
        case LegacyBlock::XmlTextRecord: return tree.kept->SerializeStream(stream, true);
        case LegacyBlock::None: return true;
    }
    return false;
}

// The legacy order; each read that fails leaves the stream where it was, so
// the next record is looked for in the same place.
void AppSettings::ReadLegacyRecords(std::FILE* stream) {
    TopLevelValues& v = values;
    // Find cannot return null here, as the constructor lists every name used below. Results are
    // ignored so that one bad record does not end the load.
    ReadLegacyBlock(*Find(kStudyLayoutTree), stream);
    SerializeInt(stream, v.setStart, true);
    ReadLegacyBlock(*Find(kImportDialogTree), stream);
    SerializeInt(stream, v.changePadding, true);
    SerializeInt(stream, v.smoothing, true);
    SerializeBool(stream, v.preloadStudy, true);
    ReadLegacyBlock(*Find(kWindowLevelTree), stream);
    SerializeInt(stream, v.customMonitorLayout, true);
    if (v.customMonitorLayout < kSingleImageLayout) v.customMonitorLayout = kSingleImageLayout;
    std::int32_t choice = 0;
    // Set only when a record was read; otherwise the 0 above would replace the current choice.
    if (SerializeInt(stream, choice, true)) SetCompressionChoice(choice);
    ReadLegacyBlock(*Find(kFileDialogTree), stream);
    SerializeBool(stream, v.checkDifferentModFiles, true);
    ReadLegacyBlock(*Find(kPerfusionTree), stream);
    ReadLegacyBlock(*Find(kContourTree), stream);
    ReadLegacyBlock(*Find(kEmailTree), stream);
}

bool AppSettings::LoadLegacy() {
    // The two files are independent: either may be missing and the other is still read.
    if (FilePtr stream = OpenForReading(PathOf(kSettingsFileName))) ReadLegacyRecords(stream.get());
    // Without the file the templates keep their built-in text.
    FilePtr templates = OpenForReading(PathOf(kLegacyTemplatesFileName));
    if (templates) overlayTemplates.SerializeStream(templates.get(), true);
    return true;
}

}  // namespace ws
