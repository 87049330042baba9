/*
 * Checks how the configuration object and the registry hive keep in step. A test usually puts raw
 * values into a private hive, loads a configuration from it, and compares fields; or it changes
 * fields, saves, and loads a second object to see what really reached the hive. Values derived
 * during loading, such as the auto-delete timing, resolved addresses and cut counts, must
 * therefore have their inputs in the hive before the load. The last part of the contract is
 * failure: a refused write has to show in the return value and must not use up an accession
 * number.
 */
#include "AppcoreTestSupport.h"

#include "acq/appcore/CSystemConfiguration.h"

#include <gtest/gtest.h>

namespace appcore {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

class SystemConfigurationTest : public test::PrivateHiveTest {
protected:
    // Each call acts like a program start: the new object knows only what the hive holds. The
    // resolver is set before Load because loading already looks up the host names, and the stub
    // answers for one name only, which keeps the tests off the network.
    CSystemConfiguration Loaded() {
        CSystemConfiguration config;
        config.SetHostResolver([](const std::string& name) -> std::optional<std::string> {
            if (name == "pacs.clinic") return "10.1.2.3";
            return std::nullopt;
        });
        config.Load(Machine(), AppFolder());
        return config;
    }
    fs::path AppFolder() const { return folder / "bin"; }
    // An absent value comes back as a marker text, so that it cannot be mistaken for a stored
    // empty string.
    std::string Text(const char* key, const char* name) const {
        reg::Value value;
        return Machine().GetValue(key, name, value) == reg::kSuccess ? value.AsString() : "<missing>";
    }
    bool Has(const char* key, const char* name) const {
        reg::Value value;
        return Machine().GetValue(key, name, value) == reg::kSuccess;
    }
    void SetDword(const char* key, const std::string& name, std::uint32_t value) { Machine().SetDword(key, name, value); }
    void SetText(const char* key, const std::string& name, const std::string& text) { Machine().SetString(key, name, text); }
};

TEST_F(SystemConfigurationTest, AnEmptyHiveGetsItsKeysDefaultsAndStorageFolder) {
    fs::create_directories(AppFolder());
    CSystemConfiguration config = Loaded();
    for (const char* key : {kGeneralKey, kDicomKey, kFavoritesKey}) EXPECT_TRUE(Machine().KeyExists(key)) << key;
    const std::string storage = (AppFolder() / "TZ Storage").string() + "/";
    EXPECT_EQ(config.imageStoragePath, storage);
    EXPECT_EQ(Text(kGeneralKey, "Image Storage Path"), storage);
    EXPECT_EQ(Text(kGeneralKey, "Backup Folder"), (AppFolder() / "Backup").string() + "/");
    EXPECT_TRUE(fs::is_directory(storage));
    EXPECT_FALSE(fs::exists(AppFolder() / "Backup"));  // written, not made
    EXPECT_TRUE(fs::is_directory(AppFolder() / "Spooler"));
    EXPECT_EQ(config.autoDeleteWaterMark, 30u);
    EXPECT_EQ(config.autoDeleteSize, 1u);
    EXPECT_EQ(config.magnifierSize, 250);
    EXPECT_EQ(config.localPort, 5150);
    EXPECT_EQ(config.listenAddress, "");  // every interface
    EXPECT_EQ(config.connectionTimeout, 120);
    EXPECT_EQ(config.favorites[9].laserPower, 100);
    EXPECT_EQ(config.autoDeleteIdleThreshold, 900u);
    EXPECT_EQ(config.autoDeletePeriod, 600000);
}

// The value names are the storage format. Correcting a spelling in the code would leave the values
// already stored under the old name unread.
TEST_F(SystemConfigurationTest, ValueNamesAreWrittenLetterForLetterMisspellingsIncluded) {
    CSystemConfiguration config = Loaded();
    config.autoAccessionNumber = 1;
    config.accessionSeed = 700;
    config.SaveGeneral();
    for (const char* name : {"Auto Aceession No", "Acession No", "Seed Acession No", "Pixels/mm", "Print Offset X",
                             "Default to Study List", "Auto Delete Water Mark"})
        EXPECT_TRUE(Has(kGeneralKey, name)) << name;
    std::vector<std::string> names;
    Machine().ValueNames(kGeneralKey, names);
    // Looks for the reverse slip too: a correctly spelled name written beside the misspelled one
    // would pass the checks above.
    for (const std::string& name : names) EXPECT_EQ(name.find("Accession"), std::string::npos) << name;
    EXPECT_EQ(Loaded().accessionSeed, 700);
}

// The idle threshold is the connection timeout but at least 900: 600 gives 900, 901 stays 901 and
// 1200 stays 1200. The test switch overrides both results, so a timeout of 1200 then gives 60,
// with a period of 60000 instead of 600000.
TEST_F(SystemConfigurationTest, AutoDeleteTimingFollowsTheConnectionTimeoutAndTheTestMode) {
    struct Case {
        std::uint32_t timeout, test;
        unsigned threshold;
        int period;
    };
    for (const Case& c : {Case{1200, 0, 1200, 600000}, Case{600, 0, 900, 600000}, Case{901, 0, 901, 600000},
                          Case{1200, 1, 60, 60000}}) {
        SetDword(kDicomKey, "Connection Timeout", c.timeout);
        SetDword(kGeneralKey, "Auto Delete Test", c.test);
        CSystemConfiguration config = Loaded();
        EXPECT_EQ(config.autoDeleteIdleThreshold, c.threshold) << c.timeout << " test " << c.test;
        EXPECT_EQ(config.autoDeletePeriod, c.period) << c.timeout << " test " << c.test;
    }
}

// Reads the hive directly after the call, with no save in between: 41 is stored, 42 is handed out
// and 42 is already there. A program that stops right afterwards does not hand out 42 again.
TEST_F(SystemConfigurationTest, TheAccessionCounterIsInTheHiveAtOnce) {
    SetDword(kGeneralKey, "Acession No", 41);
    CSystemConfiguration config = Loaded();
    EXPECT_EQ(config.NextAccessionNumber(), 42);
    reg::Value value;
    ASSERT_EQ(Machine().GetValue(kGeneralKey, "Acession No", value), reg::kSuccess);
    EXPECT_EQ(value.AsDword(), 42u);
}

// A hive that cannot be written (its folder writable by others, which the
// registry refuses) keeps no counter: the number is not handed out, the
// save says so, and after a restart no number comes twice.
TEST_F(SystemConfigurationTest, AFailedWriteIsReportedAndNoAccessionNumberComesTwice) {
    SetDword(kGeneralKey, "Acession No", 41);
    CSystemConfiguration config = Loaded();
    const fs::path hive = Machine().File().parent_path();
    const fs::perms before = fs::status(hive).permissions();
    fs::permissions(hive, fs::perms::group_write, fs::perm_options::add);
    EXPECT_EQ(config.NextAccessionNumber(), std::nullopt);
    // The counter in memory must stay at 41 as well; had it moved on, the next successful call
    // would skip a number.
    EXPECT_EQ(config.accessionNumber, 41);
    EXPECT_NE(config.LastWriteError().find(Machine().File().string()), std::string::npos) << config.LastWriteError();
    EXPECT_NE(config.LastWriteError().find("access denied"), std::string::npos) << config.LastWriteError();
    // This change stays in memory while the save fails, and the later save, once writing works
    // again, carries it to the hive.
    config.magnifierSize = 300;
    EXPECT_FALSE(config.SaveGeneral());
    EXPECT_FALSE(config.SaveFavorites());
    EXPECT_FALSE(config.WriteEnableCassetteID(1));
    // The checks above are EXPECT and not ASSERT, so a failing one still reaches this line and the
    // folder gets its permissions back. The next number is then 42, as the failed attempt used
    // none up.
    fs::permissions(hive, before);

    EXPECT_EQ(config.NextAccessionNumber(), 42);
    EXPECT_TRUE(config.SaveGeneral());
    EXPECT_EQ(Loaded().magnifierSize, 300);
    // Another writer of the hive (a second session, a restored setting) moved
    // the counter on: the next number follows the hive's, not the memory's.
    SetDword(kGeneralKey, "Acession No", 50);
    EXPECT_EQ(config.NextAccessionNumber(), 51);
    EXPECT_EQ(Loaded().NextAccessionNumber(), 52);
}

// A path from the hive wins over the default and gains its closing slash on loading. The default
// is still worked out beside it from the program folder.
TEST_F(SystemConfigurationTest, StoredFoldersGetTheirSlashAndAreKept) {
    SetText(kGeneralKey, "Image Storage Path", (folder / "images").string());
    CSystemConfiguration config = Loaded();
    EXPECT_EQ(config.imageStoragePath, (folder / "images").string() + "/");
    EXPECT_EQ(config.defaultStoragePath, (AppFolder() / "TZ Storage").string() + "/");
}

TEST_F(SystemConfigurationTest, StorageNodesResolveTheirHostsAndKeepTheirPlaces) {
    SetDword(kDicomKey, "ImageStorage SCP Count", 3);
    const char* hosts[] = {"192.168.1.20", "pacs.clinic", "unknown.host"};
    for (int i = 0; i < 3; ++i) {
        SetText(kDicomKey, "ImageStorage SCP AE " + std::to_string(i), "AE" + std::to_string(i));
        SetText(kDicomKey, "ImageStorage SCP Hostname " + std::to_string(i), hosts[i]);
        // Only AE1 supports storage commitment, so the lookup by title below must find the right
        // entry and not just the first.
        SetDword(kDicomKey, "ImageStorage SCP Support Storage Commitment " + std::to_string(i), i == 1);
    }
    // One node with automatic sending is enough to set anyAutoSend, even the last one, whose host
    // name does not resolve.
    SetDword(kDicomKey, "ImageStorage SCP AutoSend 2", 1);
    CSystemConfiguration config = Loaded();
    EXPECT_EQ(config.storageNodes[0].ipAddress, "192.168.1.20");
    EXPECT_EQ(config.storageNodes[1].ipAddress, "10.1.2.3");
    EXPECT_EQ(config.storageNodes[2].ipAddress, "");  // unresolved: left as it was
    EXPECT_EQ(config.anyAutoSend, 1);
    EXPECT_EQ(config.GetStorageCommitment("AE1"), 1);
    EXPECT_EQ(config.GetStorageCommitment("nobody"), 0);

    // Removal empties the entry in place. The count stays 3 and AE2 stays at index 2, so positions
    // held elsewhere, and the numbered values in the hive, still refer to the same node.
    config.RemoveStorageNode("AE1");
    EXPECT_EQ(config.storageNodeCount, 3);
    EXPECT_EQ(config.storageNodes[1].aeTitle, "");
    EXPECT_EQ(config.storageNodes[2].aeTitle, "AE2");
}

// The counts bound the walk over fixed tables, so a stored 9 is cut to 4. The value 0xFFFFFFFF,
// which is -1 when read as a signed 32-bit number, comes out as 0 and not as 4.
TEST_F(SystemConfigurationTest, CountsAboveTheFourTableEntriesAreCut) {
    SetDword(kDicomKey, "ImageStorage SCP Count", 9);
    SetDword(kDicomKey, "Print SCP Count", 0xFFFFFFFF);
    CSystemConfiguration config = Loaded();
    EXPECT_EQ(config.storageNodeCount, 4);
    EXPECT_EQ(config.printNodeCount, 0);
}

TEST_F(SystemConfigurationTest, DicomNodesAndFavoritesRoundTrip) {
    CSystemConfiguration config = Loaded();
    config.localAE = "TESSARO";
    config.useMWL = 1;
    config.mwlAE = "MWL";
    config.mwlAddress = *ParseDottedAddress("10.0.0.7");
    config.mwlPort = 104;
    config.printNodeCount = 1;
    // The last member is the node's own index, here 2 although the entry sits at position 0; it
    // has to come back as stored and not be renumbered.
    config.printNodes[0] = {"PRINTER", *ParseDottedAddress("10.0.0.9"), 105, 2};
    config.favorites[3] = {1, "Thorax", "Cat_Thorax_LAT", 2, 80};
    // Each group has its own save; fields of a group that is not saved would be missing from the
    // object loaded below.
    config.SaveLocalNode();
    config.SaveMWL();
    config.SavePrintSCPs();
    config.SaveFavorites();
    // The field holds a parsed address, but the hive keeps the dotted text.
    EXPECT_EQ(Text(kDicomKey, "MWL SCP IP"), "10.0.0.7");

    CSystemConfiguration back = Loaded();
    EXPECT_EQ(back.localAE, "TESSARO");
    EXPECT_EQ(DottedAddress(back.mwlAddress), "10.0.0.7");
    EXPECT_EQ(back.mwlPort, 104);
    EXPECT_EQ(DottedAddress(back.printNodes[0].ipAddress), "10.0.0.9");
    EXPECT_EQ(back.printNodes[0].index, 2);
    EXPECT_EQ(back.favorites[3].examType, "Cat_Thorax_LAT");
    EXPECT_EQ(back.favorites[3].laserPower, 80);
}

// Where the storage commitment receiver listens: the installation's
// address, kept as stored.
TEST_F(SystemConfigurationTest, TheReceiversListenAddressIsReadFromTheDicomKey) {
    SetText(kDicomKey, "Listen Address", "192.0.2.17");
    EXPECT_EQ(Loaded().listenAddress, "192.0.2.17");
}

// The switch goes straight to the hive with no separate save, and reads as 0 while it was never
// written.
TEST_F(SystemConfigurationTest, CassetteIdSwitchLivesUnderTheProgramKey) {
    CSystemConfiguration config = Loaded();
    EXPECT_EQ(config.ReadEnableCassetteID(), 0);
    config.WriteEnableCassetteID(1);
    EXPECT_EQ(config.ReadEnableCassetteID(), 1);
    EXPECT_TRUE(Has(kTessaroKey, "EnableCassetteID"));
}

}  // namespace
}  // namespace appcore
