#pragma once
// Database tests parameterised by engine run once on SQLite and once on the
// throwaway PostgreSQL cluster, each case named after its engine.

#include "testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_db {

inline std::string EngineTestName(const ::testing::TestParamInfo<Engine>& info) { return EngineName(info.param); }

}  // namespace testing_db

#define INSTANTIATE_FOR_BOTH_ENGINES(suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Engines, suite,                                                       \
                             ::testing::Values(testing_db::Engine::SQLite, testing_db::Engine::PostgreSQL), \
                             testing_db::EngineTestName)
