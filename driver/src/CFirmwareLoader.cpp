#include "driver/CFirmwareLoader.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vtload {

using namespace platform::usb;

namespace {

constexpr std::uint8_t kRequestTypeVendorOut = 0x40;   // vendor request, host to device
constexpr std::uint8_t kRequestControllerWrite = 0xA0;  // write the controller's memory
// CPU control registers of the two controller generations; the loader does
// not know which one it meets, so it writes both, older first.
constexpr std::array<std::uint16_t, 2> kCpuControlRegisters{0x7F92, 0xE600};
constexpr std::uint8_t kCpuHold = 1;
constexpr std::uint8_t kCpuRun = 0;
constexpr std::uint16_t kLastLoadableAddress = 0x3FFF;  // records starting above it are skipped
constexpr std::uint32_t kControlTimeoutMs = 500;

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

CFirmwareLoader::CFirmwareLoader(IUsbKit& kit, std::span<const FirmwareRecord> image, ReportSink report)
    : kit_(kit), image_(image), report_(std::move(report)) {}

bool CFirmwareLoader::Load(DeviceHandle device) {
    const bool held = HoldInReset(device);
    // Nothing is written into a CPU that may be running.
    const bool written = held && WriteRecords(device);
    const bool released = ReleaseReset(device);
    return held && written && released;
}

bool CFirmwareLoader::HoldInReset(DeviceHandle device) {
    if (WriteCpuControl(device, kCpuHold)) return true;
    report_("the controller's CPU could not be held in reset; no firmware written");
    return false;
}

// Data records from the start of the table; the first record of another
// type ends it. The first failed write ends the load.
bool CFirmwareLoader::WriteRecords(DeviceHandle device) {
    for (std::size_t i = 0; i < image_.size() && image_[i].type == kRecordData; ++i) {
        const FirmwareRecord& record = image_[i];
        if (record.address > kLastLoadableAddress) continue;
        const std::size_t length = std::min<std::size_t>(record.length, kRecordDataSize);
        if (!Write(device, record.address, {record.data, length})) {
            report_("firmware record " + std::to_string(i) + " not written; load abandoned");
            return false;
        }
    }
    return true;
}

bool CFirmwareLoader::ReleaseReset(DeviceHandle device) {
    if (WriteCpuControl(device, kCpuRun)) return true;
    report_("the controller's CPU could not be released from reset");
    return false;
}

// The value goes to both generations' registers; the step succeeds when the
// controller took it in at least one of them (the other may not exist on it).
bool CFirmwareLoader::WriteCpuControl(DeviceHandle device, std::uint8_t value) {
    bool taken = false;
    for (std::uint16_t reg : kCpuControlRegisters) taken = Write(device, reg, {&value, 1}) || taken;
    return taken;
}

bool CFirmwareLoader::Write(DeviceHandle device, std::uint16_t address, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, kRecordDataSize> buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    const SetupPacket setup{kRequestTypeVendorOut, kRequestControllerWrite, address, 0,
                            static_cast<std::uint16_t>(bytes.size())};
    std::size_t moved = 0;
    const KitStatus s =
        kit_.TransferDefaultPipe(device, Direction::Out, setup, buffer.data(), bytes.size(), &moved, kControlTimeoutMs);
    if (s == kStatusSuccess) return true;
    report_("write of " + std::to_string(bytes.size()) + " bytes to " + Hex(address, 4) + " failed (kit status " +
            Hex(s, 8) + ")");
    return false;
}

bool CFirmwareLoader::OnAttach(DeviceHandle device, const DeviceInfo&, void* user) {
    auto* self = static_cast<CFirmwareLoader*>(user);
    std::lock_guard lock(self->devicesMutex_);
    if (!self->collecting_) return false;  // arrived after the loader took stock
    self->devices_.push_back(device);
    return true;
}

void CFirmwareLoader::OnDetach(DeviceHandle device, void* user) {
    auto* self = static_cast<CFirmwareLoader*>(user);
    std::lock_guard lock(self->devicesMutex_);
    std::erase(self->devices_, device);
}

int CFirmwareLoader::Run(std::span<const MatchEntry> matches) {
    {
        std::lock_guard lock(devicesMutex_);
        devices_.clear();
        collecting_ = true;
    }
    DriverHandle driver = nullptr;
    const EventTable events{&CFirmwareLoader::OnAttach, &CFirmwareLoader::OnDetach, this};
    // Controllers already present are offered before Init returns.
    if (const KitStatus s = kit_.Init(&driver, matches, events, kOptionAcknowledge); s != kStatusSuccess) {
        report_("the USB kit did not start (kit status " + Hex(s, 8) + ")");
        return kExitFailed;
    }
    std::vector<DeviceHandle> found;
    {
        std::lock_guard lock(devicesMutex_);
        collecting_ = false;
        found = devices_;
    }
    if (found.empty()) report_("no reader controller without firmware found");
    int failures = 0;
    for (DeviceHandle device : found) failures += Load(device) ? 0 : 1;
    kit_.Uninit(driver);
    if (found.empty()) return kExitNoDevice;
    return failures ? kExitFailed : kExitLoaded;
}

}  // namespace vtload
