// The whole test program has the build's data dictionary and a Qt GUI
// application on the offscreen platform (the series read their files with
// the display probe and its fonts).

#include "ws/dicomdata/RTC.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class StudyEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        ws::SetDictionary(&rtc_);
    }
    void TearDown() override {
        ws::SetDictionary(nullptr);
        app_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "ws_study_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
    ws::RTC rtc_{true, ws::DefaultDictionaryPath().c_str()};
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StudyEnvironment);

}  // namespace
