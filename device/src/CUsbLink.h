#pragma once
// The device server's only path to the plate reader: one owned reader taken
// from the USB kit's attach callback, command transactions (opcode and
// payload out on 0x01, status byte and reply in on 0x81) with one retry each
// way, typed and text commands over them, image reads from 0x82, pipe resets
// and the vendor request that resets the reader's microcontroller.
// Every method returns 0 or a 42xx code (or a reader error number where the
// reader reported one); the kit's own status stays readable with
// GetLastKitStatus until the next operation starts.

#include "platform/usb/UsbKit.h"
#include "vanto/Clock.h"
#include "platform/Event.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace vanto {

class CUsbLink {
public:
    CUsbLink(platform::usb::IUsbKit& kit, IClock& clock);
    ~CUsbLink();
    CUsbLink(const CUsbLink&) = delete;
    CUsbLink& operator=(const CUsbLink&) = delete;

    // mode 0: both match entries, 1: the first, 2: the second.
    int Open(int mode);
    void Close();

    // requested reply length = reply.size(); replyLength receives what came.
    int Transact(std::uint8_t opcode, std::span<const std::uint8_t> payload, std::uint8_t& status,
                 std::span<std::uint8_t> reply, std::size_t& replyLength);

    int ReadNextError(std::uint8_t& number);
    int Command(std::uint8_t opcode);
    int CommandU16(std::uint8_t opcode, std::uint16_t value);
    int CommandU32(std::uint8_t opcode, std::uint32_t value);
    int CommandBytes(std::uint8_t opcode, std::span<const std::uint8_t> bytes);
    int CommandText63(std::uint8_t opcode, std::string_view text);
    int QueryU8(std::uint8_t opcode, std::uint8_t& value);
    int QueryU16(std::uint8_t opcode, std::uint16_t& value);
    int QueryU32(std::uint8_t opcode, std::uint32_t& value);
    int QueryIndexedU16(std::uint8_t index, std::uint16_t& value);
    int ReadRegister(std::uint16_t address, std::uint16_t& value);
    int WriteRegister(std::uint16_t address, std::uint16_t value);
    int ReadText(std::uint8_t opcode, std::string& text);
    // Text commands: six characters (shorter texts are padded with zero bytes).
    int TextCommand(std::string_view text6, std::string& reply6);
    int TextQuery(std::string_view text6, std::uint16_t& value);
    int TextQueryEx(std::string_view text6, std::uint16_t& value, std::uint16_t& error);

    int ReadImageData(std::span<std::uint8_t> buffer, std::size_t& received);
    int ResetImagePipe();
    int ResetAllPipes();
    int ResetController();
    // Loads an Intel HEX image into the microcontroller's RAM: the whole file
    // is read and checked first, then the CPU is held in reset, the records
    // are written and the CPU is let run. A failed record write leaves the
    // CPU in reset so that no half-loaded program runs.
    int DownloadHexFile(const std::string& path);

    std::uint16_t GetVendorId() const { return vendorId_; }
    std::uint16_t GetProductId() const { return productId_; }
    std::uint32_t GetLastKitStatus() const { return lastKitStatus_; }

private:
    static bool OnAttach(platform::usb::DeviceHandle device, const platform::usb::DeviceInfo& info, void* user);
    static void OnDetach(platform::usb::DeviceHandle device, void* user);

    int SendWithRetry(std::span<std::uint8_t> buffer, std::size_t length);
    int ReceiveWithRetry(std::span<std::uint8_t> buffer, std::size_t length, std::size_t& received);
    int Exchange(std::uint8_t opcode, std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply,
                 std::size_t& replyLength);
    int QueryExact(std::uint8_t opcode, std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply);
    int TextExchange(std::string_view text6, std::string& reply6);
    int TextExchangeWithRetry(std::string_view text6, std::string& reply6);
    int ResetPipeLocked(std::uint8_t pipe);
    bool WriteControllerLocked(std::uint16_t address, std::span<const std::uint8_t> bytes);
    void Fail(platform::usb::KitStatus status) { lastKitStatus_ = status; }

    platform::usb::IUsbKit& kit_;
    IClock& clock_;
    std::mutex transferMutex_;
    std::atomic<std::uint32_t> lastKitStatus_{0};
    std::atomic<std::uint16_t> vendorId_{0};
    std::atomic<std::uint16_t> productId_{0};
    platform::usb::DriverHandle driver_ = nullptr;
    Event attachEvent_{Event::Mode::AutoReset};
    std::mutex callbackMutex_;
    std::atomic<bool> attached_{false};
    Event closeDone_{Event::Mode::AutoReset};
    std::atomic<platform::usb::DeviceHandle> device_{nullptr};
    std::atomic<bool> detached_{false};
};

}  // namespace vanto
