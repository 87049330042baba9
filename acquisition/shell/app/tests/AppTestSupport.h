/*
 * Gives test suites two fixtures that keep their traces in a temporary folder. Both point the
 * registry variables and the logger there. The database fixture also installs a prompt, a
 * hand-moved clock and an application object for the whole process, then opens a database on the
 * engine named by the test parameter and creates the acquisition schema in it. Those installed
 * objects are members of the fixture, so TearDown withdraws them while they still exist.
 */
#pragma once
// The program's tests: one offscreen QApplication, and per test a private
// registry, log and runtime folder.

#include "acq/appcore/AppLog.h"

#include "platform/Registry.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace app::test {

// Runs the GUI thread's events until `done` or the time limit; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The limit is looked at only between rounds of event processing, so one slow handler can
    // overrun it.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the last round of events still counts after the time
    // is up. The predicate runs many times and should have no side effects.
    return done();
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ::setenv(platform::registry::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        appcore::UseLogger(std::make_unique<logger::CLogger>(LogPath()));
    }
    void TearDown() override { appcore::UseLogger(nullptr); }

    std::filesystem::path LogPath() const { return folder / "Tessaro.log"; }
    std::string LogText() const { return ReadText(LogPath()); }
    platform::registry::Registry Machine() const {
        return platform::registry::Registry::Open(platform::registry::Hive::LocalMachine);
    }

    testing_support::TempFolder folder{"tessaro"};
};

}  // namespace app::test

#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/CTessaroApp.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADODatabase.h"
#include "platform/Prompt.h"
#include "testing/BothEngines.h"
#include "testing/DataSourceOf.h"

#include <memory>

namespace app::test {

// An idle clock the test moves by hand.
class FakeIdleClock final : public appcore::CIdleClock {
public:
    // `now` already has its initial 0 when this body runs, so the clock is reset at time zero.
    FakeIdleClock() { Reset(0); }
    std::int64_t NowMs() const override { return now; }
    std::int64_t now = 0;
};

// The application object over a fresh acquisition database on one engine,
// questions answered by the test.
class AppDatabaseTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ::setenv(platform::registry::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        appcore::UseLogger(std::make_unique<logger::CLogger>(folder / "Tessaro.log"));
        platform::SetCurrentPrompt(&prompt);
        appcore::UseIdleClock(&clock);
        appcore::SetTheApp(&app);
        db = std::make_unique<testing_db::TestDatabase>(GetParam());
        // The data source has to be in place before OpenDatabase below, and the schema needs the
        // connection that call yields.
        app.SetDataSource(testing_db::DataSourceOf(*db), db->Folder());
        app.Config().Load(platform::registry::Registry::Open(platform::registry::Hive::LocalMachine), folder / "bin");
        ado::CADODatabase* database = app.OpenDatabase();
        ASSERT_NE(database, nullptr);
        acqdata::CreateSchema(*database->GetActiveConnection());
    }
    void TearDown() override {
        appcore::SetTheApp(nullptr);
        appcore::UseIdleClock(nullptr);
        platform::SetCurrentPrompt(nullptr);
        appcore::UseLogger(nullptr);
    }
    void Exec(const std::string& sql, const std::vector<ado::CADOValue>& values = {}) {
        app.OpenDatabase()->GetActiveConnection()->Execute(sql, values);
    }
    std::string LogText() const { return ReadText(folder / "Tessaro.log"); }
    bool IsSQLite() const { return GetParam() == testing_db::Engine::SQLite; }

    // Declared first and therefore destroyed last: the folder outlives the application and the
    // database that keep files in it.
    testing_support::TempFolder folder{"tessaro"};
    platform::AnsweringPrompt prompt;
    FakeIdleClock clock;
    appcore::CTessaroApp app;
    std::unique_ptr<testing_db::TestDatabase> db;
};

}  // namespace app::test
