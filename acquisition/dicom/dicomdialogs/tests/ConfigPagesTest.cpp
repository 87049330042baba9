// The four pages of "DICOM Configuration" over settings in a private machine
// hive: what each refuses, what OK saves (read back from the hive), and the
// verification against DCMTK's storescp.

#include "EventLoop.h"
#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomdialogs/CDicomImageStorageConfig.h"
#include "acq/dicomdialogs/CDicomLocalConfig.h"
#include "acq/dicomdialogs/CDicomMWLConfig.h"
#include "acq/dicomdialogs/CDicomPSCPConfig.h"
#include "acq/dicomdialogs/CIPAddressCtrl.h"
#include "acq/strings/StringIds.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "dicom_peers/StoreScp.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace ids = strings::id;

using namespace dicomdialogs;
namespace reg = platform::registry;

namespace {

// Expected messages are looked up by id, so a change in wording does not break the tests.
std::string Text(int id) { return appcore::GetResString(id); }

// The settings the jobs of the view's client read.
class ConfigSettings final : public dicomnet::IDicomNetSettings {
public:
    // Keeps a reference, so the configuration must outlive this object.
    explicit ConfigSettings(const appcore::CSystemConfiguration& config) : config_(config) {}
    std::string LocalAE() const override { return config_.localAE; }
    unsigned LocalPort() const override { return 0; }
    unsigned ConnectionTimeout() const override { return 10; }
    bool UsePresentationFile() const override { return true; }
    bool SupportsStorageCommitment(const std::string&) const override { return false; }
    std::vector<dicomnet::StorageNode> StorageNodes() const override { return {}; }
    std::filesystem::path SpoolerFolder() const override { return config_.spoolerFolder; }
    std::string UidRoot() const override { return "2.25"; }

private:
    // Not a copy: a title a test sets later is what LocalAE returns at the next call.
    const appcore::CSystemConfiguration& config_;
};

// Gives each test its own settings folder, a prompt that records messages instead of showing them,
// and a resolver with fixed answers.
class ConfigPages : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs an application object before the first widget is made.
        screenshots::EnsureApplication();
        platform::SetCurrentPrompt(&prompt_);
        ::setenv(reg::kLocalMachineFolderVariable, (folder_ / "machine").c_str(), 1);
        // Must follow the setenv above, which points the machine hive at the private folder.
        config_.Load(reg::Registry::Open(reg::Hive::LocalMachine), folder_.Path());
        // One name resolves and all others fail, so a test can pick either outcome by the host it
        // enters.
        config_.SetHostResolver([](const std::string& host) -> std::optional<std::string> {
            if (host == "pacs.clinic") return "127.0.0.1";
            return std::nullopt;
        });
    }
    // The prompt is a member of the fixture, so its pointer has to be withdrawn before the fixture
    // is destroyed.
    void TearDown() override { platform::SetCurrentPrompt(nullptr); }

    // The settings as the next start reads them.
    appcore::CSystemConfiguration Reloaded() {
        // A fresh object, so a value that was changed in config_ but never saved does not show up
        // here.
        appcore::CSystemConfiguration config;
        config.Load(reg::Registry::Open(reg::Hive::LocalMachine), folder_.Path());
        return config;
    }
    // Fills the slots from 0 on and saves them. A failed ASSERT in here ends only this helper, not
    // the test that called it.
    void StoreNodes(std::initializer_list<std::string> titles) {
        int i = 0;
        for (const std::string& title : titles) {
            // Ports count up from 104, so the second node has 105.
            config_.storageNodes[std::size_t(i)] = {title, "127.0.0.1", "127.0.0.1", 104 + i, 0, 0};
            ++i;
        }
        config_.storageNodeCount = i;
        config_.useImageStorage = 1;
        ASSERT_TRUE(config_.SaveStorageNodes());
    }
    std::string LastAsked() const {
        const auto asked = prompt_.Asked();
        // With nothing asked yet this gives an empty text, so a comparison with an expected
        // message fails instead of reading from an empty list.
        return asked.empty() ? std::string() : asked.back().text;
    }
    // The record grows over the whole test; a check for a new message, or for none, compares the
    // count before and after.
    std::size_t AskedCount() const { return prompt_.Asked().size(); }
    // Sends real key presses, so length limits and validators act as they do for a user; setText
    // would pass by a validator. An empty text just leaves the field empty.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    testing_support::TempFolder folder_{"dicomconfig"};
    platform::AnsweringPrompt prompt_;
    appcore::CSystemConfiguration config_;
};

// Each refused case has one value just outside its range, or an empty title. Only the accepted
// case, the last one, calls OnOK, so the values reloaded at the end can come from no other.
TEST_F(ConfigPages, TheLocalPageRefusesWhatTheFrameworkRangesAndAnEmptyTitle) {
    struct Case {
        const char* ae;
        const char* port;
        const char* timeout;
        std::string refusal;  // empty: accepted
    };
    // The limits are tried from both sides: a timeout of 1201 is refused and 1200 is taken, and
    // the ports 0 and 65536 lie one step outside 1 to 65535.
    const Case cases[] = {
        {"TESSARO", "104", "1201", "Please enter an integer between 0 and 1200."},
        {"TESSARO", "0", "30", "Please enter an integer between 1 and 65535."},
        {"TESSARO", "65536", "30", "Please enter an integer between 1 and 65535."},
        {"", "104", "30", Text(ids::kLocalAeEmpty)},
        {"TESSARO", "11112", "1200", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ae) + " " + c.port + " " + c.timeout);
        // A new page for each case, so nothing typed in a refused one carries over.
        CDicomLocalConfig page(config_);
        page.show();
        // Filling the fields from the settings must not count as a change by the user.
        EXPECT_FALSE(page.Modified());
        Type(page.AeTitleEdit(), c.ae);
        Type(page.PortEdit(), c.port);
        Type(page.TimeoutEdit(), c.timeout);
        const std::size_t before = AskedCount();
        // True means that the page may be left, which has to match an empty refusal.
        EXPECT_EQ(page.OnKillActive(), c.refusal.empty());
        if (c.refusal.empty()) {
            // An accepted page must not bring up a message either.
            EXPECT_EQ(AskedCount(), before);
            page.OnOK();
        } else {
            EXPECT_EQ(LastAsked(), c.refusal);
        }
    }
    const appcore::CSystemConfiguration saved = Reloaded();
    EXPECT_EQ(saved.localAE, "TESSARO");
    EXPECT_EQ(saved.localPort, 11112);
    EXPECT_EQ(saved.connectionTimeout, 1200);
    // A title of seventeen characters cannot be typed.
    CDicomLocalConfig page(config_);
    // The seventeenth letter, Q, is not taken. Sixteen characters are the longest AE title DICOM
    // allows.
    Type(page.AeTitleEdit(), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(page.AeTitleEdit()->text(), "ABCDEFGHIJKLMNOP");
}

// The same empty values are refused while the worklist is used and accepted while it is not. The
// two accepted cases both save, and the complete one comes last, so its values are the ones read
// back.
TEST_F(ConfigPages, TheWorklistPageChecksItsNodeOnlyWhileTheWorklistIsUsed) {
    struct Case {
        const char* what;
        bool use;
        const char* ae;
        const char* address;  // typed into the address field
        const char* port;
        std::string refusal;
        int focusField;  // the field of the address that gets the focus, -1 none
    };
    // Address fields count from 0: "10.0.0." lacks field 3, and the case with a blank second field
    // lacks field 1.
    const Case cases[] = {
        {"empty AE", true, "", "10.0.0.7", "104", Text(ids::kWorklistAeEmpty), -1},
        {"three fields", true, "WLM", "10.0.0.", "104", Text(ids::kWorklistAddressIncomplete), 3},
        {"second field blank", true, "WLM", "10 .   .0  .7  ", "104", Text(ids::kWorklistAddressIncomplete), 1},
        {"port 0", true, "WLM", "10.0.0.7", "0", Text(ids::kInvalidPort), -1},
        {"not used, empty", false, "", "", "", "", -1},
        {"used and whole", true, "WLM", "10.0.0.7", "11112", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDicomMWLConfig page(config_, nullptr);
        page.show();
        // Clicks only when the state differs, because an earlier accepted case has changed the
        // stored setting. A click also runs the page's own handling, which enables the fields.
        if (page.UseBox()->isChecked() != c.use) page.UseBox()->click();
        EXPECT_EQ(page.AeTitleEdit()->isEnabled(), c.use);
        if (c.use) {
            Type(page.AeTitleEdit(), c.ae);
            page.AddressEdit()->ClearAddress();
            // Typing cannot leave a field blank in the middle of the address here, so a text with
            // blanks is set whole, in the form of the mask.
            if (std::string(c.address).find(' ') != std::string::npos) {
                page.AddressEdit()->setText(c.address);  // the fields as the mask shows them
            } else {
                page.AddressEdit()->setFocus();
                page.AddressEdit()->setCursorPosition(0);
                QTest::keyClicks(page.AddressEdit(), c.address);  // '.' moves to the next field
            }
            Type(page.PortEdit(), c.port);
        }
        EXPECT_EQ(page.OnKillActive(), c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_EQ(LastAsked(), c.refusal);
        }
        if (c.focusField >= 0) {
            EXPECT_EQ(page.AddressEdit()->FirstBlankField(), c.focusField);
            // Three digits and a dot make four characters a field, so field 1 starts at position 4
            // and field 3 at 12.
            EXPECT_EQ(page.AddressEdit()->selectionStart(), c.focusField * 4);
        }
        if (c.refusal.empty()) page.OnOK();
    }
    const appcore::CSystemConfiguration saved = Reloaded();
    EXPECT_EQ(saved.useMWL, 1);
    EXPECT_EQ(saved.mwlAE, "WLM");
    EXPECT_EQ(appcore::DottedAddress(saved.mwlAddress), "10.0.0.7");
    EXPECT_EQ(saved.mwlPort, 11112);
    // A field above 255 cannot be typed.
    CDicomMWLConfig page(config_, nullptr);
    page.AddressEdit()->ClearAddress();
    page.AddressEdit()->setCursorPosition(0);
    QTest::keyClicks(page.AddressEdit(), "256");
    std::uint32_t address = 0;
    page.AddressEdit()->GetAddress(address);
    EXPECT_LE(address >> 24, 255u);
    // A result of 0 from rfind would mean the text starts with "256"; the test leaves open what
    // the field holds instead.
    EXPECT_NE(page.AddressEdit()->DottedText().rfind("256", 0), 0u);
}

// Follows one page through refused, removed and added nodes. Until OnOK the changes live only in
// the list, which the check on config_ in the middle confirms.
TEST_F(ConfigPages, TheStoragePageKeepsEveryNodeUntilOkAndChecksTitlesAgainstTheStoredOnes) {
    StoreNodes({"PACS", "ARCHIVE"});
    CDicomImageStorageConfig page(config_, nullptr);
    page.show();
    QTableWidget* list = page.NodeList();
    ASSERT_EQ(list->rowCount(), 2);
    // No row has been selected yet, so there is nothing to update.
    EXPECT_FALSE(page.UpdateButton()->isEnabled());
    // Only fills the fields and clicks Add; each use checks the message or the row count itself.
    auto add = [&](const QString& ae, const QString& host, const QString& port) {
        Type(page.AeTitleEdit(), ae);
        Type(page.HostNameEdit(), host);
        Type(page.PortEdit(), port);
        QTest::mouseClick(page.AddButton(), Qt::LeftButton);
    };
    // A stored title again.
    add("PACS", "127.0.0.1", "104");
    EXPECT_EQ(LastAsked(), Text(ids::kAeExists));
    EXPECT_EQ(list->rowCount(), 2);
    // Entry checks in their order.
    add("", "", "0");
    EXPECT_EQ(LastAsked(), Text(ids::kStorageAeEmpty));
    add("NEW", "", "0");
    EXPECT_EQ(LastAsked(), Text(ids::kStorageHostEmpty));
    add("NEW", "pacs.clinic", "70000");
    EXPECT_EQ(LastAsked(), Text(ids::kInvalidPort));
    // A stored node removed from the list may come back.
    list->selectRow(0);
    // Selecting a row copies its node into the entry fields.
    EXPECT_EQ(page.AeTitleEdit()->text(), "PACS");
    EXPECT_TRUE(page.RemoveButton()->isEnabled());
    QTest::mouseClick(page.RemoveButton(), Qt::LeftButton);
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_TRUE(page.AeTitleEdit()->text().isEmpty());
    // Cancel now: the settings still hold the removed node.
    EXPECT_EQ(config_.storageNodes[0].aeTitle, "PACS");
    // Accepted although config_ still holds this title, because its row has left the list. It is
    // added at the end, behind ARCHIVE.
    add("PACS", "pacs.clinic", "11112");
    EXPECT_EQ(list->rowCount(), 2);
    add("THIRD", "10.1.1.1", "104");
    add("FOURTH", "10.1.1.2", "104");
    ASSERT_EQ(list->rowCount(), 4);
    // A fifth node is refused before any field is looked at.
    const std::size_t asked = AskedCount();
    add("", "", "");
    // Exactly one message: the full list is reported, and the empty title, host and port are not.
    EXPECT_EQ(AskedCount(), asked + 1);
    EXPECT_EQ(LastAsked(), Text(ids::kTooManyNodes));
    // Row 1 is PACS by now, since ARCHIVE moved up when the first row was removed.
    list->item(1, CDicomImageStorageConfig::kAutoSend)->setCheckState(Qt::Checked);
    screenshots::Save(page, "dicom_config_storage", QSize(620, 560));

    page.OnOK();
    const appcore::CSystemConfiguration saved = Reloaded();
    ASSERT_EQ(saved.storageNodeCount, 4);
    // The saved order is that of the list, not that of the nodes first stored.
    const char* titles[] = {"ARCHIVE", "PACS", "THIRD", "FOURTH"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(saved.storageNodes[std::size_t(i)].aeTitle, titles[i]) << i;
    EXPECT_EQ(saved.storageNodes[1].autoSend, 1);
    EXPECT_EQ(saved.storageNodes[1].hostName, "pacs.clinic");
    EXPECT_EQ(saved.storageNodes[1].port, 11112);
}

// What OK leaves in memory is what the next start reads: a node taken off
// the list is gone (nothing sends to it any more), and a slot given another
// host forgets the address the old one resolved to.
TEST_F(ConfigPages, OkEmptiesTheNodesTakenOffTheListAndForgetsAStaleAddress) {
    StoreNodes({"PACS", "ARCHIVE"});
    // Both nodes send automatically, so the total checked at the end depends on what is left of
    // them.
    config_.storageNodes[0].autoSend = 1;
    config_.storageNodes[1].autoSend = 1;
    ASSERT_TRUE(config_.SaveStorageNodes());
    CDicomImageStorageConfig page(config_, nullptr);
    page.NodeList()->selectRow(0);
    QTest::mouseClick(page.RemoveButton(), Qt::LeftButton);
    // ARCHIVE has moved up to row 0 after the removal.
    page.NodeList()->selectRow(0);
    // The fixture's resolver does not know this host, so no new address can take the place of the
    // old one.
    Type(page.HostNameEdit(), "nowhere.clinic");
    QTest::mouseClick(page.UpdateButton(), Qt::LeftButton);
    page.OnOK();
    // These checks read config_ itself and not a reloaded copy, because the point is the state in
    // memory.
    EXPECT_EQ(config_.storageNodeCount, 1);
    EXPECT_EQ(config_.storageNodes[0].aeTitle, "ARCHIVE");
    EXPECT_EQ(config_.storageNodes[0].ipAddress, "");  // not the old 127.0.0.1
    EXPECT_EQ(config_.storageNodes[1].aeTitle, "");
    // ARCHIVE still sends automatically, so the common flag stays set although PACS is gone.
    EXPECT_EQ(config_.anyAutoSend, 1);
}

// Covers the refusals for a printer entry, the film size index when a title changes, and leaving
// the page while no printer is listed.
TEST_F(ConfigPages, ThePrintPageChecksTitlesAmongItsRowsAndFilmSizesFollowTheirPrinter) {
    config_.usePrint = 1;
    config_.printNodeCount = 2;
    // The last number is the film size index, 3 for FILM1 and 5 for FILM2; neither is 0, so a
    // reset can be seen below.
    config_.printNodes[0] = {"FILM1", *appcore::ParseDottedAddress("10.0.0.1"), 104, 3};
    config_.printNodes[1] = {"FILM2", *appcore::ParseDottedAddress("10.0.0.2"), 104, 5};
    ASSERT_TRUE(config_.SavePrintSCPs());
    CDicomPSCPConfig page(config_, nullptr);
    page.show();
    QTableWidget* list = page.NodeList();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(1, CDicomPSCPConfig::kAddress)->text(), "10.0.0.2");
    // Fills the fields only; the caller then chooses between Add and Update. The address is set as
    // a number and not typed.
    auto enter = [&](const QString& ae, std::uint32_t address, const QString& port) {
        Type(page.AeTitleEdit(), ae);
        page.AddressEdit()->SetAddress(address);
        Type(page.PortEdit(), port);
    };
    // Two rows with one AE title.
    enter("FILM1", *appcore::ParseDottedAddress("10.0.0.9"), "104");
    QTest::mouseClick(page.AddButton(), Qt::LeftButton);
    EXPECT_EQ(LastAsked(), Text(ids::kAeExists));
    // Title and address are both missing, and the title is reported first.
    enter("", 0, "104");
    QTest::mouseClick(page.AddButton(), Qt::LeftButton);
    EXPECT_EQ(LastAsked(), Text(ids::kPrinterAeEmpty));
    // An address of 0 counts as not entered.
    enter("FILM3", 0, "104");
    QTest::mouseClick(page.AddButton(), Qt::LeftButton);
    EXPECT_EQ(LastAsked(), Text(ids::kPrinterAddressEmpty));
    // A new AE title on row 2: its film size starts over; row 1 keeps its own.
    list->selectRow(1);
    EXPECT_EQ(page.AeTitleEdit()->text(), "FILM2");
    EXPECT_EQ(page.AddressEdit()->DottedText(), "10.0.0.2");
    enter("FILM9", *appcore::ParseDottedAddress("10.0.0.2"), "105");
    QTest::mouseClick(page.UpdateButton(), Qt::LeftButton);
    screenshots::Save(page, "dicom_config_print", QSize(560, 520));
    page.OnOK();
    appcore::CSystemConfiguration saved = Reloaded();
    // FILM1 was not touched and keeps 3, while the row renamed to FILM9 goes from 5 to 0.
    EXPECT_EQ(saved.printNodes[0].index, 3);
    EXPECT_EQ(saved.printNodes[1].aeTitle, "FILM9");
    EXPECT_EQ(saved.printNodes[1].index, 0);
    EXPECT_EQ(saved.printNodes[1].port, 105);

    // Print in use without a printer may not be left.
    CDicomPSCPConfig empty(config_, nullptr);
    // The count is taken once and row 0 is removed that many times, as the rows below move up
    // after each removal.
    for (int i = empty.NodeList()->rowCount(); i > 0; --i) {
        empty.NodeList()->selectRow(0);
        QTest::mouseClick(empty.RemoveButton(), Qt::LeftButton);
    }
    // Print is still marked as used in config_, and that is what makes the empty list a reason to
    // refuse.
    EXPECT_FALSE(empty.OnKillActive());
    EXPECT_EQ(LastAsked(), Text(ids::kNoPrinter));
}

// Verify runs a C-ECHO on the view's client; its lines fill the page's box.
TEST_F(ConfigPages, VerifyEchoesTheNodeIntoTheOutputBoxAndAnUnknownHostIsSaid) {
    dicom_peers::StoreScp peer;
    ASSERT_TRUE(peer.Start(folder_ / "received", "STORESCP"));
    config_.localAE = "TESSARO";
    ConfigSettings settings(config_);
    // Declared outside the block below, so that the client is still there when the page is
    // destroyed and its log view can be checked.
    dicomnet::CLTDicomNet net{dicomnet::DicomNetContext{&settings}};
    {
        CDicomImageStorageConfig page(config_, &net);
        page.show();
        page.UseBox()->click();
        Type(page.AeTitleEdit(), "STORESCP");
        // Names under .invalid are reserved and never resolve in the public DNS.
        Type(page.HostNameEdit(), "no-such-host.invalid");
        Type(page.PortEdit(), QString::number(peer.Port()));
        QTest::mouseClick(page.VerifyButton(), Qt::LeftButton);
        EXPECT_EQ(LastAsked(), Text(ids::kHostUnresolved));
        // The unknown host stops Verify before a job is started.
        EXPECT_FALSE(net.IsBusy());

        Type(page.HostNameEdit(), "localhost");
        QTest::mouseClick(page.VerifyButton(), Qt::LeftButton);
        // The echo runs while events are handled, so the loop must turn until the client is idle;
        // only then is the output complete.
        ASSERT_TRUE(RunEventsUntil([&] { return !net.IsBusy(); }));
        const QString output = page.OutputBox()->toPlainText();
        EXPECT_TRUE(output.contains("Association Accepted by STORESCP")) << output.toStdString();
        EXPECT_TRUE(output.contains("Received C-Echo Response: Status[Success - 0x0]")) << output.toStdString();
        screenshots::Save(page, "dicom_config_storage_verify", QSize(620, 560));
    }
    // The client outlives the sheet: it writes into no page that is gone.
    EXPECT_EQ(net.GetLogView(), nullptr);

    // Set before the page is built, which takes its fields from the settings; nothing is typed in
    // this part.
    config_.useMWL = 1;
    config_.mwlAE = "STORESCP";
    config_.mwlAddress = *appcore::ParseDottedAddress("127.0.0.1");
    config_.mwlPort = peer.Port();
    CDicomMWLConfig worklist(config_, &net);
    QTest::mouseClick(worklist.VerifyButton(), Qt::LeftButton);
    // The same client serves a second page after the first is gone, and its lines now go to that
    // page's output box.
    ASSERT_TRUE(RunEventsUntil([&] { return !net.IsBusy(); }));
    EXPECT_TRUE(worklist.OutputBox()->toPlainText().contains("Status[Success - 0x0]"));
    screenshots::Save(worklist, "dicom_config_worklist", QSize(520, 460));
}

// Checks no values; it only saves a picture of the page with a title filled in.
TEST_F(ConfigPages, ScreenshotOfTheLocalPage) {
    config_.localAE = "TESSARO";
    CDicomLocalConfig page(config_);
    screenshots::Save(page, "dicom_config_local", QSize(460, 300));
}

}  // namespace
