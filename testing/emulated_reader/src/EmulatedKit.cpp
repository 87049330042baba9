/*
 * Emulates a USB kit in memory: sessions opened by Init are matched against plugged devices, and
 * transfers are handed to the reader behind a device. Attach and detach notices go through one job
 * queue to a single callback thread, except that Init makes its own attach calls on the caller's
 * thread. One mutex guards the shared state and is released before a client callback or a reader
 * is called. Device and driver handles are the addresses of the kit's own records; device records
 * stay in the list after an unplug, so an old device handle is still recognised.
 */
#include "emulated_reader/EmulatedKit.h"

#include <algorithm>

namespace emulated_reader {

using namespace platform::usb;

// The thread member is declared last in the class, so the mutex, queue and flags it uses exist
// before it starts.
EmulatedKit::EmulatedKit() : callbackThread_(&EmulatedKit::CallbackLoop, this) {}

EmulatedKit::~EmulatedKit() {
    {
        // The flag is set under the lock so the callback thread cannot miss it between its test
        // and its wait. Jobs still queued are dropped, but the join waits for a callback that is
        // already running.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    callbackThread_.join();
}

bool EmulatedKit::Matches(const Session& session, const Device& device) {
    const auto& d = device.info.descriptor;
    return std::any_of(session.matches.begin(), session.matches.end(), [&](const MatchEntry& m) {
        // An unset vendor or product field matches any value: an entry with vendor 0x0DE6 and no
        // product takes every product of that vendor. An empty match list takes no device.
        return (!m.vendorId || m.vendorId == d.idVendor) && (!m.productId || m.productId == d.idProduct);
    });
}

void EmulatedKit::Plug(std::shared_ptr<EmulatedReader> reader, std::uint16_t vendorId, std::uint16_t productId) {
    std::lock_guard lock(mutex_);
    auto device = std::make_unique<Device>();
    device->reader = std::move(reader);
    device->info.descriptor = {vendorId, productId, 0x0100};
    Device* d = device.get();
    devices_.push_back(std::move(device));
    for (auto& s : sessions_) {
        Session* session = s.get();
        // Each matching session gets its own offer, in the order the sessions were opened. Offer
        // checks the owner again, so once one session accepts, the later offers do nothing.
        if (Matches(*session, *d)) Post(session, [this, session, d] { Offer(session, d); });
    }
}

void EmulatedKit::Unplug(const std::shared_ptr<EmulatedReader>& reader, UnplugOrder order) {
    std::lock_guard lock(mutex_);
    for (auto& device : devices_) {
        Device* d = device.get();
        // Records that are already unplugged or about to be are skipped, so a repeated Unplug
        // queues no second notice. Plugging the same reader again creates a new record.
        if (d->reader != reader || !d->plugged || d->detachPending) continue;
        Session* owner = d->owner;
        // Without an owner there is nobody to notify, so the device disappears at once whatever
        // the order.
        if (!owner || order == UnplugOrder::TransfersFailFirst) d->plugged = false;
        else d->detachPending = true;
        if (!owner) continue;
        Post(owner, [this, owner, d] {
            EventTable events;
            {
                std::lock_guard inner(mutex_);
                // With DetachFirst, transfers start to fail here, just before the callback is
                // entered.
                d->plugged = false;
                d->detachPending = false;
                if (d->owner != owner) return;
                events = owner->events;
                detachRunning_ = true;
            }
            // Called on a copy of the event table without the lock, so the callback may block or
            // call back into the kit.
            if (events.detach) events.detach(d, events.userData);
            std::lock_guard inner(mutex_);
            detachRunning_ = false;
            ++detachesReturned_;
            if (d->owner == owner) d->owner = nullptr;
        });
    }
}

// The caller holds the kit lock. The session is stored beside the job so that Uninit can find and
// drop its jobs.
void EmulatedKit::Post(Session* session, std::function<void()> job) {
    jobs_.emplace_back(session, std::move(job));
    changed_.notify_all();
}

void EmulatedKit::CallbackLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        auto [session, job] = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock hold that removes the job, so a waiter never sees a job that is
        // neither queued nor running.
        runningSession_ = session;
        lock.unlock();
        job();
        lock.lock();
        runningSession_ = nullptr;
        changed_.notify_all();
    }
}

bool EmulatedKit::WaitCallbacksIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return jobs_.empty() && !runningSession_; });
}

void EmulatedKit::Offer(Session* session, Device* device) {
    EventTable events;
    DeviceInfo info;
    {
        std::lock_guard lock(mutex_);
        const bool alive = std::any_of(sessions_.begin(), sessions_.end(),
                                       [&](const auto& s) { return s.get() == session; });
        // These early exits do not count as refusals; only an offer that gets past them can.
        if (!alive || device->owner || !device->plugged) return;
        events = session->events;
        info = device->info;
    }
    // A session without an attach callback counts as refusing the device.
    const bool accepted = events.attach && events.attach(device, info, events.userData);
    std::lock_guard lock(mutex_);
    if (accepted) device->owner = session;
    else ++attachRefusals_;
}

KitStatus EmulatedKit::Init(DriverHandle* driver, std::span<const MatchEntry> matches, const EventTable& events,
                            std::uint32_t) {
    // Matches are collected under the lock and offered after it is released, because Offer takes
    // the same non-recursive mutex. The attach callbacks therefore run before the driver handle is
    // written.
    std::vector<Device*> present;
    Session* session = nullptr;
    {
        std::lock_guard lock(mutex_);
        ++initCalls_;
        auto s = std::make_unique<Session>();
        s->matches.assign(matches.begin(), matches.end());
        s->events = events;
        session = s.get();
        // Adding the session and scanning the devices share one lock hold, so a device plugged at
        // the same time is either found by the scan or queued by Plug, not both.
        sessions_.push_back(std::move(s));
        for (auto& d : devices_)
            if (d->plugged && !d->owner && Matches(*session, *d)) present.push_back(d.get());
    }
    // Devices already present are offered before Init returns, as the real kit's enumeration does.
    for (Device* d : present) Offer(session, d);
    *driver = session;
    return kStatusSuccess;
}

// An unknown handle is ignored and not counted. Must not be called from the session's own callback
// on the kit's thread, since it waits for that callback to end.
void EmulatedKit::Uninit(DriverHandle driver) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == driver; });
    if (it == sessions_.end()) return;
    ++uninitCalls_;
    Session* session = it->get();
    // A callback of this session may still be running (a detach waking up).
    changed_.wait(lock, [&] { return runningSession_ != session; });
    for (auto& d : devices_) {
        if (d->owner != session) continue;
        d->owner = nullptr;
        // Its detach notice is dropped with the session's queued callbacks.
        if (d->detachPending) d->plugged = d->detachPending = false;
    }
    // Queued jobs hold the raw session pointer, so they must go before the session is destroyed.
    std::erase_if(jobs_, [&](const auto& job) { return job.first == session; });
    sessions_.erase(it);
}

// The handle is only compared, never dereferenced. Unplugged devices are found too, which lets
// callers tell a missing device from an invalid handle.
EmulatedKit::Device* EmulatedKit::Find(DeviceHandle handle) {
    for (auto& d : devices_)
        if (d.get() == handle) return d.get();
    return nullptr;
}

// Uses up one scripted failure: after a count of 2, two calls fail and the third passes.
bool EmulatedKit::TakeFailure(std::map<std::uint8_t, Failure>& failures, std::uint8_t key, KitStatus& status) {
    auto it = failures.find(key);
    if (it == failures.end() || it->second.count <= 0) return false;
    --it->second.count;
    status = it->second.status;
    return true;
}

KitStatus EmulatedKit::GetDeviceInfo(DeviceHandle device, DeviceInfo** info) {
    std::lock_guard lock(mutex_);
    Device* d = Find(device);
    if (!d || !info) return kStatusInvalidHandle;
    if (!d->plugged) return kStatusDeviceNotFound;
    *info = new DeviceInfo(d->info);
    return kStatusSuccess;
}

// Frees the copy that GetDeviceInfo allocated; each successful call there needs one call here.
void EmulatedKit::PutDeviceInfo(DeviceInfo* info) { delete info; }

KitStatus EmulatedKit::TransferBulk(DeviceHandle device, std::uint8_t pipe, Direction direction,
                                    std::uint8_t* buffer, std::size_t size, std::size_t* transferred,
                                    std::uint32_t) {
    *transferred = 0;
    std::shared_ptr<EmulatedReader> reader;
    {
        std::lock_guard lock(mutex_);
        Device* d = Find(device);
        if (!d) return kStatusInvalidHandle;
        // Counted before any check for failure, so failed transfers are included; the size
        // recorded is the one requested, not the one moved.
        ++transfers_[pipe];
        lastSizes_[pipe] = size;
        KitStatus status = 0;
        // A scripted failure takes precedence over a missing device.
        if (TakeFailure(transferFailures_, pipe, status)) return status;
        if (!d->plugged) return kStatusDeviceNotFound;
        // The shared pointer keeps the reader alive once the lock is released.
        reader = d->reader;
    }
    const std::span<std::uint8_t> data(buffer, size);
    if (pipe == 0x01 && direction == Direction::Out) {
        reader->ReceiveCommand(data);
        *transferred = size;
        return kStatusSuccess;
    }
    if (pipe == 0x81 && direction == Direction::In)
        return reader->TakeReply(data, transferred) ? kStatusSuccess : kStatusTimeout;
    // The timeout argument is unused: a read with nothing to deliver returns at once instead of
    // waiting.
    if (pipe == 0x82 && direction == Direction::In) return reader->ReadImage(data, transferred);
    return kStatusInvalidPipe;
}

KitStatus EmulatedKit::TransferDefaultPipe(DeviceHandle device, Direction direction, const SetupPacket& setup,
                                           std::uint8_t* buffer, std::size_t size, std::size_t* transferred,
                                           std::uint32_t) {
    *transferred = 0;
    std::shared_ptr<EmulatedReader> reader;
    {
        std::lock_guard lock(mutex_);
        Device* d = Find(device);
        if (!d) return kStatusInvalidHandle;
        // Recorded before the failure check, so requests that fail are listed as well.
        controlWrites_.push_back({setup, {buffer, buffer + size}});
        // With a count of 1 and `after` of 2, the first two requests pass, the third fails and the
        // fourth passes.
        if (controlFailure_.count > 0 && controlFailure_.after > 0) {
            --controlFailure_.after;
        } else if (controlFailure_.count > 0) {
            --controlFailure_.count;
            return controlFailure_.status;
        }
        if (!d->plugged) return kStatusDeviceNotFound;
        reader = d->reader;
    }
    if (direction != Direction::Out) return kStatusInvalidPipe;
    const KitStatus status = reader->ControlWrite(setup, {buffer, size});
    if (status == kStatusSuccess) *transferred = size;
    return status;
}

KitStatus EmulatedKit::ResetPipe(DeviceHandle device, std::uint8_t pipe) {
    std::shared_ptr<EmulatedReader> reader;
    {
        std::lock_guard lock(mutex_);
        Device* d = Find(device);
        if (!d) return kStatusInvalidHandle;
        // Failed resets are recorded too.
        resets_.push_back(pipe);
        KitStatus status = 0;
        if (TakeFailure(resetFailures_, pipe, status)) return status;
        if (!d->plugged) return kStatusDeviceNotFound;
        reader = d->reader;
    }
    reader->ResetPipe(pipe);
    return kStatusSuccess;
}

void EmulatedKit::FailTransfers(std::uint8_t pipe, int count, KitStatus status) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier script for this pipe; a count of 0 cancels it.
    transferFailures_[pipe] = {count, status};
}

void EmulatedKit::FailResets(std::uint8_t pipe, int count, KitStatus status) {
    std::lock_guard lock(mutex_);
    resetFailures_[pipe] = {count, status};
}

void EmulatedKit::FailControl(int count, KitStatus status, int after) {
    std::lock_guard lock(mutex_);
    controlFailure_ = {count, status, after};
}

int EmulatedKit::InitCalls() const {
    std::lock_guard lock(mutex_);
    return initCalls_;
}

int EmulatedKit::UninitCalls() const {
    std::lock_guard lock(mutex_);
    return uninitCalls_;
}

int EmulatedKit::OpenSessions() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sessions_.size());
}

int EmulatedKit::Transfers(std::uint8_t pipe) const {
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would insert an entry and cannot be used in a const method; an
    // unused pipe gives 0.
    auto it = transfers_.find(pipe);
    return it == transfers_.end() ? 0 : it->second;
}

std::size_t EmulatedKit::LastTransferSize(std::uint8_t pipe) const {
    std::lock_guard lock(mutex_);
    auto it = lastSizes_.find(pipe);
    return it == lastSizes_.end() ? 0 : it->second;
}

int EmulatedKit::Resets(std::uint8_t pipe) const {
    std::lock_guard lock(mutex_);
    // Counted from the ordered list: resets of 0x81, 0x82, 0x81 give 2 for 0x81.
    return static_cast<int>(std::count(resets_.begin(), resets_.end(), pipe));
}

std::vector<std::uint8_t> EmulatedKit::ResetOrder() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

std::vector<ControlWrite> EmulatedKit::ControlWrites() const {
    std::lock_guard lock(mutex_);
    return controlWrites_;
}

void EmulatedKit::ClearControlWrites() {
    std::lock_guard lock(mutex_);
    controlWrites_.clear();
}

int EmulatedKit::AttachRefusals() const {
    std::lock_guard lock(mutex_);
    return attachRefusals_;
}

bool EmulatedKit::DetachRunning() const {
    std::lock_guard lock(mutex_);
    // Stays true while the owner's detach callback blocks, so another thread can see that it has
    // been entered.
    return detachRunning_;
}

int EmulatedKit::DetachesReturned() const {
    std::lock_guard lock(mutex_);
    return detachesReturned_;
}

}  // namespace emulated_reader
