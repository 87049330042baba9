#pragma once
// What the association client uses of the application around it: the DICOM
// settings, the database's archived mark, the storage status list, a log
// window, and the message it posts to its owner window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QEvent>

namespace logger {
class CLogger;
}
namespace dicomutil {
class IUidSource;
}

namespace dicomnet {

class CLTDicomNet;
class CCommitmentReceiver;

struct StorageNode {
    std::string aeTitle;
    std::string hostName;
    std::string address;  // dotted IPv4, resolved from the host name
    unsigned port = 0;
    bool autoSend = false;
    bool storageCommitment = false;
};

// The program's DICOM settings as the jobs read them.
class IDicomNetSettings {
public:
    virtual ~IDicomNetSettings() = default;
    virtual std::string LocalAE() const = 0;
    // Where peers open their associations back to us (storage commitment
    // reports); "" for every interface.
    virtual unsigned LocalPort() const = 0;
    virtual std::string ListenAddress() const { return {}; }
    // "Connection Timeout": seconds a job may wait for the network.
    virtual unsigned ConnectionTimeout() const = 0;
    virtual bool UsePresentationFile() const = 0;
    // The flag of the first storage node with that AE title; false for none.
    virtual bool SupportsStorageCommitment(const std::string& aeTitle) const = 0;
    virtual std::vector<StorageNode> StorageNodes() const = 0;
    virtual std::filesystem::path SpoolerFolder() const = 0;
    // The organisation UID root: implementation class UID, transaction UIDs.
    virtual std::string UidRoot() const = 0;
};

// The database's archived mark of an image row.
class IImageArchive {
public:
    virtual ~IImageArchive() = default;
    virtual void SetImageArchived(const std::string& sopInstanceUid, const std::string& aeTitle) = 0;
};

// What the storage status list is told (SOP class, SOP instance, node).
struct StorageStatusRecord {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string destinationAE;
};

// Storage status codes.
enum StorageStatusCode : int {
    kStatusConnectFailed = 1,
    kStatusRejected = 2,
    kStatusSending = 3,
    kStatusStored = 5,
    kStatusFailed = 6,
    kStatusJobEnded = 7,
};

// The storage status list (the status dialog implements it); reached by the
// jobs whose owner window is one.
class IStorageStatus {
public:
    virtual ~IStorageStatus() = default;
    virtual void UpdateStatus(int code, const StorageStatusRecord& record) = 0;
    // The job's association has ended: the list may queue retries on the
    // job (ClearImages, AddImage, SendConnect) from within this call.
    virtual void JobEnded(CLTDicomNet& job) = 0;
};

// A log window of a settings page: the job's lines are shown there too.
class IDicomLogView {
public:
    virtual ~IDicomLogView() = default;
    virtual void AppendLog(const std::string& line) = 0;
};

// The message a job posts to its owner window (the kit's WM_USER + 256).
class DicomNetMessage final : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x500);
    DicomNetMessage(int code, std::intptr_t value) : QEvent(kType), code_(code), value_(value) {}
    int Code() const { return code_; }
    std::intptr_t Value() const { return value_; }

private:
    int code_;
    std::intptr_t value_;
};

// Message codes.
enum DicomNetCode : int {
    kMessageReleased = 0,
    kMessageConnectFailed = 1,
    kMessageRejected = 2,
    kMessageStoreFailed = 6,
    kMessageTimeout = 8,
    kMessageNoProcedureStep = 9,
};

// Everything a job works with; pointers may be null where noted.
struct DicomNetContext {
    const IDicomNetSettings* settings = nullptr;  // required: a job without them connects nowhere
    IImageArchive* archive = nullptr;             // null: no database mark
    const logger::CLogger* log = nullptr;         // null: no application log
    CCommitmentReceiver* receiver = nullptr;      // null: reports only on the job's own association
    dicomutil::IUidSource* uids = nullptr;        // null: UIDs from the settings' root
    // Called on the job's thread at each step a job takes (it connects, the
    // peer answers), so that the program counts a long send as activity and
    // not as the operator's idle time; may be empty.
    std::function<void()> activity{};
};

}  // namespace dicomnet
