#pragma once
// Gives the reader's USB microcontroller its firmware: holds its CPU in
// reset, writes the image's data records into its memory with vendor control
// requests and lets it run, after which the controller re-enumerates with its
// program. Works on any USB kit: libusb in the programs, the emulated reader
// in tests. Every failed write is reported through the sink, and the reset is
// released on every path once a hold was attempted.

#include "platform/usb/UsbKit.h"
#include "driver/FirmwareRecord.h"

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vtload {

using ReportSink = std::function<void(const std::string& line)>;

// Exit codes of the loader programs.
inline constexpr int kExitLoaded = 0;     // every controller found was loaded
inline constexpr int kExitFailed = 1;     // a load failed or the kit could not start
inline constexpr int kExitNoDevice = 2;   // no controller without firmware was present

class CFirmwareLoader {
public:
    CFirmwareLoader(platform::usb::IUsbKit& kit, std::span<const FirmwareRecord> image, ReportSink report);

    // Loads one attached controller; true when the hold, every record write
    // and the release succeeded.
    bool Load(platform::usb::DeviceHandle device);
    // Loads every matching controller present now (the programs' whole job).
    int Run(std::span<const platform::usb::MatchEntry> matches);

private:
    bool HoldInReset(platform::usb::DeviceHandle device);
    bool WriteRecords(platform::usb::DeviceHandle device);
    bool ReleaseReset(platform::usb::DeviceHandle device);
    bool WriteCpuControl(platform::usb::DeviceHandle device, std::uint8_t value);
    bool Write(platform::usb::DeviceHandle device, std::uint16_t address, std::span<const std::uint8_t> bytes);
    static bool OnAttach(platform::usb::DeviceHandle device, const platform::usb::DeviceInfo& info, void* user);
    static void OnDetach(platform::usb::DeviceHandle device, void* user);

    platform::usb::IUsbKit& kit_;
    std::span<const FirmwareRecord> image_;
    ReportSink report_;
    std::mutex devicesMutex_;  // the kit's callbacks may run on its own thread
    std::vector<platform::usb::DeviceHandle> devices_;
    bool collecting_ = false;
};

}  // namespace vtload
