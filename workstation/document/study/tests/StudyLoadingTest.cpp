// Records whose files are read ahead on worker threads: the study that comes
// of them is the one a single thread makes (series, image order, pixels,
// ranges, what is left in the list, what the operator is told), every host
// call stays on the test's thread, memory pressure stops the read-ahead, and
// read-ahead that is given up is never waited for.

#include "dicom_files/DicomFixtures.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/image/ImageHost.h"
#include "ws/series/SeriesFileDecoder.h"
#include "ws/series/SeriesHost.h"
#include "ws/study/Study.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ws {
namespace {

namespace fs = std::filesystem;

// Shared by the written files and by the record made by hand for a missing one, so whatever a test
// adds lands in a single study.
const char kStudyUid[] = "1.2.826.0.1.3680043.9.65.7";

// One file to be written, always 16 x 16 pixels. The name is the stem that Path() completes, and
// the last component of sop becomes the instance number.
struct File {
    std::string name, series, sop;
    int bits = 12;        // 8: one byte a sample; 16: all 16 bits
    int frames = 1;
    // False leaves the pixel element out while the header still gives rows, columns and depth.
    bool pixels = true;
    std::string modality = "CT";
};

// Builds the text dump that WriteFromDump turns into a DICOM file. Only depth, frames, modality,
// UIDs and pixels vary; patient, study, window and rescale are constant, so a difference between
// two descriptions can't come from them.
std::string Dump(const File& f) {
    const bool byte = f.bits == 8;
    std::ostringstream dump;
    // The instance number is what follows the last dot of the sop, so one ending in ".1.12" gives
    // 12. The high bit is one below the bits stored: 12 bits are written as 16 allocated, 12
    // stored, high bit 11.
    dump << "(0002,0001) OB 00\\01\n(0002,0002) UI =CTImageStorage\n(0002,0003) UI [" << f.sop
         << "]\n(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" << f.sop
         << "]\n(0008,0060) CS [" << f.modality << "]\n(0010,0010) PN [LOAD^TEST]\n(0010,0020) LO [P657]\n"
         << "(0020,000d) UI [" << kStudyUid << "]\n(0020,000e) UI [" << f.series << "]\n(0020,0013) IS ["
         << f.sop.substr(f.sop.rfind('.') + 1) << "]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
         << "(0028,0008) IS [" << f.frames << "]\n(0028,0010) US 16\n(0028,0011) US 16\n(0028,0100) US "
         << (byte ? 8 : 16) << "\n(0028,0101) US " << f.bits << "\n(0028,0102) US " << f.bits - 1
         << "\n(0028,0103) US 0\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n"
         << "(0028,1053) DS [1]\n";
    if (f.pixels) {
        dump << "(7fe0,0010) " << (byte ? "OB " : "OW ");
        // The seed lies in 0..96 and comes from the instance UID, so that files tend to differ in
        // their pixels and a swapped image changes the hash in Describe().
        const int seed = static_cast<int>(std::hash<std::string>{}(f.sop) % 97);
        for (int i = 0; i < 256 * f.frames; ++i) {
            // Samples wrap at the depth of the file. With seed 96 and i = 255 the sum is 2976 +
            // 1785 = 4761, which a 12-bit file stores as 4761 % 4096 = 665.
            const int top = byte ? 255 : (1 << f.bits) - 1;
            dump << (i ? "\\" : "") << (seed * 31 + i * 7) % (top + 1);
        }
        dump << "\n";
    }
    return dump.str();
}

// The files are written once for the suite and only read by the tests. Hosts and thread count are
// global settings, so they are put back after each test.
class StudyLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing_support::TempFolder("wsstudyload");
        const std::string a = "1.2.826.0.1.3680043.9.65.7.1", b = "1.2.826.0.1.3680043.9.65.7.2",
                          c = "1.2.826.0.1.3680043.9.65.7.3";
        // Series a is the long one, 24 plain 12-bit files with instance numbers 1 to 24, enough to
        // keep several workers busy.
        for (int i = 1; i <= 24; ++i) files_.push_back({"a" + std::to_string(i), a, a + "." + std::to_string(i)});
        // A series of mixed depths: later files take the first file's depth.
        files_.push_back({"b1", b, b + ".1", 12});
        files_.push_back({"b2", b, b + ".2", 8});
        files_.push_back({"b3", b, b + ".3", 16});
        // Three frames in one file, 768 samples in all.
        files_.push_back({"b4", b, b + ".4", 12, 3});
        // No pixel element: the decoder has to report kNoPixelData for this one.
        files_.push_back({"b5", b, b + ".5", 12, 1, false});
        // A series whose first file is 8 bits.
        files_.push_back({"c1", c, c + ".1", 8});
        files_.push_back({"c2", c, c + ".2", 12});
        files_.push_back({"c3", c, c + ".3", 8});
        for (const File& f : files_) {
            std::string error;
            ASSERT_TRUE(fixtures::WriteFromDump(Path(f.name), Dump(f), &error)) << f.name << ": " << error;
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        // The list is static, so a repeated run of the suite in the same process would otherwise
        // add the files a second time.
        files_.clear();
    }
    void TearDown() override {
        // The hosts are locals of the test body. An ASSERT that leaves the body early skips the
        // resets there, and these calls keep the pointers from reaching the next test.
        SetSeriesDecodeThreads(0);
        SetSeriesHost(nullptr);
        SetImageHost(nullptr);
    }
    static fs::path Path(const std::string& name) { return folder_->Path() / (name + ".dcm"); }

    // Makes the record as reading the file would. When the file can't be loaded, the record is
    // filled by hand and names a path where nothing was written, which is how "missing" gets into
    // a list.
    static DICOMRecord Record(const std::string& name) {
        DICOMRecord record;
        DICOMObject data;
        if (data.LoadFile(Path(name).c_str(), false)) {
            record.LoadFromObject(data, Path(name).c_str());
        } else {
            record.SetField(rec::PatID, "P657");
            record.SetField(rec::StInstUID, kStudyUid);
            record.SetField(rec::SerInstUID, "1.2.826.0.1.3680043.9.65.7.1");
            // Instance 99 is used by no written file, so the missing record is a further image of
            // series a and not a duplicate.
            record.SetField(rec::ImgSOPInstUID, "1.2.826.0.1.3680043.9.65.7.1.99");
            record.SetField(rec::Filename, Path(name).c_str());
        }
        return record;
    }

    // Everything of the study a user or a later operation can see.
    static std::string Describe(Study& study, Array<DICOMRecord>& left) {
        std::ostringstream out;
        out << "series " << study.Count() << " left " << left.Count() << "\n";
        for (Study::Node* s = study.First(); s; s = s->next) {
            Series& series = s->element;
            out << "S " << series.seriesNumber << " n " << series.Count() << " cur " << series.currentImage << " shown "
                << series.firstShown << ".." << series.lastShown << " frames " << series.numberOfFrames << " bits "
                << series.bitsStored << "/" << series.bitsAllocated << " w " << series.windowCenter << "/"
                << series.windowWidth << " r " << series.rescaleIntercept << "/" << series.rescaleSlope << " px "
                << series.smallestPixel << ".." << series.largestPixel << " file " << series.fileName << "\n";
            for (Array<Image>::Node* n = series.First(); n; n = n->next) {
                const Image& image = n->element;
                // Xor and multiply for each element makes the hash depend on order as well as
                // values. The arithmetic is unsigned and wraps, so long images are no problem, and
                // a pixel difference shows as one changed number.
                std::uint64_t hash = 1469598103934665603ull;
                for (std::size_t i = 0; i < image.pixels.size(); ++i) hash = (hash ^ image.pixels[i]) * 1099511628211ull;
                // The palette is printed as whether it is the shared one, since its address would
                // differ between two studies that are otherwise equal.
                out << "  " << image.record.GetField(rec::ImgSOPInstUID) << " " << image.columns << "x" << image.rows
                    << " max " << image.maxValue << " d " << image.displayLow << ".." << image.displayHigh << " b "
                    << image.baseLow << ".." << image.baseHigh << " s " << image.slope << " i " << image.intercept
                    << " st " << int(image.frameState) << " pal " << (image.palette == series.sharedPalette.get())
                    << " texts " << image.cornerTexts.size() << " " << hash << "\n";
            }
        }
        return out.str();
    }

    // Static because googletest makes a new fixture object for each test, while the folder has to
    // last for the suite.
    static testing_support::TempFolder* folder_;
    static std::vector<File> files_;
};

testing_support::TempFolder* StudyLoading::folder_ = nullptr;
std::vector<File> StudyLoading::files_;

// What the operator is told, and on which threads the hosts are called.
class WatchingHosts : public IImageHost, public ISeriesHost {
public:
    std::string TempFolder() override { return fs::temp_directory_path().string(); }
    void ShowStatusProgress(int, const char* text) override {
        Note();
        const std::string t = text ? text : "";
        // Keeps only messages that start with "Cannot". Other status texts are dropped, so the
        // comparison covers failures and not progress.
        if (t.rfind("Cannot", 0) == 0) texts.push_back(t);
    }
    void BeginBusyCursor() override { Note(); }
    void EndBusyCursor() override { Note(); }
    bool MemoryAvailable() override {
        Note();
        ++memoryChecks;
        // The count goes up before the test, so lowAfter = 6 answers true five times and false
        // from the sixth call on. The default is far above what these tests reach.
        return memoryChecks < lowAfter;
    }
    void UnloadIdleSeries(Series* keep) override {
        Note();
        unloadedFor.push_back(keep);
    }
    void Note() {
        // The lock is there for the case the tests look for: a call from a worker must show up as
        // a second thread id, not as a damaged set.
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::string> texts;
    // Kept for comparing addresses only, never followed.
    std::vector<Series*> unloadedFor;
    int memoryChecks = 0;
    int lowAfter = 1 << 30;
};

TEST_F(StudyLoading, WorkersGiveWhatOneThreadGives) {
    std::vector<std::string> names;
    for (const File& f : files_) names.push_back(f.name);
    names.push_back("missing");
    names.push_back("a3");  // a record given twice is taken once
    // The orders change which file of a series comes first. Backwards, series b begins with b5,
    // which has no pixels; in the mixed list, series c begins with the 12-bit c2 and series b with
    // the 16-bit b3.
    const std::vector<std::vector<std::string>> orders = {
        names,
        {names.rbegin(), names.rend()},
        {"c2", "b3", "a5", "missing", "c1", "b1", "a1", "a2", "b5", "b4", "c3", "b2", "a9", "a7", "a8", "a6"},
    };
    for (const auto& order : orders) {
        std::string single, many;
        std::vector<std::string> singleTexts, manyTexts;
        for (int threads : {1, 8}) {
            // New hosts for each pass, so texts and thread ids start empty. They are declared
            // before the study and therefore outlive it.
            WatchingHosts hosts;
            SetImageHost(&hosts);
            SetSeriesHost(&hosts);
            SetSeriesDecodeThreads(threads);
            Study study;
            Array<DICOMRecord> list(1);
            for (const std::string& name : order) list.Add(Record(name));
            // The number taken goes into the compared text, and Describe() adds how many records
            // stay in the list.
            const int taken = study.AddRecords(list);
            (threads == 1 ? single : many) = "taken " + std::to_string(taken) + "\n" + Describe(study, list);
            (threads == 1 ? singleTexts : manyTexts) = hosts.texts;
            // Equality also demands that the hosts were called at least once; an empty set would
            // fail.
            EXPECT_EQ(hosts.threads, std::set<std::thread::id>{std::this_thread::get_id()});
            SetImageHost(nullptr);
            SetSeriesHost(nullptr);
        }
        EXPECT_EQ(many, single) << "from " << order.front();
        EXPECT_EQ(manyTexts, singleTexts);
        // Two equally empty results would pass the comparison above, so the three series are
        // checked too. The blank after the 3 keeps "series 30" from matching.
        EXPECT_NE(single.find("series 3 "), std::string::npos) << single;
    }
}

TEST_F(StudyLoading, MemoryPressureStopsTheReadAheadAndUnloadsForTheSeries) {
    std::string single;
    // One thread has to come first, because its description is what the pass with 8 is compared
    // with.
    for (int threads : {1, 8}) {
        WatchingHosts hosts;
        hosts.lowAfter = 6;
        SetImageHost(&hosts);
        SetSeriesHost(&hosts);
        SetSeriesDecodeThreads(threads);
        Study study;
        Array<DICOMRecord> list(1);
        for (int i = 1; i <= 24; ++i) list.Add(Record("a" + std::to_string(i)));
        // Low memory may stop the reading ahead but must not cost an image: all 24 records are
        // still taken.
        EXPECT_EQ(study.AddRecords(list), 24);
        const std::string described = Describe(study, list);
        if (threads == 1) {
            single = described;
        } else {
            EXPECT_EQ(described, single);
        }
        // An ASSERT, because front() on an empty vector below would be undefined.
        ASSERT_FALSE(hosts.unloadedFor.empty());
        // The read-ahead keeps the series it reads for.
        if (threads > 1) {
            // All records belong to series a, so the first series of the study is the one being
            // read for.
            EXPECT_EQ(hosts.unloadedFor.front(), study.At(0));
        }
        EXPECT_EQ(hosts.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        SetImageHost(nullptr);
        SetSeriesHost(nullptr);
    }
}

// Works on the decoder directly. Each round ends with the decoder destroyed while results may
// still be untaken, and the cut moves on by one ticket per round.
TEST_F(StudyLoading, ReadAheadGivenUpIsNeitherWaitedForNorKept) {
    for (int round = 0; round < 3; ++round) {
        SeriesFileDecoder decoder(8, nullptr);
        std::vector<int> tickets;
        for (int i = 1; i <= 24; ++i) tickets.push_back(decoder.Submit(Path("a" + std::to_string(i)).string(), -1));
        EXPECT_EQ(decoder.Submitted(), 24);
        std::unique_ptr<SeriesFileDecoder::Result> first = decoder.Take(tickets[0]);
        // Take() may give null here, so the result is checked only when there is one.
        if (first) {
            EXPECT_EQ(first->stage, SeriesFileDecoder::Result::kRead);
            ASSERT_TRUE(first->series);
            EXPECT_EQ(first->series->Count(), 1u);
        }
        // Index 2 lies before this cut and index 23 after the next one at 5, 6 or 7, so both must
        // answer null whether or not a worker had finished them.
        decoder.DropBefore(tickets[5]);
        EXPECT_EQ(decoder.Take(tickets[2]), nullptr);
        decoder.DropAfter(tickets[5 + round]);
        EXPECT_EQ(decoder.Take(tickets[23]), nullptr);
        EXPECT_EQ(decoder.Take(99), nullptr);
        // A ticket taken once is not given again.
        EXPECT_EQ(decoder.Take(tickets[0]), nullptr);
    }
    // What a worker reads of a file without pixels or of no file at all.
    EXPECT_EQ(DecodeSeriesFile(Path("b5").string(), -1, nullptr)->stage, SeriesFileDecoder::Result::kNoPixelData);
    // Called directly, a failed read still gives a result object with its stage, unlike Take(),
    // which answers null for a dropped ticket.
    EXPECT_EQ(DecodeSeriesFile(Path("missing").string(), -1, nullptr)->stage, SeriesFileDecoder::Result::kNoFile);
}

// The instance UID tested first answers as the whole key comparison does,
// for plain UIDs and for wildcards, lists, blanks and case.
TEST(SeriesRecords, TheInstanceTestFirstAnswersAsTheKeyComparison) {
    const char* shown[] = {"1.2.3.4", " 1.2.3.5 ", "1.2.3.AB", "", "1.2.3.40"};
    Series series;
    for (const char* sop : shown) {
        DICOMRecord& record = series.AddNew()->element.record;
        // Patient, study and series are the same throughout, so the instance UID alone decides the
        // outcome.
        record.SetField(rec::PatID, "P");
        record.SetField(rec::StInstUID, "1.2");
        record.SetField(rec::SerInstUID, "1.2.3");
        record.SetField(rec::ImgSOPInstUID, sop);
    }
    // The double backslash is one character in the string and separates two UIDs of a list; there
    // only the second is in the series.
    const char* asked[] = {"1.2.3.4", "1.2.3.5", "1.2.3.ab", "1.2.3.4?", "1.2.3.*", "*", "", "  ", "1.2.3.9\\1.2.3.40",
                           "1.2.3.9", "1.2.3.44", "1.2.3.4 "};
    for (const char* sop : asked) {
        DICOMRecord record = series.First()->element.record;
        record.SetField(rec::ImgSOPInstUID, sop);
        // The expected answer isn't written down but worked out by comparing keys with the images
        // in turn, so the test holds the quick check to CompareKeys() whatever its matching rules
        // are.
        bool any = false;
        for (Array<Image>::Node* n = series.First(); n; n = n->next)
            any = any || n->element.record.CompareKeys(record, kLevelImage) == 0;
        EXPECT_EQ(series.HasImageRecord(record), any) << "[" << sop << "]";
    }
}

}  // namespace
}  // namespace ws
