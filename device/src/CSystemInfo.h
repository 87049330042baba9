#pragma once
// The reader's system information and speed-class table as the engine
// knows them. The device thread replaces them while property getters read
// them from the control's thread, so every access goes through one mutex
// and getters return copies.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace vanto {

struct SystemInfo {
    std::string oemText;
    std::int32_t eraser = 0;
    std::int32_t firmware = 0;
    std::int32_t serialNumber = 0;
    std::int32_t numberOfScans = 0;
    std::int32_t pmtCalibration = 0;
    std::int32_t usbVendor = 0;
    std::int32_t usbProduct = 0;
};

class CSystemInfo {
public:
    SystemInfo Get() const;
    std::string OemText() const;
    void SetOemText(std::string text);
    void SetUsb(std::int32_t vendor, std::int32_t product);
    void SetReaderValues(std::int32_t firmware, std::int32_t serialNumber, std::int32_t pmtCalibration,
                         std::int32_t numberOfScans, std::int32_t eraser);
    void SetSerialNumber(std::int32_t value);
    void SetNumberOfScans(std::int32_t value);
    void SetPmtCalibration(std::int32_t value);
    // Disconnected: OEM text "" and the seven values 0; the speed table stays.
    void Clear();

    bool SpeedTableLoaded() const;
    std::array<std::int32_t, 7> SpeedTable() const;
    void SetSpeedTable(bool loaded, const std::array<std::int32_t, 7>& values);

private:
    mutable std::mutex mutex_;
    SystemInfo info_;
    bool speedTableLoaded_ = false;
    std::array<std::int32_t, 7> speedTable_{};
};

}  // namespace vanto
