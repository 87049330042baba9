// The USB kit over libusb-1.0. Each Init gets its own libusb context, a
// thread that pumps libusb's events (hot-plug notices arrive there) and a
// callback thread that opens arriving devices and calls the client's attach
// and detach callbacks, so that a client blocking in its detach callback
// never stalls libusb's event handling.

#include "platform/usb/UsbKit.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform::usb {
namespace {

// The reader's command and data endpoints all live on interface 0.
constexpr int kInterface = 0;
// How long one round of libusb event handling may block before the event
// thread looks at its stop flag again.
constexpr int kEventPollMs = 100;

// Reads libusb's errors from the point of view of a transfer, where "not found" and "invalid
// parameter" point to a bad endpoint. Whatever has no case of its own, such as an I/O or access
// error, becomes kStatusInternalError.
KitStatus FromLibUsb(int error) {
    switch (error) {
    case LIBUSB_SUCCESS: return kStatusSuccess;
    case LIBUSB_ERROR_TIMEOUT: return kStatusTimeout;
    case LIBUSB_ERROR_NO_DEVICE: return kStatusDeviceNotFound;
    case LIBUSB_ERROR_PIPE: return kStatusStall;
    case LIBUSB_ERROR_NO_MEM: return kStatusNoResources;
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_INVALID_PARAM: return kStatusInvalidPipe;
    default: return kStatusInternalError;
    }
}

// The client's DeviceHandle is a pointer to this struct. A null handle member marks a device that
// has been retired: its entry still exists, but transfers on it are refused.
struct LibUsbDevice {
    libusb_device* device = nullptr;
    libusb_device_handle* handle = nullptr;
    DeviceInfo info;
};

// One hot-plug event on its way from the event thread to the callback thread. Whoever takes it off
// the queue must drop the reference, or the device leaks.
struct Notice {
    bool arrived = false;
    libusb_device* device = nullptr;  // holds one reference
};

// Everything belonging to one Init call. The session uses the libusb context but does not own it:
// the kit must destroy the session first and call libusb_exit afterwards.
class LibUsbSession {
public:
    LibUsbSession(libusb_context* context, std::span<const MatchEntry> matches, const EventTable& events)
        : context_(context), matches_(matches.begin(), matches.end()), events_(events) {}
    ~LibUsbSession() { Stop(); }

    KitStatus Start();
    void Stop();

private:
    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device,
                                     libusb_hotplug_event event, void* user);
    bool Matches(libusb_device* device, DeviceInfo& info) const;
    void Offer(libusb_device* device);
    void Retire(libusb_device* device);
    void ReleaseDevice(LibUsbDevice& device);
    void EventLoop();
    void CallbackLoop();

    libusb_context* context_;
    std::vector<MatchEntry> matches_;
    EventTable events_;
    std::vector<libusb_hotplug_callback_handle> hotplugs_;
    // Owned by the callback thread once it runs; by Start and Stop otherwise.
    std::vector<std::unique_ptr<LibUsbDevice>> devices_;
    // Guards notices_ and stopCallbacks_ only; devices_ relies on having one owning thread at a
    // time.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Notice> notices_;
    bool stopCallbacks_ = false;
    std::atomic<bool> stopEvents_{false};
    std::thread eventThread_;
    std::thread callbackThread_;
    bool stopped_ = false;
};

// Registers for hot-plug before listing the devices, so that one plugged in between the two steps
// is not missed. A device seen both ways is sorted out in Offer. Without hot-plug support only the
// devices present now are ever offered.
KitStatus LibUsbSession::Start() {
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        for (const MatchEntry& m : matches_) {
            libusb_hotplug_callback_handle handle = 0;
            // The filter covers only vendor and product, with 0 turned into libusb's wildcard; the
            // class fields are compared later in Matches. As no enumeration is requested, devices
            // already present come from the list below.
            const int rc = libusb_hotplug_register_callback(
                context_,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                  LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_NO_FLAGS, m.vendorId ? m.vendorId : LIBUSB_HOTPLUG_MATCH_ANY,
                m.productId ? m.productId : LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                &LibUsbSession::OnHotplug, this, &handle);
            // Registrations made so far are undone by Stop, which the destructor runs when Init
            // drops the session.
            if (rc != LIBUSB_SUCCESS) return FromLibUsb(rc);
            hotplugs_.push_back(handle);
        }
    }
    // Devices already present are offered now, on the caller's thread.
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) return FromLibUsb(static_cast<int>(count));
    for (ssize_t i = 0; i < count; ++i) Offer(list[i]);
    // The 1 drops the list's reference on each device. Accepted ones survive because Offer took a
    // reference of its own.
    libusb_free_device_list(list, 1);

    // Started only after the offers above, as from here on devices_ belongs to the callback
    // thread.
    callbackThread_ = std::thread(&LibUsbSession::CallbackLoop, this);
    eventThread_ = std::thread(&LibUsbSession::EventLoop, this);
    return kStatusSuccess;
}

// The order matters: the callback thread is joined first, which waits for a running attach or
// detach, and then the event thread. Called from a callback, it would make the thread join itself.
// A second call does nothing, so the destructor may follow an explicit Stop.
void LibUsbSession::Stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto handle : hotplugs_) libusb_hotplug_deregister_callback(context_, handle);
    {
        std::lock_guard lock(mutex_);
        stopCallbacks_ = true;
    }
    wake_.notify_all();
    if (callbackThread_.joinable()) callbackThread_.join();
    stopEvents_ = true;
    // Wakes the event thread out of its current round, so the join need not wait for the poll time
    // to run out.
    libusb_interrupt_event_handler(context_);
    if (eventThread_.joinable()) eventThread_.join();
    // Both threads have ended, so the queue and the devices can be touched without the lock.
    // Unhandled notices still hold their references, and devices still attached are released
    // without a detach call.
    for (Notice& n : notices_) libusb_unref_device(n.device);
    notices_.clear();
    for (auto& d : devices_) ReleaseDevice(*d);
    devices_.clear();
}

int LIBUSB_CALL LibUsbSession::OnHotplug(libusb_context*, libusb_device* device,
                                         libusb_hotplug_event event, void* user) {
    auto* self = static_cast<LibUsbSession*>(user);
    {
        std::lock_guard lock(self->mutex_);
        // libusb's pointer is only sure to last for this callback, so the notice takes a
        // reference. Opening the device is left to the callback thread, as libusb does not allow
        // it inside a hot-plug callback.
        self->notices_.push_back({event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(device)});
    }
    self->wake_.notify_all();
    return 0;  // keep the registration
}

// Fills info even when no entry matches. An entry with only a vendor id matches every product of
// that vendor; an empty table matches nothing.
bool LibUsbSession::Matches(libusb_device* device, DeviceInfo& info) const {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS) return false;
    info.descriptor = {d.idVendor, d.idProduct, d.bcdDevice};
    return std::any_of(matches_.begin(), matches_.end(), [&](const MatchEntry& m) {
        return (!m.vendorId || m.vendorId == d.idVendor) && (!m.productId || m.productId == d.idProduct) &&
               (!m.deviceClass || m.deviceClass == d.bDeviceClass) &&
               (!m.deviceSubClass || m.deviceSubClass == d.bDeviceSubClass) &&
               (!m.deviceProtocol || m.deviceProtocol == d.bDeviceProtocol);
    });
}

// Opens and claims the device before asking the client, so the attach callback can already run
// transfers on the handle it is given.
void LibUsbSession::Offer(libusb_device* device) {
    // Overlapping match entries can report one arrival several times. Comparing addresses is sound
    // because a live entry holds a reference, which keeps its address from being reused for
    // another device.
    for (auto& d : devices_)
        if (d->device == device && d->handle) return;  // seen during enumeration already
    auto entry = std::make_unique<LibUsbDevice>();
    if (!Matches(device, entry->info)) return;
    if (libusb_open(device, &entry->handle) != LIBUSB_SUCCESS) return;
    // Must come before the claim, since it is the claim that then detaches a kernel driver from
    // the interface.
    libusb_set_auto_detach_kernel_driver(entry->handle, 1);
    // If the claim fails or the client declines, the entry is freed on return, so a declining
    // client must not keep the handle.
    if (libusb_claim_interface(entry->handle, kInterface) != LIBUSB_SUCCESS ||
        !events_.attach || !events_.attach(entry.get(), entry->info, events_.userData)) {
        libusb_close(entry->handle);
        return;
    }
    entry->device = libusb_ref_device(device);
    devices_.push_back(std::move(entry));
}

void LibUsbSession::Retire(libusb_device* device) {
    for (auto& d : devices_) {
        // Skips entries retired earlier, and devices that were never accepted have no entry, so
        // neither leads to a detach call.
        if (d->device != device || !d->handle) continue;
        if (events_.detach) events_.detach(d.get(), events_.userData);
        // The client has closed its use of the handle; the entry itself stays
        // until Stop so that a stale handle never points at freed memory.
        ReleaseDevice(*d);
    }
}

// Clears each pointer as it lets go, so Stop can run it again over entries that Retire has already
// released.
void LibUsbSession::ReleaseDevice(LibUsbDevice& d) {
    if (d.handle) {
        libusb_release_interface(d.handle, kInterface);
        libusb_close(d.handle);
        d.handle = nullptr;
    }
    if (d.device) {
        libusb_unref_device(d.device);
        d.device = nullptr;
    }
}

void LibUsbSession::EventLoop() {
    while (!stopEvents_) {
        // 100 ms becomes 100,000 microseconds, which stays below the full second that tv_usec may
        // not reach.
        timeval tv{0, kEventPollMs * 1000};
        libusb_handle_events_timeout_completed(context_, &tv, nullptr);
    }
}

void LibUsbSession::CallbackLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopCallbacks_ || !notices_.empty(); });
        // Stopping wins over waiting notices; Stop drops those that are left.
        if (stopCallbacks_) return;
        Notice n = notices_.front();
        notices_.pop_front();
        // The client's callback may block for long, and OnHotplug needs this lock to queue further
        // notices meanwhile.
        lock.unlock();
        if (n.arrived) Offer(n.device);
        else Retire(n.device);
        libusb_unref_device(n.device);
        lock.lock();
    }
}

class LibUsbKit final : public IUsbKit {
public:
    // Uninit removes the session it is given, so the loop ends once all are gone.
    ~LibUsbKit() override {
        while (!sessions_.empty()) Uninit(*sessions_.begin());
    }

    KitStatus Init(DriverHandle* driver, std::span<const MatchEntry> matches, const EventTable& events,
                   std::uint32_t) override {
        if (!driver) return kStatusInvalidHandle;
        *driver = nullptr;
        libusb_context* context = nullptr;
        const int rc = libusb_init(&context);
        if (rc != LIBUSB_SUCCESS) return FromLibUsb(rc);
        auto session = std::make_unique<LibUsbSession>(context, matches, events);
        // Attach callbacks can run in here, before *driver is filled in, so a client must not
        // count on its driver handle during them.
        if (const KitStatus status = session->Start(); status != kStatusSuccess) {
            session.reset();
            libusb_exit(context);
            return status;
        }
        std::lock_guard lock(mutex_);
        sessions_.insert(session.get());
        contexts_.emplace_back(session.get(), context);
        *driver = session.release();
        return kStatusSuccess;
    }

    void Uninit(DriverHandle driver) override {
        auto* session = static_cast<LibUsbSession*>(driver);
        libusb_context* context = nullptr;
        {
            std::lock_guard lock(mutex_);
            // An unknown or already released handle is only compared, never dereferenced, so a
            // repeated Uninit returns quietly.
            if (!sessions_.erase(session)) return;
            auto it = std::find_if(contexts_.begin(), contexts_.end(),
                                   [&](const auto& p) { return p.first == session; });
            context = it->second;
            contexts_.erase(it);
        }
        // Done outside the lock because it waits for a running callback, which would hold up every
        // other Init and Uninit. The context must outlive the session, hence the exit last.
        delete session;
        libusb_exit(context);
    }

    // Hands out a copy that the caller gives back through PutDeviceInfo. It also works on a
    // detached device, whose entry stays until Uninit.
    KitStatus GetDeviceInfo(DeviceHandle device, DeviceInfo** info) override {
        auto* d = static_cast<LibUsbDevice*>(device);
        if (!d || !info) return kStatusInvalidHandle;
        *info = new (std::nothrow) DeviceInfo(d->info);
        return *info ? kStatusSuccess : kStatusNoResources;
    }

    void PutDeviceInfo(DeviceInfo* info) override { delete info; }

    KitStatus TransferBulk(DeviceHandle device, std::uint8_t pipe, Direction direction, std::uint8_t* buffer,
                           std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
        if (transferred) *transferred = 0;
        auto* d = static_cast<LibUsbDevice*>(device);
        if (!d || !d->handle) return kStatusInvalidHandle;
        // The top bit of the endpoint address is its direction: 0x81 goes with In, 0x02 with Out.
        if (((pipe & LIBUSB_ENDPOINT_IN) != 0) != (direction == Direction::In)) return kStatusInvalidPipe;
        int actual = 0;
        const int rc = libusb_bulk_transfer(d->handle, pipe, buffer, static_cast<int>(size), &actual, timeoutMs);
        // Set before looking at rc, so a time-out still reports the bytes that did arrive.
        if (transferred) *transferred = static_cast<std::size_t>(actual);
        return FromLibUsb(rc);
    }

    KitStatus TransferDefaultPipe(DeviceHandle device, Direction, const SetupPacket& setup, std::uint8_t* buffer,
                                  std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
        if (transferred) *transferred = 0;
        auto* d = static_cast<LibUsbDevice*>(device);
        if (!d || !d->handle) return kStatusInvalidHandle;
        // Limits the request to the caller's buffer: with wLength 64 and a size of 18, only 18
        // bytes are asked for. The result never exceeds wLength, so the cast loses nothing. The
        // direction comes from bmRequestType, which is why the parameter is unused.
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(setup.wLength, size));
        const int rc = libusb_control_transfer(d->handle, setup.bmRequestType, setup.bRequest, setup.wValue,
                                               setup.wIndex, buffer, length, timeoutMs);
        // A negative return is an error code; zero or more is the number of bytes moved.
        if (rc < 0) return FromLibUsb(rc);
        if (transferred) *transferred = static_cast<std::size_t>(rc);
        return kStatusSuccess;
    }

    KitStatus ResetPipe(DeviceHandle device, std::uint8_t pipe) override {
        auto* d = static_cast<LibUsbDevice*>(device);
        if (!d || !d->handle) return kStatusInvalidHandle;
        return FromLibUsb(libusb_clear_halt(d->handle, pipe));
    }

private:
    std::mutex mutex_;
    std::set<LibUsbSession*> sessions_;
    std::vector<std::pair<LibUsbSession*, libusb_context*>> contexts_;
};

}  // namespace

std::unique_ptr<IUsbKit> CreateLibUsbKit() { return std::make_unique<LibUsbKit>(); }

}  // namespace platform::usb
