#pragma once
// A USB kit whose devices are emulated readers. It keeps the real kit's
// contract (attach during Init for devices already present, later attach and
// detach on the kit's own thread, a detach callback that may block) and lets
// tests plug and unplug readers, make transfers fail and count every call.

#include "emulated_reader/EmulatedReader.h"
#include "platform/usb/UsbKit.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace emulated_reader {

// USB identifiers the reader reports by default: the first entry of the
// device server's match table, the one its default device family selects.
inline constexpr std::uint16_t kReaderVendorId = 0x0DE6;
inline constexpr std::uint16_t kReaderSecondVendorId = 0x0C93;
inline constexpr std::uint16_t kReaderProductId = 0x1771;

struct ControlWrite {
    platform::usb::SetupPacket setup;
    std::vector<std::uint8_t> data;
};

class EmulatedKit final : public platform::usb::IUsbKit {
public:
    EmulatedKit();
    ~EmulatedKit() override;
    EmulatedKit(const EmulatedKit&) = delete;
    EmulatedKit& operator=(const EmulatedKit&) = delete;

    // --- devices ---
    void Plug(std::shared_ptr<EmulatedReader> reader, std::uint16_t vendorId = kReaderVendorId,
              std::uint16_t productId = kReaderProductId);
    // The real kit gives no order between the owner's detach callback and
    // the first transfer that fails on the missing device; tests choose one.
    enum class UnplugOrder {
        // The device answers until the owner's detach callback is entered.
        DetachFirst,
        // Transfers fail at once; the detach notice follows on the kit's
        // thread, unless the owner ends its session first (then it never comes).
        TransfersFailFirst,
    };
    // The owner's detach callback runs on the kit's thread and may block there.
    void Unplug(const std::shared_ptr<EmulatedReader>& reader, UnplugOrder order = UnplugOrder::DetachFirst);
    // Waits until no callback is queued or running; false after `limit`.
    bool WaitCallbacksIdle(std::chrono::milliseconds limit);

    // --- scripting: the next `count` calls fail with `status`, reaching no reader ---
    void FailTransfers(std::uint8_t pipe, int count, platform::usb::KitStatus status);
    void FailResets(std::uint8_t pipe, int count, platform::usb::KitStatus status);
    // Default-pipe requests: after `after` more requests pass, the next
    // `count` fail (a firmware load that breaks off in the middle).
    void FailControl(int count, platform::usb::KitStatus status, int after = 0);

    // --- observation ---
    int InitCalls() const;
    int UninitCalls() const;
    int OpenSessions() const;
    int Transfers(std::uint8_t pipe) const;
    std::size_t LastTransferSize(std::uint8_t pipe) const;
    int Resets(std::uint8_t pipe) const;
    std::vector<std::uint8_t> ResetOrder() const;
    std::vector<ControlWrite> ControlWrites() const;
    // Forgets the recorded control writes (a long-lived kit, such as a
    // fuzzer's, would otherwise keep every write it ever saw).
    void ClearControlWrites();
    int AttachRefusals() const;
    bool DetachRunning() const;
    int DetachesReturned() const;

    // --- IUsbKit ---
    platform::usb::KitStatus Init(platform::usb::DriverHandle* driver,
                                  std::span<const platform::usb::MatchEntry> matches,
                                  const platform::usb::EventTable& events, std::uint32_t options) override;
    void Uninit(platform::usb::DriverHandle driver) override;
    platform::usb::KitStatus GetDeviceInfo(platform::usb::DeviceHandle device,
                                           platform::usb::DeviceInfo** info) override;
    void PutDeviceInfo(platform::usb::DeviceInfo* info) override;
    platform::usb::KitStatus TransferBulk(platform::usb::DeviceHandle device, std::uint8_t pipe,
                                          platform::usb::Direction direction, std::uint8_t* buffer,
                                          std::size_t size, std::size_t* transferred,
                                          std::uint32_t timeoutMs) override;
    platform::usb::KitStatus TransferDefaultPipe(platform::usb::DeviceHandle device,
                                                 platform::usb::Direction direction,
                                                 const platform::usb::SetupPacket& setup, std::uint8_t* buffer,
                                                 std::size_t size, std::size_t* transferred,
                                                 std::uint32_t timeoutMs) override;
    platform::usb::KitStatus ResetPipe(platform::usb::DeviceHandle device, std::uint8_t pipe) override;

private:
    struct Session {
        std::vector<platform::usb::MatchEntry> matches;
        platform::usb::EventTable events;
    };
    struct Device {
        std::shared_ptr<EmulatedReader> reader;
        platform::usb::DeviceInfo info;
        Session* owner = nullptr;
        bool plugged = true;
        bool detachPending = false;  // unplugged, still answering until the detach starts
    };
    struct Failure {
        int count = 0;
        platform::usb::KitStatus status = 0;
        int after = 0;  // requests that still pass before the failures start
    };

    static bool Matches(const Session& session, const Device& device);
    void Offer(Session* session, Device* device);  // runs without the kit lock
    void Post(Session* session, std::function<void()> job);
    void CallbackLoop();
    Device* Find(platform::usb::DeviceHandle handle);  // kit lock held
    bool TakeFailure(std::map<std::uint8_t, Failure>& failures, std::uint8_t key,
                     platform::usb::KitStatus& status);  // kit lock held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::deque<std::pair<Session*, std::function<void()>>> jobs_;
    Session* runningSession_ = nullptr;
    bool stop_ = false;
    std::map<std::uint8_t, Failure> transferFailures_;
    std::map<std::uint8_t, Failure> resetFailures_;
    Failure controlFailure_;
    int initCalls_ = 0;
    int uninitCalls_ = 0;
    std::map<std::uint8_t, int> transfers_;
    std::map<std::uint8_t, std::size_t> lastSizes_;
    std::vector<std::uint8_t> resets_;
    std::vector<ControlWrite> controlWrites_;
    int attachRefusals_ = 0;
    bool detachRunning_ = false;
    int detachesReturned_ = 0;
    std::thread callbackThread_;
};

}  // namespace emulated_reader
