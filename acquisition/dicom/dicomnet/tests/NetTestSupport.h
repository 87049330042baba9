#pragma once
// What the storage tests stand in for: the settings, the database mark, the
// storage status list (with the retries it queues) and a log window, all
// writing into one ordered list of events; and a study whose files lie on
// disk as the application leaves them.

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/DicomNetServices.h"
#include "fixtures/ScannedStudy.h"
#include "testing/TempFolder.h"

namespace nettest {

using Events = std::vector<std::string>;

inline bool Has(const Events& events, const std::string& text) {
    return std::find(events.begin(), events.end(), text) != events.end();
}
inline std::ptrdiff_t IndexOf(const Events& events, const std::string& prefix) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
    return -1;
}
inline int Count(const Events& events, const std::string& prefix) {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

struct TestSettings final : dicomnet::IDicomNetSettings {
    std::string localAE = "TESSARO";
    unsigned localPort = 0;
    unsigned timeout = 10;
    bool presentationFiles = true;
    std::vector<dicomnet::StorageNode> nodes;
    std::filesystem::path spooler;

    std::string listenAddress = "127.0.0.1";
    std::string LocalAE() const override { return localAE; }
    unsigned LocalPort() const override { return localPort; }
    std::string ListenAddress() const override { return listenAddress; }
    unsigned ConnectionTimeout() const override { return timeout; }
    bool UsePresentationFile() const override { return presentationFiles; }
    bool SupportsStorageCommitment(const std::string& ae) const override {
        for (const auto& node : nodes)
            if (node.aeTitle == ae) return node.storageCommitment;
        return false;
    }
    std::vector<dicomnet::StorageNode> StorageNodes() const override { return nodes; }
    std::filesystem::path SpoolerFolder() const override { return spooler; }
    std::string UidRoot() const override { return "1.2.826.0.1.3680043.10.543"; }
};

struct RecordingArchive final : dicomnet::IImageArchive {
    explicit RecordingArchive(Events& events) : events_(events) {}
    void SetImageArchived(const std::string& uid, const std::string& ae) override {
        events_.push_back("archived " + uid + " on " + ae);
    }
    Events& events_;
};

struct RecordingLogView final : dicomnet::IDicomLogView {
    explicit RecordingLogView(Events& events) : events_(events) {}
    void AppendLog(const std::string& line) override { events_.push_back("log " + line); }
    Events& events_;
};

// The owner window of a job: records the posted messages and the storage
// reports and, like the storage status list, queues the images whose last
// report was a failure again when the job's association has ended (at most
// `retries` times each).
class RecordingOwner final : public QObject, public dicomnet::IStorageStatus {
public:
    RecordingOwner(Events& events, int retries = 0) : events_(events), retries_(retries) {}
    std::vector<int> messages;
    int jobsEnded = 0;
    std::map<std::string, dicomfiles::IDicomImage*> images;  // by SOP instance UID, for retries
    dicomnet::StorageNode node;

    void UpdateStatus(int code, const dicomnet::StorageStatusRecord& r) override {
        const bool state = r.sopClassUid == dicomnet::sop::PresentationState;
        events_.push_back("status " + std::to_string(code) + (state ? " PR " : " ") + r.sopInstanceUid);
        if (!state) last_[dicomfiles::BaseSopInstanceUid(r.sopInstanceUid)] = code;
    }
    void JobEnded(dicomnet::CLTDicomNet& job) override {
        ++jobsEnded;
        events_.push_back("ended");
        job.ClearImages();
        for (auto& [uid, code] : last_) {
            if (code == dicomnet::kStatusStored || code == dicomnet::kStatusSending) continue;
            if (retried_[uid] >= retries_ || images.count(uid) == 0) continue;
            ++retried_[uid];
            events_.push_back("retry " + uid);
            job.AddImage(images[uid], node.storageCommitment);
        }
        if (job.ImagesToSend() > 0) job.SendConnect("", 0, node.address, node.port);
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == dicomnet::DicomNetMessage::kType) {
            const int code = static_cast<dicomnet::DicomNetMessage*>(event)->Code();
            messages.push_back(code);
            events_.push_back("message " + std::to_string(code));
        }
    }

private:
    Events& events_;
    int retries_;
    std::map<std::string, int> last_;
    std::map<std::string, int> retried_;
};

// A study of `count` scans written as the application writes them: the CR
// files in the storage folder, a presentation state beside each, and the
// derived copies in the spooler folder.
struct StudyOnDisk {
    testing_support::TempFolder folder{"netjob"};
    ScannedStudy fixture;
    std::vector<dicomfiles::IDicomImage*> images;
    std::vector<std::string> stateUids;

    // `firstUid`: the first scan's SOP instance UID instead of the usual one.
    explicit StudyOnDisk(int count, const std::string& firstUid = {}) {
        dicomfiles::DicomFileSettings files;
        files.uidRoot = "1.2.826.0.1.3680043.10.543";
        files.imageStoragePath = folder / "images";
        files.spoolerFolder = folder / "spooler";
        std::filesystem::create_directories(files.imageStoragePath);
        std::filesystem::create_directories(files.spoolerFolder);
        dicomfiles::CLeadToolsUtil util(files, {});
        for (int n = 1; n <= count; ++n) {
            auto spec = ScannedStudy::Spec(n);
            if (n == 1 && !firstUid.empty()) spec.sopInstanceUid = firstUid;
            spec.rows = 64;
            spec.columns = 48;
            dicomfiles::ImageRecord& image = fixture.AddScan(spec);
            util.SaveImageAsDicom(image, false);
            image.filePath = (files.imageStoragePath / image.fileName).string();
            util.SaveDerivedImage(image, image.GetDerivedSOPInstanceUID(), false);
            WritePresentationState(image, n);
            images.push_back(&image);
        }
    }
    std::filesystem::path Spooler() const { return folder / "spooler"; }

private:
    void WritePresentationState(const dicomfiles::ImageRecord& image, int n) {
        using dicomkit::Tag;
        dicomkit::LDicomDS ds;
        auto put = [&](std::uint32_t tag, std::uint16_t vr, const std::string& value) {
            ds.SetStringValue(ds.InsertElement(nullptr, tag, vr), value);
        };
        const std::string uid = "1.2.826.0.1.3680043.10.543.9." + std::to_string(n);
        put(Tag(0x0008, 0x0016), dicomkit::vr::UI, dicomnet::sop::PresentationState);
        put(Tag(0x0008, 0x0018), dicomkit::vr::UI, uid);
        put(Tag(0x0008, 0x0060), dicomkit::vr::CS, "PR");
        put(Tag(0x0010, 0x0010), dicomkit::vr::PN, "Hansen^Rex");
        put(Tag(0x0010, 0x0020), dicomkit::vr::LO, "VET-0042");
        put(Tag(0x0020, 0x000D), dicomkit::vr::UI, fixture.study.studyInstanceUid);
        put(Tag(0x0020, 0x000E), dicomkit::vr::UI, "1.2.826.0.1.3680043.10.543.8." + std::to_string(n));
        const std::string path = image.filePath.substr(0, image.filePath.size() - 4) + ".pre";
        ds.SaveDS(path);
        stateUids.push_back(uid);
    }
};

}  // namespace nettest
