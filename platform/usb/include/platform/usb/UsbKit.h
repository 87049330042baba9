#pragma once
// The USB kit: a small user-mode USB interface with the shape of the
// vendor kit the device server was written against (match table, attach and
// detach callbacks on the kit's own thread, bulk and default-pipe transfers
// with time-outs, pipe resets). Two implementations exist: libusb-1.0
// (CreateLibUsbKit) and the emulated reader in testing/emulated_reader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::usb {

// Kit status: 0 is success. Callers rely only on success and the time-out;
// the other values name the cause for logs and error events.
using KitStatus = std::uint32_t;
inline constexpr KitStatus kStatusSuccess = 0;
inline constexpr KitStatus kStatusInvalidHandle = 0x20000001;   // handle not from this kit
inline constexpr KitStatus kStatusInvalidPipe = 0x20000002;     // no such endpoint
inline constexpr KitStatus kStatusNoResources = 0x20000005;     // allocation failed
inline constexpr KitStatus kStatusInternalError = 0x20000007;   // any other failure
inline constexpr KitStatus kStatusDeviceNotFound = 0x2000000F;  // device gone
inline constexpr KitStatus kStatusTimeout = 0x20000015;         // time-out expired (partial data kept)
inline constexpr KitStatus kStatusStall = 0x20000016;           // endpoint halted

// One entry of a match table; 0 in the class fields means "any".
struct MatchEntry {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
};

struct DeviceDescriptor {
    std::uint16_t idVendor = 0;
    std::uint16_t idProduct = 0;
    std::uint16_t bcdDevice = 0;
};

struct DeviceInfo {
    DeviceDescriptor descriptor;
};

// Opaque handles; only the kit that issued one may interpret it.
using DriverHandle = void*;
using DeviceHandle = void*;

// Called on the kit's thread. Returning false declines the device, which the
// kit then keeps away from this client.
using AttachCallback = bool (*)(DeviceHandle device, const DeviceInfo& info, void* userData);
// Called on the kit's thread; the kit retires the device when it returns.
using DetachCallback = void (*)(DeviceHandle device, void* userData);

struct EventTable {
    AttachCallback attach = nullptr;
    DetachCallback detach = nullptr;
    void* userData = nullptr;
};

// Init option: the attach callback's answer decides who owns the device.
inline constexpr std::uint32_t kOptionAcknowledge = 1;

struct SetupPacket {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

enum class Direction { Out, In };

class IUsbKit {
public:
    virtual ~IUsbKit() = default;

    // Starts matching. Devices already present that match are offered to the
    // attach callback before Init returns (on the calling thread); devices
    // that arrive later are offered on the kit's thread. Returns 0 or a status.
    virtual KitStatus Init(DriverHandle* driver, std::span<const MatchEntry> matches,
                           const EventTable& events, std::uint32_t options) = 0;
    // Stops matching, waits for a running callback of this driver to return,
    // and releases every device it handed out. Never call from a callback.
    virtual void Uninit(DriverHandle driver) = 0;

    // *info stays valid until PutDeviceInfo. Returns 0 or a status.
    virtual KitStatus GetDeviceInfo(DeviceHandle device, DeviceInfo** info) = 0;
    virtual void PutDeviceInfo(DeviceInfo* info) = 0;

    // pipe is the endpoint address (0x81 = IN endpoint 1). *transferred holds
    // the bytes moved even when the status is kStatusTimeout.
    virtual KitStatus TransferBulk(DeviceHandle device, std::uint8_t pipe, Direction direction,
                                   std::uint8_t* buffer, std::size_t size,
                                   std::size_t* transferred, std::uint32_t timeoutMs) = 0;
    virtual KitStatus TransferDefaultPipe(DeviceHandle device, Direction direction,
                                          const SetupPacket& setup, std::uint8_t* buffer,
                                          std::size_t size, std::size_t* transferred,
                                          std::uint32_t timeoutMs) = 0;
    virtual KitStatus ResetPipe(DeviceHandle device, std::uint8_t pipe) = 0;
};

// The kit over libusb-1.0 (hot-plug for attach and detach). Never null.
std::unique_ptr<IUsbKit> CreateLibUsbKit();

}  // namespace platform::usb
