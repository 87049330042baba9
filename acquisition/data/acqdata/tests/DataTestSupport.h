/*
 * Fixture base for tests that run once per engine. SetUp makes a test database for the engine in
 * GetParam(), connects database_ to it and creates the schema, so each test body starts with empty
 * tables.
 */
#pragma once
// A fresh acquisition database (schema applied) on each engine.

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADODatabase.h"
#include "platform/Prompt.h"
#include "testing/BothEngines.h"

#include <gtest/gtest.h>

#include <memory>

class AcquisitionDatabaseTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        database_.SetPrompt(&prompt_);
        ASSERT_TRUE(database_.Open(db_->ConnectionString()));
        acqdata::CreateSchema(*database_.GetActiveConnection());
    }
    void Exec(const std::string& sql, const std::vector<ado::CADOValue>& values = {}) {
        database_.GetActiveConnection()->Execute(sql, values);
    }
    bool IsSQLite() const { return GetParam() == testing_db::Engine::SQLite; }

    // Members are destroyed in reverse order: database_ goes first, while the prompt it points to
    // and the test database it is connected to still exist. Keep this order.
    std::unique_ptr<testing_db::TestDatabase> db_;
    platform::AnsweringPrompt prompt_;
    ado::CADODatabase database_;
};
