#pragma once
// What the image tests share: an image host over a private folder that
// records the progress texts, a driver that answers the display query to
// force the deep-grey modes, and small image builders.

#include "testing/TempFolder.h"
#include "ws/image/Image.h"
#include "ws/image/ImageHost.h"
#include "ws/model/Display.h"

#include <cstring>
#include <string>
#include <vector>

namespace imagetest {

class RecordingHost final : public ws::IImageHost {
public:
    RecordingHost() { ws::SetImageHost(this); }
    ~RecordingHost() override { ws::SetImageHost(nullptr); }
    std::string TempFolder() override { return folder_.Path().string(); }
    void ShowStatusProgress(int, const char* text) override {
        if (text) texts.emplace_back(text);
    }
    void BeginBusyCursor() override { ++busy; }
    void EndBusyCursor() override { --busy; }

    std::vector<std::string> texts;
    int busy = 0;

private:
    testing_support::TempFolder folder_{"ws_image_"};
};

// Answers the display query as a deep-grey driver would: mode 2 (4096
// levels) or mode 1 (a 1024-entry table).
class DeepGreyQueryDriver final : public ws::IGreyDisplayDriver {
public:
    explicit DeepGreyQueryDriver(int mode) : mode_(mode) {}
    bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) override {
        const auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(reply + at, &v, 4); };
        if (mode_ == 2) put(48, 4096);
        if (mode_ == 1) put(64, 1024);
        return true;
    }
    bool LoadGreyDisplayTable(int, int, const std::uint16_t*) override { return true; }

private:
    int mode_;
};

// Sets the display mode for a scope, then the standard display again.
class DisplayModeScope {
public:
    explicit DisplayModeScope(int mode) : driver_(mode) { ws::InitDisplay(ws::ScreenDescription{}, &driver_); }
    ~DisplayModeScope() { ws::InitDisplay(ws::ScreenDescription{}, nullptr); }

private:
    DeepGreyQueryDriver driver_;
};

// A grey image whose pixel (x, y) is f(x, y).
template <typename F>
void Fill(ws::Image& image, F&& f) {
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.columns; ++x) image.SetPixel(y, x, f(x, y));
}

}  // namespace imagetest
