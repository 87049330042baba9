/*
 * Checks how the settings get to disk and back: the XML form compared with a stored fixture, the
 * defaults for missing keys, the older record form, a save that fails, and subtrees with and
 * without a bound module. Each test works in its own temporary folder, usually saving with one
 * AppSettings and loading with a fresh one, so that values can only come from the file. The dialog
 * folders and the compression choice live outside AppSettings and are shared by the whole process,
 * so they have to be reset by hand.
 */
#include "AppTestSupport.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "ws/app/AppHelpers.h"
#include "ws/app/AppSettings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>

namespace ws::test {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// A file that is missing or cannot be opened reads as an empty string. Binary mode keeps the \r\n
// line ends as they are on disk.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller's next step.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class AppSettingsTest : public ::testing::Test {
protected:
    // Puts the process-wide values back to a known start, since an earlier test in the same
    // process may have changed them.
    AppSettingsTest() {
        settings.SetDataFolder(folder.Path());
        SharedFileDialogFolders() = {};
        SetCompressionChoice(4);
    }

    // Declared before settings, so the folder is destroyed after it and outlives whatever the
    // settings still do in their destructor.
    TempFolder folder{"appsettings"};
    AppSettings settings;
};

// The file as the program writes it: the top-level values in their order,
// then the subtrees, perfusion's pixel size before its scale; owner-only.
TEST_F(AppSettingsTest, WritesTheGoldenFile) {
    TopLevelValues& v = settings.values;
    v.setStart = 1;
    v.changePadding = 0;
    v.smoothing = 0;
    v.preloadStudy = true;
    v.customMonitorLayout = 2002;
    v.allMonitorDisplay = 1;
    v.checkDifferentModFiles = false;
    v.areaFillSensitivity = 25;
    SetCompressionChoice(1);
    settings.windowLevelPresets.SetPreset("Lung", 1500, -600, 0);
    SharedFileDialogFolders() = {1, "/studies/in/", "/studies/out/"};
    // The scale comes first here and the pixel size second, the reverse of their order in the
    // file.
    settings.perfusion = {2, 1};
    ASSERT_TRUE(settings.Serialize(false));
    const std::string written = ReadAll(folder / kSettingsFileName);
    // This compares every byte, so a change to a key, its order or the line ends needs a new
    // fixture too.
    EXPECT_EQ(written, ReadAll(fs::path(APP_FIXTURES) / "app.dat"));
    EXPECT_LT(written.find("Perfusion.PixelSize"), written.find("Perfusion.Scale"));
    EXPECT_EQ(ModeOf(folder / kSettingsFileName), 0600u);
    EXPECT_EQ(ModeOf(folder / kTemplatesFileName), 0600u);

    AppSettings again;
    again.SetDataFolder(folder.Path());
    // Without this reset the checks of compression choice and folders below would pass on what the
    // save left in memory, even if the load had read nothing.
    SharedFileDialogFolders() = {};
    SetCompressionChoice(4);
    ASSERT_TRUE(again.SerializeXML(true));
    EXPECT_EQ(again.values.customMonitorLayout, 2002);
    EXPECT_EQ(again.values.areaFillSensitivity, 25);
    EXPECT_FALSE(again.values.checkDifferentModFiles);
    EXPECT_EQ(GetCompressionChoice(), 1);
    EXPECT_EQ(SharedFileDialogFolders().strSaveDir, "/studies/out/");
    EXPECT_EQ(again.perfusion.scale, 2);
    EXPECT_EQ(again.perfusion.pixelSize, 1);
    int window = 0, level = 0;
    EXPECT_STREQ(again.windowLevelPresets.GetPreset(0, window, level), "Lung");
}

// A custom monitor layout below one image at a time loads as one image at
// a time; missing keys keep their defaults.
TEST_F(AppSettingsTest, LoadedValuesAndDefaults) {
    struct Case {
        const char* layout;  // null: key missing
        int loaded;
    } cases[] = {{"0", 1001}, {"1000", 1001}, {"1001", 1001}, {"3004", 3004}, {nullptr, 2006}};
    // "0" and "1000" lie below 1001 and are raised to it, 1001 and 3004 stay as they are, and with
    // no key at all the default 2006 remains.
    for (const Case& c : cases) {
        XML xml;
        if (c.layout) xml.SetValue("DCMView.CustomMonitorLayout", c.layout);
        xml.SetValue("Image.Smoothing", "0");
        ASSERT_TRUE(xml.SerializeFile(folder / kSettingsFileName, false));
        // A new object for each case, as a missing key leaves the value alone and would otherwise
        // show the layout of the case before.
        AppSettings loaded;
        loaded.SetDataFolder(folder.Path());
        ASSERT_TRUE(loaded.SerializeXML(true));
        EXPECT_EQ(loaded.values.customMonitorLayout, c.loaded) << (c.layout ? c.layout : "missing");
        EXPECT_EQ(loaded.values.smoothing, 0);
        EXPECT_TRUE(loaded.values.checkDifferentModFiles);
        EXPECT_EQ(loaded.values.areaFillSensitivity, 10);
        EXPECT_EQ(loaded.values.allMonitorDisplay, 2);
        EXPECT_EQ(loaded.perfusion.scale, 1);
    }
    EXPECT_FALSE(AppSettings().SerializeXML(true));  // no folder, no file
}

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A legacy "app.dat" as an older program wrote it, record by record.
void WriteLegacySettings(const fs::path& path) {
    // Closed when the function returns, which also flushes the records, so the caller may load the
    // file right after.
    FilePtr f(std::fopen(path.c_str(), "wb"), &std::fclose);
    std::uint32_t protocols = 1;
    // The records follow one another in a single stream, so the order and type of these calls are
    // the layout. A call added, dropped or moved shifts what is read after it.
    SerializeUnsigned(f.get(), protocols, false);  // the hanging protocols
    std::string modality = "CT";
    std::int32_t layout = 2002, n = 0;
    bool frames = true;
    std::uint32_t grid = 196610;
    SerializeText(f.get(), modality, false);
    SerializeInt(f.get(), layout, false);
    SerializeBool(f.get(), frames, false);
    SerializeUnsigned(f.get(), grid, false);
    n = 1;
    SerializeInt(f.get(), n, false);  // DCMView.SetStart
    for (std::uint8_t c : {1, 0, 1, 0}) {  // the import dialog's block
        std::uint8_t v = c;
        SerializeChar(f.get(), v, false);
    }
    for (std::int32_t l : {7, 8, 9}) SerializeLong(f.get(), l, false);
    // These values differ from the ones checked later, so a slip shows: a load that took one int
    // record too few here would find 11 as the padding instead of 2.
    for (std::int32_t i : {10, 11}) SerializeInt(f.get(), i, false);
    n = 2;
    SerializeInt(f.get(), n, false);  // padding
    n = 0;
    SerializeInt(f.get(), n, false);  // smoothing
    bool preload = true;
    SerializeBool(f.get(), preload, false);
    WLList presets;
    presets.SetPreset("Bone", 2000, 300, 0);
    presets.Serialize(f.get(), false);
    n = 0;
    SerializeInt(f.get(), n, false);  // custom monitor layout, raised to 1001
    n = 2;
    SerializeInt(f.get(), n, false);  // compression choice
    FileDialogFolders folders{1, "/legacy/in/", "/legacy/out/"};
    folders.SerializeSettings(f.get(), false);
    bool check = false;
    SerializeBool(f.get(), check, false);
    PerfusionSettings perfusion{3, 1};
    perfusion.SerializeSettings(f.get(), false);
    // The last two parts are XML trees even in this form, written into the same stream behind the
    // plain records.
    XML contour;
    contour.SetValue("ContourGeometric.Smooth", "4");
    contour.SerializeStream(f.get(), false);
    XML email;
    email.SetValue("OptionsEmail.To", "radiology@clinic.example");
    email.SerializeStream(f.get(), false);
}

// The legacy form loads through its own road; the next save writes XML,
// after which the legacy template file is no longer read.
TEST_F(AppSettingsTest, LegacyFileLoadsAndTheNextSaveIsXml) {
    WriteLegacySettings(folder / kSettingsFileName);
    {
        XML templates;
        templates.SetValue("CT", "legacy");
        // The inner block closes this file before the settings are loaded; until then its content
        // may still sit in the stdio buffer.
        FilePtr f(std::fopen((folder / kLegacyTemplatesFileName).c_str(), "wb"), &std::fclose);
        ASSERT_TRUE(templates.SerializeStream(f.get(), false));
    }
    // The XML road must refuse the old form, and Serialize must then take the other one by itself.
    EXPECT_FALSE(settings.SerializeXML(true));
    ASSERT_TRUE(settings.Serialize(true));
    const TopLevelValues& v = settings.values;
    EXPECT_EQ(v.setStart, 1);
    EXPECT_EQ(v.changePadding, 2);
    EXPECT_EQ(v.smoothing, 0);
    EXPECT_TRUE(v.preloadStudy);
    // The file holds 0 here; the lower limit of 1001 applies to this road as well as to XML.
    EXPECT_EQ(v.customMonitorLayout, 1001);
    EXPECT_EQ(GetCompressionChoice(), 2);
    EXPECT_FALSE(v.checkDifferentModFiles);
    EXPECT_EQ(SharedFileDialogFolders().strOpenDir, "/legacy/in/");
    EXPECT_EQ(SharedFileDialogFolders().DefaultOpenDir, 1);
    EXPECT_EQ(settings.perfusion.scale, 3);
    int window = 0, level = 0;
    EXPECT_STREQ(settings.windowLevelPresets.GetPreset(0, window, level), "Bone");
    EXPECT_STREQ(settings.overlayTemplates.GetValue("CT"), "legacy");

    ASSERT_TRUE(settings.Serialize(false));
    const std::string saved = ReadAll(folder / kSettingsFileName);
    ASSERT_FALSE(saved.empty());
    // An XML settings file begins with a tag, so the first character is enough to tell which form
    // was saved.
    EXPECT_EQ(saved[0], '<');
    // The modules not built yet kept what the legacy file gave them.
    EXPECT_NE(saved.find("ContourGeometric.Smooth"), std::string::npos);
    EXPECT_NE(saved.find("radiology@clinic.example"), std::string::npos);

    {
        // Puts a different value into the legacy template file after the save. If the next start
        // still read that file, "stale" would come back instead of "legacy".
        XML other;
        other.SetValue("CT", "stale");
        FilePtr f(std::fopen((folder / kLegacyTemplatesFileName).c_str(), "wb"), &std::fclose);
        other.SerializeStream(f.get(), false);
    }
    AppSettings next;
    next.SetDataFolder(folder.Path());
    // The same call returned false before the save, so its success shows that the file has changed
    // form.
    ASSERT_TRUE(next.SerializeXML(true));
    EXPECT_STREQ(next.overlayTemplates.GetValue("CT"), "legacy");
    EXPECT_EQ(next.values.changePadding, 2);
}

// A save that cannot write reports it, and the file written before stays
// whole for the next start.
TEST_F(AppSettingsTest, FailedSaveReportsAndKeepsThePreviousFile) {
    settings.values.areaFillSensitivity = 33;
    ASSERT_TRUE(settings.Serialize(false));
    const std::string before = ReadAll(folder / kSettingsFileName);
    settings.values.areaFillSensitivity = 44;
    bool failed = false;
    // Both branches make the same save fail and undo their obstacle before anything is checked.
    // Taking write permission from the folder stops new files being made there, but not writes to
    // the existing file, so this branch relies on the save creating a file.
    if (::geteuid() != 0) {
        ::chmod(folder.Path().c_str(), 0500);
        failed = !settings.Serialize(false);
        ::chmod(folder.Path().c_str(), 0700);
    } else {
        // Folder rights do not stop root; a full disk stops everyone.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        // Only the soft limit is lowered to 16 bytes; the hard one stays, so the old value can be
        // set again afterwards.
        tiny.rlim_cur = 16;
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the save can report.
        auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        failed = !settings.Serialize(false);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadAll(folder / kSettingsFileName), before);
    AppSettings next;
    next.SetDataFolder(folder.Path());
    ASSERT_TRUE(next.Serialize(true));
    // 33 is from the save that worked; 44 was only ever in memory.
    EXPECT_EQ(next.values.areaFillSensitivity, 33);
}

// A subtree whose module is not built yet comes back as it was read; a
// module binds its exchange in one line and then receives its subtree.
struct FakeProtocolList {
    std::string modality;
    bool SerializeXML(XML& xml, bool load) {
        XML item;
        if (load) {
            // On load only a result of 2 counts as success, while on save anything but 0 does.
            if (xml.ExchangeTree(item, "0", true) != 2) return false;
            // When the item has no such key, modality keeps the value it had.
            if (const char* m = item.GetValue("HProtocol.Modality")) modality = m;
            return true;
        }
        xml.SetValue("HangingProtocols.size", "1");
        item.SetValue("HProtocol.Modality", modality);
        return xml.ExchangeTree(item, "0", false) != 0;
    }
    bool Serialize(std::FILE*, bool) { return true; }
};

TEST_F(AppSettingsTest, UnbuiltModulesKeepTheirSubtreesAndBindInOneLine) {
    const std::string file =
        "<Study.Layout>\r\n<HProtocols>\r\n<HangingProtocols.size=\"1\">\r\n<0>\r\n<HProtocol.Modality=\"MR\">"
        "<HProtocol.SerImageLayout=\"2002\">\r\n</0>\r\n</HProtocols>\r\n</Study.Layout>\r\n"
        "<ImportDlg>\r\n<ImportDlg.Modality=\"OT\">\r\n</ImportDlg>\r\n";
    WriteText(folder / kSettingsFileName, file);
    // Load and save with nothing bound: the texts looked for below can reach the new file only if
    // the settings carried the subtrees along.
    ASSERT_TRUE(settings.Serialize(true));
    ASSERT_TRUE(settings.Serialize(false));
    const std::string saved = ReadAll(folder / kSettingsFileName);
    for (const char* kept : {"<HProtocol.Modality=\"MR\">", "<HProtocol.SerImageLayout=\"2002\">",
                             "<ImportDlg.Modality=\"OT\">", "<HangingProtocols.size=\"1\">"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;

    // The load writes into this very object through the binding, so it has to outlive wired;
    // declared first, it is destroyed last.
    FakeProtocolList protocols;
    AppSettings wired;
    wired.SetDataFolder(folder.Path());
    ASSERT_TRUE(wired.Bind(kStudyLayoutTree, SettingsPart::InChild("HProtocols", protocols)));
    // A tree name the settings do not know is refused with false.
    EXPECT_FALSE(wired.Bind("NoSuchTree", SettingsPart::InChild("HProtocols", protocols)));
    ASSERT_TRUE(wired.Serialize(true));
    EXPECT_EQ(protocols.modality, "MR");
    // Once bound, the module supplies the subtree on save, so CR must replace the MR that was
    // read.
    protocols.modality = "CR";
    ASSERT_TRUE(wired.Serialize(false));
    EXPECT_NE(ReadAll(folder / kSettingsFileName).find("<HProtocol.Modality=\"CR\">"), std::string::npos);
}

TEST_F(AppSettingsTest, EarlyReadTakesThePaddingSwitch) {
    // No file has been written yet, and the early read reports that with false.
    EXPECT_FALSE(settings.LoadBase());
    WriteText(folder / kSettingsFileName, "<RawPixelDecoder.ChangePadding=\"0\"><Image.Smoothing=\"0\">\r\n");
    // Both keys in the file are "0", but only the padding is taken over; smoothing stays at its
    // default of 1.
    ASSERT_TRUE(settings.LoadBase());
    EXPECT_EQ(settings.values.changePadding, 0);
    EXPECT_EQ(settings.values.smoothing, 1);  // the full read comes later
}

}  // namespace
}  // namespace ws::test
