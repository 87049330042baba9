// No reader is plugged in here: the libusb kit must still start, enumerate
// the bus, offer nothing, refuse foreign handles and shut down cleanly.

#include "platform/usb/UsbKit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

namespace platform::usb {
namespace {

std::atomic<int> attachCalls{0};

bool CountAttach(DeviceHandle, const DeviceInfo&, void*) {
    ++attachCalls;
    return true;
}
void IgnoreDetach(DeviceHandle, void*) {}

// Identifiers no test machine carries: nothing may be offered.
constexpr std::array<MatchEntry, 1> kNoSuchDevice{{{0xFFFE, 0xFFFE}}};

TEST(LibUsbKit, InitialisesEnumeratesWithoutReaderAndShutsDown) {
    auto kit = CreateLibUsbKit();
    DriverHandle driver = nullptr;
    ASSERT_EQ(kit->Init(&driver, kNoSuchDevice, {&CountAttach, &IgnoreDetach, nullptr}, kOptionAcknowledge),
              kStatusSuccess);
    EXPECT_NE(driver, nullptr);
    EXPECT_EQ(attachCalls.load(), 0);
    kit->Uninit(driver);
}

TEST(LibUsbKit, TwoSessionsRunSideBySideAndKitCleansUpTheRest) {
    auto kit = CreateLibUsbKit();
    DriverHandle first = nullptr, second = nullptr;
    ASSERT_EQ(kit->Init(&first, kNoSuchDevice, {&CountAttach, &IgnoreDetach, nullptr}, kOptionAcknowledge),
              kStatusSuccess);
    ASSERT_EQ(kit->Init(&second, kNoSuchDevice, {&CountAttach, &IgnoreDetach, nullptr}, kOptionAcknowledge),
              kStatusSuccess);
    kit->Uninit(first);
    kit->Uninit(first);  // a second Uninit of the same handle is ignored
    // `second` is released by the kit's destructor.
}

TEST(LibUsbKit, RefusesNullHandles) {
    auto kit = CreateLibUsbKit();
    std::uint8_t buffer[4] = {};
    std::size_t moved = 99;
    EXPECT_EQ(kit->TransferBulk(nullptr, 0x81, Direction::In, buffer, 4, &moved, 10), kStatusInvalidHandle);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(kit->TransferDefaultPipe(nullptr, Direction::Out, {}, buffer, 1, &moved, 10), kStatusInvalidHandle);
    EXPECT_EQ(kit->ResetPipe(nullptr, 0x01), kStatusInvalidHandle);
    DeviceInfo* info = nullptr;
    EXPECT_EQ(kit->GetDeviceInfo(nullptr, &info), kStatusInvalidHandle);
}

}  // namespace
}  // namespace platform::usb
