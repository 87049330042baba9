// The disc writer against libburn's file-backed drives ("stdio:"): the
// written image is read back with xorriso and isoinfo, as another machine
// would read the disc.
#include "platform/DiscWriter.h"

#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using platform::DiscError;
using platform::DiscProgress;
using platform::DiscWriteOptions;
using platform::WriteFolderToDisc;
using testing_support::RunProgram;

// std::mt19937 yields the same sequence for a seed everywhere, so a failing comparison can be
// repeated.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, which then shows up as a mismatch in the
// comparison.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A DICOM medium as the export leaves it: the DICOMDIR, two images under
// IMAGES, the viewer with a long name.
std::map<std::string, std::string> MakeMedium(const fs::path& root) {
    // 700000 bytes fill 341 blocks of 2048 and part of another; 3 bytes leave a block almost
    // empty. Both check that padding does not leak into the contents.
    const std::map<std::string, std::string> files = {
        {"DICOMDIR", RandomBytes(4000, 1)},
        {"IMAGES/0019E9DD", RandomBytes(700000, 2)},
        {"IMAGES/0019E9DE", RandomBytes(3, 3)},
        {"Viewer/viewer-start.html", "<html>viewer</html>"},
    };
    for (const auto& [name, bytes] : files) WriteFile(root / name, bytes);
    return files;
}

DiscWriteOptions FastOptions() {
    DiscWriteOptions options;
    // Lower case, a space and hyphens, so that the volume name has to be converted; the header
    // check below expects the result.
    options.volumeId = "tessaro 2026-12-19";
    options.pollMilliseconds = 1;
    return options;
}

TEST(DiscWriterTest, TheFolderIsWrittenAsOneSessionAndReadsBackByteForByte) {
    testing_support::TempFolder work("disc");
    const std::map<std::string, std::string> files = MakeMedium(work.Path() / "medium");
    const fs::path image = work.Path() / "disc.iso";

    std::vector<DiscProgress> seen;
    const platform::DiscWriteResult result = WriteFolderToDisc("stdio:" + image.string(), work.Path() / "medium",
                                                               FastOptions(),
                                                               [&seen](const DiscProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(result.Ok()) << platform::DescribeDiscResult(result);
    // The file-backed drive stores just the session, so the predicted size must equal the file's.
    EXPECT_EQ(result.sessionBytes, fs::file_size(image));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().phase, DiscProgress::Phase::Preparing);
    EXPECT_EQ(seen.back().bytesWritten, result.sessionBytes);
    // Holds across the phases too, from the 0 of Preparing to the full size of the last report.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].bytesWritten, seen[i].bytesWritten);

    // Rock Ridge (xorriso) gives the names as they were.
    const fs::path out = work.Path() / "out";
    // xorriso refuses to copy files out to the local disk unless -osirrox is on.
    const auto extracted =
        RunProgram({"/usr/bin/xorriso", "-osirrox", "on", "-indev", image.string(), "-extract", "/", out.string()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(out / name), bytes) << name;

    // The plain ISO 9660 tree holds the DICOM file IDs unchanged, and
    // Joliet the long name.
    const auto listed = RunProgram({"/usr/bin/isoinfo", "-i", image.string(), "-f"});
    // At level 1 a name without an extension still gets its dot and a version number: DICOMDIR is
    // listed as "DICOMDIR.;1".
    EXPECT_NE(listed.out.find("/DICOMDIR.;1"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("/IMAGES/0019E9DD.;1"), std::string::npos) << listed.out;
    const auto dicomdir = RunProgram({"/usr/bin/isoinfo", "-i", image.string(), "-x", "/DICOMDIR.;1"});
    EXPECT_EQ(dicomdir.out, files.at("DICOMDIR"));
    const auto joliet = RunProgram({"/usr/bin/isoinfo", "-i", image.string(), "-J", "-f"});
    EXPECT_NE(joliet.out.find("/Viewer/viewer-start.html"), std::string::npos) << joliet.out;
    const auto header = RunProgram({"/usr/bin/isoinfo", "-i", image.string(), "-d"});
    EXPECT_NE(header.out.find("Volume id: TESSARO_2026_12_19"), std::string::npos) << header.out;
}

TEST(DiscWriterTest, EachFailureIsToldApart) {
    testing_support::TempFolder work("disc");
    MakeMedium(work.Path() / "medium");
    struct Case {
        const char* what;
        std::string address;
        fs::path folder;
        DiscError expected;
    };
    // Each row stops at a different stage. The missing parent folder fails the grab; an empty
    // "stdio:" address gives a drive without a medium; /dev/full opens normally but fails each
    // write with "no space"; the missing folder is noticed before a drive is opened.
    const Case cases[] = {
        {"a drive that does not exist", "stdio:" + (work.Path() / "no/such/folder/disc.iso").string(),
         work.Path() / "medium", DiscError::NoDrive},
        {"a drive with no disc", "stdio:", work.Path() / "medium", DiscError::NoMedium},
        {"a medium that refuses every block", "stdio:/dev/full", work.Path() / "medium", DiscError::WriteFailed},
        {"a folder that is gone", "stdio:" + (work.Path() / "disc.iso").string(), work.Path() / "gone",
         DiscError::SourceUnreadable},
    };
    for (const Case& c : cases) {
        const platform::DiscWriteResult result = WriteFolderToDisc(c.address, c.folder, FastOptions());
        EXPECT_EQ(result.error, c.expected) << c.what << ": " << result.detail;
        EXPECT_FALSE(platform::DescribeDiscResult(result).empty()) << c.what;
    }
    // Its only user was the row with the missing folder, so the file would exist only if the drive
    // had been grabbed too early.
    EXPECT_FALSE(fs::exists(work.Path() / "disc.iso"));
}

TEST(DiscWriterTest, ACancelledWriteStopsAndSaysSo) {
    testing_support::TempFolder work("disc");
    MakeMedium(work.Path() / "medium");
    // Big enough that the write is still running when the request comes.
    {
        std::ofstream big(work.Path() / "medium" / "IMAGES" / "BIG", std::ios::binary);
        // Seeking to the last byte and writing it gives a file of 96 MiB without writing the rest;
        // where the file system allows, it takes hardly any disk space.
        big.seekp(96 * 1024 * 1024 - 1);
        big.put('\1');
    }
    const fs::path early = work.Path() / "early.iso";
    // The request is true from the start, so the job ends right after taking the lock, before the
    // drive is grabbed and the file could be made.
    const platform::DiscWriteResult before =
        WriteFolderToDisc("stdio:" + early.string(), work.Path() / "medium", FastOptions(), {}, [] { return true; });
    EXPECT_EQ(before.error, DiscError::Cancelled);
    EXPECT_FALSE(fs::exists(early)) << "nothing is written when the request comes first";

    const fs::path image = work.Path() / "disc.iso";
    // Joins the two callbacks: progress stores the count, and the cancel question turns true once
    // it is above 0. Both run in the calling thread's polling loop, so plain variables are enough.
    std::uint64_t lastWritten = 0, total = 0;
    const platform::DiscWriteResult during = WriteFolderToDisc(
        "stdio:" + image.string(), work.Path() / "medium", FastOptions(),
        [&](const DiscProgress& p) {
            lastWritten = p.bytesWritten;
            total = p.bytesTotal;
        },
        [&] { return lastWritten > 0; });
    EXPECT_EQ(during.error, DiscError::Cancelled);
    // The closing report with the full size is skipped on a cancel, so the last count seen stays
    // below the total.
    EXPECT_LT(lastWritten, total);
    // A cancelled result still carries the session size measured before the write.
    EXPECT_LT(fs::file_size(image), during.sessionBytes);
}

// A medium smaller than the session: a file-backed drive on a 1 MB file
// system (a private mount, so the test needs the right to make one).
TEST(DiscWriterTest, AMediumTooSmallIsRefusedBeforeAnythingIsWritten) {
    testing_support::TempFolder work("disc");
    MakeMedium(work.Path() / "medium");
    // 2 MiB of random data make the session larger than the 1 MiB file system, whatever else the
    // medium holds.
    WriteFile(work.Path() / "medium" / "IMAGES" / "0019E9DF", RandomBytes(2 * 1024 * 1024, 4));
    const fs::path small = work.Path() / "small";
    fs::create_directories(small);
    // The order matters: first a mount namespace of its own, then private propagation, and only
    // then the tmpfs, so that the mount does not appear in the rest of the system. The first step
    // refused skips the test.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no right to mount a small file system here";

    const platform::DiscWriteResult result =
        WriteFolderToDisc("stdio:" + (small / "disc.iso").string(), work.Path() / "medium", FastOptions());
    // Looked up before the unmount, which takes the file away. The checks come after it, so a
    // failing one leaves no mount behind.
    const bool written = fs::exists(small / "disc.iso") && fs::file_size(small / "disc.iso") > 0;
    ::umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(result.error, DiscError::MediumTooSmall);
    EXPECT_GT(result.sessionBytes, result.availableBytes);
    EXPECT_LE(result.availableBytes, 1024u * 1024u);
    EXPECT_FALSE(written);
    // The sizes are rounded up, so free space from 1 byte to 1 MiB reads as "1 MB".
    EXPECT_NE(platform::DescribeDiscResult(result).find("but the disc holds only 1 MB"), std::string::npos)
        << platform::DescribeDiscResult(result);
}

}  // namespace
