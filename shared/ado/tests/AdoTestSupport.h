/*
 * Gives each engine-parameterised test its own TestDatabase, opened through database_, with
 * prompt_ answering in place of a user and ado's log sink feeding log_. The sink is set before
 * Open so that messages from connecting are captured too. TearDown clears the sink because it
 * captures this fixture and would otherwise outlive it.
 */
#pragma once
// Shared set-up of the wrapper's tests: a fresh database on each engine with
// a probe table, an answering prompt and a captured log.

#include "ado/CADODatabase.h"
#include "ado/CADOEnvironment.h"
#include "platform/Prompt.h"
#include "testing/BothEngines.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AdoEngineTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        ado::SetLogSink([this](const std::string& text, bool) {
            std::lock_guard lock(logMutex_);
            log_.push_back(text);
        });
        database_.SetPrompt(&prompt_);
        ASSERT_TRUE(database_.Open(db_->ConnectionString()));
    }
    void TearDown() override {
        ado::SetLogSink(nullptr);
        ado::SetReconnector(nullptr);
    }
    bool IsSQLite() const { return GetParam() == testing_db::Engine::SQLite; }
    void Exec(const std::string& sql, const std::vector<ado::CADOValue>& values = {}) {
        database_.GetActiveConnection()->Execute(sql, values);
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    // Members are destroyed in reverse order, so database_ goes before the prompt it points to and
    // the TestDatabase it is connected to.
    std::unique_ptr<testing_db::TestDatabase> db_;
    platform::AnsweringPrompt prompt_;
    ado::CADODatabase database_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};
