// A series written as an AVI video and read back by FFmpeg: the stream as
// ffprobe reports it (the images' size, an odd width too, 500/21 at 24
// frames a second, one frame per image or per selected image), each frame
// upright and in order, the ".avi" name, and the interactive export's
// progress and its one message when both attempts fail.

#include "SeriesFixtures.h"

#include "testing/RunProgram.h"
#include "testing/TempFolder.h"
#include "ws/image/ImageHost.h"
#include "ws/series/Series.h"

#include "platform/Prompt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using seriestest::Matrix;
using testing_support::RunProgram;

class ProgressHost : public ws::IImageHost {
public:
    std::string TempFolder() override { return fs::temp_directory_path().string(); }
    void ShowStatusProgress(int, const char* text) override {
        const std::string t = text ? text : "";
        if (texts.empty() || texts.back() != t) texts.push_back(t);
    }
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    std::vector<std::string> texts;
};

class SeriesAvi : public ::testing::Test {
protected:
    void SetUp() override {
        ws::SetImageHost(&host);
        platform::SetCurrentPrompt(&prompt);
    }
    void TearDown() override {
        platform::SetCurrentPrompt(nullptr);
        ws::SetImageHost(nullptr);
    }
    // A signed CT file of `frames` frames (rescale -1024): the top half of
    // frame k at 100 (k + 1) HU, the bottom half air; read into `series`.
    void LoadCt(ws::Series& series, int columns, int rows, int frames) {
        Matrix m;
        m.columns = columns, m.rows = rows, m.frames = frames;
        m.isSigned = true, m.modality = "CT", m.sopClass = "1.2.840.10008.5.1.4.1.1.2";
        m.extra = {"(0028,1052) DS -1024", "(0028,1053) DS 1"};
        m.Fill([rows](int f, int r, int, int) { return r < rows / 2 ? 1024 + 100 * (f + 1) : 0; });
        ASSERT_TRUE(seriestest::WriteMatrix(dir / "ct.dcm", m));
        ASSERT_TRUE(series.Decode((dir / "ct.dcm").c_str(), false, nullptr));
        ASSERT_EQ(static_cast<int>(series.Count()), frames);
        series.SetCurrentImage(0, false);
        // Stored values run 0 (air) .. 1024 + 100 frames; the window spans them.
        series.CurrentImage()->SetDisplayRange(0, 1024 + 100 * frames);
    }
    std::string Probe(const fs::path& file) {
        return RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                           "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                           "default=nw=1", file.string()})
            .out;
    }
    // Every frame as 8-bit grey, top row first.
    std::vector<std::uint8_t> Decode(const fs::path& file) {
        const fs::path raw = dir / "frames.gray";
        RunProgram({"/usr/bin/ffmpeg", "-y", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "gray",
                    raw.string()});
        std::ifstream in(raw, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ProgressHost host;
    platform::AnsweringPrompt prompt;
    testing_support::TempFolder dir{"seriesavi"};
};

TEST_F(SeriesAvi, FfmpegReadsOneUprightFrameAnImageInOrder) {
    const struct {
        int columns, rows, frames;
        std::vector<int> selected;  // empty: no selection
        const char* probe;
    } cases[] = {
        {64, 32, 5, {}, "codec_name=rawvideo\nwidth=64\nheight=32\nr_frame_rate=500/21\nnb_read_frames=5\n"},
        {75, 40, 3, {}, "codec_name=rawvideo\nwidth=75\nheight=40\nr_frame_rate=500/21\nnb_read_frames=3\n"},
        {64, 32, 5, {1, 3}, "codec_name=rawvideo\nwidth=64\nheight=32\nr_frame_rate=500/21\nnb_read_frames=2\n"},
    };
    for (const auto& c : cases) {
        ws::Series series;
        LoadCt(series, c.columns, c.rows, c.frames);
        for (int i : c.selected) series.At(i)->highlighted = true;
        series.selectedCount = -1;
        ASSERT_TRUE(series.SaveAvi((dir / "cine").string(), false, 24.0)) << c.columns;
        const fs::path file = dir / "cine.avi";
        EXPECT_EQ(Probe(file), c.probe);
        const std::vector<std::uint8_t> grey = Decode(file);
        const std::size_t frameBytes = static_cast<std::size_t>(c.columns) * c.rows;
        std::vector<int> shown = c.selected;
        if (shown.empty())
            for (int k = 0; k < c.frames; ++k) shown.push_back(k);
        ASSERT_EQ(grey.size(), frameBytes * shown.size());
        int previousTop = -1;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const std::uint8_t* f = grey.data() + k * frameBytes;
            // Upright: the bright half on top, air (level 0) below.
            const int top = f[0], bottom = f[frameBytes - 1];
            EXPECT_EQ(bottom, 0) << k;
            EXPECT_GT(top, previousTop) << "frame " << k << " out of order";
            previousTop = top;
        }
        fs::remove(file);
    }
}

TEST_F(SeriesAvi, TheNameEndsInAviOnce) {
    ws::Series series;
    LoadCt(series, 16, 16, 2);
    ASSERT_TRUE(series.SaveAvi((dir / "a.avi").string(), false, 10));
    ASSERT_TRUE(series.SaveAvi((dir / "b").string(), false, 10));
    EXPECT_TRUE(fs::exists(dir / "a.avi"));
    EXPECT_TRUE(fs::exists(dir / "b.avi"));
    EXPECT_FALSE(fs::exists(dir / "a.avi.avi"));
    EXPECT_FALSE(series.SaveAvi("", false, 10));
    ws::Series empty;
    EXPECT_FALSE(empty.SaveAvi((dir / "c.avi").string(), false, 10));
}

TEST_F(SeriesAvi, TheInteractiveExportShowsProgressAndOneMessageWhenBothAttemptsFail) {
    ws::Series series;
    LoadCt(series, 16, 16, 3);
    host.texts.clear();
    ASSERT_TRUE(series.SaveAvi((dir / "ok.avi").string(), true, 24));
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Creating AVI video...", "Ready"}));
    EXPECT_TRUE(prompt.Asked().empty());

    host.texts.clear();
    EXPECT_FALSE(series.SaveAvi((dir / "no-such-folder" / "cine.avi").string(), true, 24));
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Failed to create AVI.");
    EXPECT_EQ(host.texts.back(), "Ready");
}

}  // namespace
