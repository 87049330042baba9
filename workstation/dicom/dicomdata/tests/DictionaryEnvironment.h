#pragma once
// Installs the build's data dictionary for the whole test program, for tests
// that code or dump elements by name. Register it once per program:
//   ::testing::AddGlobalTestEnvironment(new DictionaryEnvironment);

#include "ws/dicomdata/RTC.h"

#include <gtest/gtest.h>

class DictionaryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ws::SetDictionary(&rtc_); }
    void TearDown() override { ws::SetDictionary(nullptr); }

private:
    ws::RTC rtc_{true, ws::DefaultDictionaryPath().c_str()};
};
