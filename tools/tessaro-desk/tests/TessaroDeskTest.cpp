// tessaro-desk as someone trying the suite runs it (scripted, offscreen):
// the login through its dialog, one plate stored as an upright PA chest
// that any DICOM viewer shows upright, files where they belong, and a
// second start that goes on with the station unless asked to start over.

#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testing_support::ProgramResult;

ProgramResult Desk(const fs::path& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"/usr/bin/env", "-u", "NORVIK_REGISTRY_HKCU", "-u", "NORVIK_REGISTRY_HKLM",
                                  "QT_QPA_PLATFORM=offscreen", testing_support::Program("tessaro-desk"),
                                  "--out", out.string(), "--scripted", "--exams", DESK_EXAMS, "--exam-tool",
                                  testing_support::Program("exam-file")};
    args.insert(args.end(), more.begin(), more.end());
    return testing_support::RunProgram(args);
}

// A binary PGM as dcmj2pnm writes it.
struct Grey {
    int width = 0, height = 0, maximum = 0;
    std::vector<std::uint16_t> samples;
    double Mean(double u0, double v0, double u1, double v1) const {
        double sum = 0;
        int n = 0;
        for (int y = static_cast<int>(v0 * height); y < static_cast<int>(v1 * height); ++y)
            for (int x = static_cast<int>(u0 * width); x < static_cast<int>(u1 * width); ++x, ++n)
                sum += samples[static_cast<std::size_t>(y) * width + x];
        return n ? sum / n : 0;
    }
};

Grey ReadPgm(const fs::path& path) {
    Grey grey;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> grey.width >> grey.height >> grey.maximum;
    in.get();
    if (magic != "P5" || grey.width <= 0 || grey.height <= 0) return {};
    const int bytes = grey.maximum > 255 ? 2 : 1;
    std::vector<unsigned char> raw(static_cast<std::size_t>(grey.width) * grey.height * bytes);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    grey.samples.resize(static_cast<std::size_t>(grey.width) * grey.height);
    for (std::size_t i = 0; i < grey.samples.size(); ++i)
        grey.samples[i] = bytes == 2 ? static_cast<std::uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
    return grey;
}

std::string StoredFile(const ProgramResult& run) {
    std::smatch stored;
    return std::regex_search(run.out, stored, std::regex("stored ([^\n]+[.]dcm)")) ? stored[1].str() : "";
}

fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

std::string Dump(const std::string& file) {
    return testing_support::RunProgram({"/usr/bin/dcmdump", "-q", file}).out;
}

class TessaroDesk : public ::testing::Test {
protected:
    testing_support::TempFolder folder_{"tessaro-desk-"};
    fs::path Out() const { return folder_ / "station"; }
};

TEST_F(TessaroDesk, OneScriptedScanIsStoredUprightWhereTheStationKeepsItsData) {
    const ProgramResult run = Desk(Out(), {"--screenshot", (folder_ / "main.png").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The login went through its dialog, with a password longer than the
    // dialog once took.
    EXPECT_NE(run.out.find("logged in as admin through the login dialog"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("scanning CANINE_THORAX_DV"), std::string::npos) << run.out;
    const std::string file = StoredFile(run);
    ASSERT_FALSE(file.empty()) << run.out;

    // Everything written lies in the station's data and log folders,
    // private; the program folder holds only what an installation puts there.
    EXPECT_EQ(fs::path(file).parent_path(), Out() / "data" / "TZ Storage");
    EXPECT_EQ(Mode(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Mode(Out() / "data"), fs::perms::owner_all);
    EXPECT_EQ(Mode(Out() / "data" / "TZ Storage"), fs::perms::owner_all);
    EXPECT_EQ(Mode(Out() / "data" / "TessaroDB.sqlite"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(Out() / "data" / "Spooler"));
    for (const auto& entry : fs::directory_iterator(Out() / "program"))
        EXPECT_EQ(entry.path().filename(), "Tessaro.exm") << "written beside the program: " << entry.path();
    bool logged = false;
    for (const auto& entry : fs::directory_iterator(Out() / "logs")) {
        logged = logged || entry.path().extension() == ".log";
        EXPECT_EQ(Mode(entry.path()), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
    }
    EXPECT_TRUE(logged);

    // The exam names the body part and the view.
    const std::string dump = Dump(file);
    EXPECT_NE(dump.find("(0018,0015) CS [THORAX]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0018,5101) CS [DV]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0018,1030) LO [CANINE_THORAX_DV]"), std::string::npos) << dump;

    // Any viewer shows the chest as it stands: portrait, the spine down the
    // middle, the heart on the viewer's right, lower than the lung tops.
    const fs::path pgm = folder_ / "scan.pgm";
    const ProgramResult render = testing_support::RunProgram({"/usr/bin/dcmj2pnm", "+Wm", file, pgm.string()});
    ASSERT_EQ(render.status, 0) << render.err;
    const Grey image = ReadPgm(pgm);
    ASSERT_GT(image.width, 0);
    EXPECT_LT(image.width, image.height);
    // Shown as on a light box: lungs dark, bone and heart light.
    auto at = [&](double u, double v) { return image.Mean(u - 0.02, v - 0.02, u + 0.02, v + 0.02); };
    EXPECT_GT(at(0.50, 0.40), at(0.31, 0.40) + 10);  // the spine down the middle, lighter than a lung
    EXPECT_GT(at(0.50, 0.60), at(0.69, 0.60));        // still there lower down: upright, not across
    EXPECT_GT(at(0.59, 0.58), at(0.41, 0.58) + 10);  // the heart on the viewer's right
    EXPECT_TRUE(fs::copy_file(folder_ / "main.png", testing_support::ScreenshotFolder() / "tessaro-desk-upright-chest.png",
                              fs::copy_options::overwrite_existing));
}

// A second start goes on with the station: its administrator, its
// database and its images stay; --start-over begins anew.
TEST_F(TessaroDesk, ASecondRunGoesOnWithTheStationUnlessToldToStartOver) {
    const ProgramResult first = Desk(Out());
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string firstFile = StoredFile(first);
    std::ifstream in(Out() / "administrator.txt");
    std::stringstream password;
    password << in.rdbuf();

    const ProgramResult second = Desk(Out());
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("going on with the station in " + fs::absolute(Out()).string()), std::string::npos)
        << second.out;
    EXPECT_TRUE(fs::exists(firstFile)) << firstFile;
    EXPECT_NE(StoredFile(second), firstFile);
    std::ifstream again(Out() / "administrator.txt");
    std::stringstream kept;
    kept << again.rdbuf();
    EXPECT_EQ(kept.str(), password.str());

    const ProgramResult over = Desk(Out(), {"--start-over"});
    ASSERT_EQ(over.status, 0) << over.out << over.err;
    EXPECT_EQ(over.out.find("going on with the station"), std::string::npos);
    EXPECT_FALSE(fs::exists(firstFile));
}

TEST_F(TessaroDesk, NeverTakesAFolderItDidNotMake) {
    fs::create_directories(Out());
    std::ofstream(Out() / "thesis.txt") << "years of work";
    const ProgramResult run = Desk(Out());
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(fs::exists(Out() / "thesis.txt"));
    EXPECT_EQ(Desk(Out(), {"--start-over"}).status, 2);
    EXPECT_TRUE(fs::exists(Out() / "thesis.txt"));
}

}  // namespace
