#pragma once
// The workstation's settings file "app.dat" in the data folder (XML; the
// legacy tagged binary form is still read when the file is not XML), and the
// overlay text templates "xmltmpl.dat" beside it (legacy: "xmltmpl.txt").
//
// Top-level values are exchanged in a fixed order, then seven subtrees, each
// through a scratch document. A subtree belongs to the module that owns its
// values: the module installs its exchange with Bind(). Until it does, the
// subtree is kept as it was read and written back unchanged (a legacy block
// of it is read past, or, when it is an XML text record, kept as read).
// Wiring a module in is one line, for example the hanging protocols:
//   settings.Bind(kStudyLayoutTree, SettingsPart::InChild("HProtocols", hangingProtocols));
//
// The worklist ("mwl.dat", "mwl.txt", "MWL.Filename") and the order list
// ("ol.dat") come with their modules; until then their files are not
// touched and "MWL.Filename" is kept as read.
//
// Runs on the user-interface thread; no lock of its own.

#include "ws/foundation/WLList.h"
#include "ws/foundation/XML.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ws {

inline constexpr char kSettingsFileName[] = "app.dat";
inline constexpr char kTemplatesFileName[] = "xmltmpl.dat";
inline constexpr char kLegacyTemplatesFileName[] = "xmltmpl.txt";

// The subtrees, in their order of exchange.
inline constexpr char kStudyLayoutTree[] = "Study.Layout";
inline constexpr char kImportDialogTree[] = "ImportDlg";
inline constexpr char kWindowLevelTree[] = "Image.WLList";
inline constexpr char kFileDialogTree[] = "CustomFileDialog";
inline constexpr char kPerfusionTree[] = "Perfusion";
inline constexpr char kContourTree[] = "ContourGeometric";
inline constexpr char kEmailTree[] = "OptionsEmail";
inline constexpr std::array<const char*, 7> kSettingsTrees = {kStudyLayoutTree, kImportDialogTree, kWindowLevelTree,
                                                              kFileDialogTree,  kPerfusionTree,    kContourTree,
                                                              kEmailTree};

// Below it, a custom monitor layout loads as one image at a time.
inline constexpr int kSingleImageLayout = 1001;

// The file dialogs' folders, shared by every file dialog for the whole run.
struct FileDialogFolders {
    int DefaultOpenDir = 0;  // set: the open dialogs always start in strOpenDir
    std::string strOpenDir;
    std::string strSaveDir;

    // "CustomFileDialog.DefaultOpenDir", ".strOpenDir", ".strSaveDir".
    bool Exchange(XML& xml, bool load);
    // The legacy record: long DefaultOpenDir, text strOpenDir, text
    // strSaveDir; false at the first record that cannot be read.
    bool SerializeSettings(std::FILE* stream, bool load);
};
FileDialogFolders& SharedFileDialogFolders();

// The perfusion options ("Perfusion.Scale", "Perfusion.PixelSize").
struct PerfusionSettings {
    int scale = 1;
    int pixelSize = 0;  // 0 1x1 (normal), 1 3x3 (smoothing)
    bool Exchange(XML& xml, bool load);
    // The legacy form: the two values as one XML text record.
    bool SerializeSettings(std::FILE* stream, bool load);
};

// How one subtree is exchanged: in the scratch document that holds the
// subtree's content, and (legacy files, load only) its block of the
// tagged stream; no legacy function: the block is not in the stream.
struct SettingsPart {
    std::function<bool(XML& scratch, bool load)> exchange;
    std::function<bool(std::FILE* stream, bool load)> legacy;

    // An object with SerializeXML(XML&, bool) and Serialize(FILE*, bool)
    // whose XML form is the named child of the subtree.
    template <typename T>
    static SettingsPart InChild(const char* child, T& object) {
        return {[child, &object](XML& scratch, bool load) {
                    XML inner;
                    if (load) {
                        if (scratch.ExchangeTree(inner, child, true, true) != 2) return false;
                        return object.SerializeXML(inner, true);
                    }
                    const bool ok = object.SerializeXML(inner, false);
                    return scratch.ExchangeTree(inner, child, false, true) != 0 && ok;
                },
                [&object](std::FILE* stream, bool load) { return object.Serialize(stream, load); }};
    }
};

// What a module not built yet leaves in a legacy file, so that the reader
// can step over it.
enum class LegacyBlock {
    None,
    CountedGroupsOfFour,  // an unsigned count, then four records per entry
    NineRecords,          // a fixed block of nine records
    XmlTextRecord,        // one XML document as a text record (kept as read)
};

// The values of the top level that have no module of their own yet, with
// their defaults. Values that another module keeps with its own defaults
// (the worklist file, the main frame's rectangle) are kept as read.
struct TopLevelValues {
    int setStart = 0;                 // "DCMView.SetStart"
    int changePadding = 1;            // "RawPixelDecoder.ChangePadding"
    int smoothing = 1;                // "Image.Smoothing"
    bool preloadStudy = false;        // "Study.PreloadStudy"
    int customMonitorLayout = 2006;   // "DCMView.CustomMonitorLayout"
    int allMonitorDisplay = 2;        // "HangingProtocol.AllMonitorDisplay"
    bool checkDifferentModFiles = true;  // "Image.CheckDifferentModFiles"
    int areaFillSensitivity = 10;     // "AreaFill.Sensitivity"
    std::optional<std::string> worklistFile;  // "MWL.Filename"
    // "CMainFrame.left", ".right", ".top", ".bottom"
    std::array<std::optional<std::string>, 4> frameRectangle;
};

class AppSettings {
public:
    AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    void SetDataFolder(const std::filesystem::path& folder) { dataFolder_ = folder; }
    const std::filesystem::path& DataFolder() const { return dataFolder_; }
    // Files are made owner-only, or the installation group's in a shared one.
    void SetSharedInstallation(bool shared) { shared_ = shared; }

    // Installs a module's exchange of a subtree (a name of kSettingsTrees).
    bool Bind(const char* tree, SettingsPart part);

    // Load: the XML file, else the legacy files; always true. Save: the XML
    // files, each written whole under a temporary name and renamed, so a
    // failed write keeps the previous file; false when one could not be
    // written.
    bool Serialize(bool load);
    // The XML store alone: false when loading and "app.dat" is missing or
    // not XML, or when a save could not write a file.
    bool SerializeXML(bool load);
    // The early read at start-up: the padding switch (and, with the
    // worklist, its file). False when "app.dat" is not readable XML.
    bool LoadBase();

    TopLevelValues values;
    WLList windowLevelPresets;
    PerfusionSettings perfusion;
    XML overlayTemplates;  // "xmltmpl.dat"

private:
    struct Tree {
        const char* name;
        SettingsPart part;
        LegacyBlock standInBlock;
        std::shared_ptr<XML> kept;  // the subtree as read, while no module owns it
    };

    std::filesystem::path PathOf(const char* name) const { return dataFolder_ / name; }
    void ExchangeValues(XML& xml, bool load);
    void ExchangeTrees(XML& xml, bool load);
    bool LoadLegacy();
    void ReadLegacyRecords(std::FILE* stream);
    bool ReadLegacyBlock(Tree& tree, std::FILE* stream);
    Tree* Find(const char* name);
    bool WritePrivately(const std::filesystem::path& path, const std::string& text) const;

    std::filesystem::path dataFolder_;
    bool shared_ = false;
    std::array<Tree, 7> trees_;
};

// The one pass over a legacy record, whatever its type; false when no
// record of a known type starts here (the stream is then unchanged).
bool SkipSettingsRecord(std::FILE* stream);

}  // namespace ws
