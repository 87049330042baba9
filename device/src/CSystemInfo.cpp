/*
 * Holds the lock for one copy or assignment per call. No member may call another while holding it,
 * because the mutex is not recursive. Values written in one call are seen together by Get, while
 * two getter calls in a row may see different states.
 */
#include "CSystemInfo.h"

namespace vanto {

SystemInfo CSystemInfo::Get() const {
    std::lock_guard lock(mutex_);
    return info_;
}

std::string CSystemInfo::OemText() const {
    std::lock_guard lock(mutex_);
    return info_.oemText;
}

// Taken by value and moved in, so copying the caller's text happens before the lock.
void CSystemInfo::SetOemText(std::string text) {
    std::lock_guard lock(mutex_);
    info_.oemText = std::move(text);
}

void CSystemInfo::SetUsb(std::int32_t vendor, std::int32_t product) {
    std::lock_guard lock(mutex_);
    info_.usbVendor = vendor;
    info_.usbProduct = product;
}

void CSystemInfo::SetReaderValues(std::int32_t firmware, std::int32_t serialNumber, std::int32_t pmtCalibration,
                                  std::int32_t numberOfScans, std::int32_t eraser) {
    std::lock_guard lock(mutex_);
    info_.firmware = firmware;
    info_.serialNumber = serialNumber;
    info_.pmtCalibration = pmtCalibration;
    info_.numberOfScans = numberOfScans;
    info_.eraser = eraser;
}

void CSystemInfo::SetSerialNumber(std::int32_t value) {
    std::lock_guard lock(mutex_);
    info_.serialNumber = value;
}

void CSystemInfo::SetNumberOfScans(std::int32_t value) {
    std::lock_guard lock(mutex_);
    info_.numberOfScans = value;
}

void CSystemInfo::SetPmtCalibration(std::int32_t value) {
    std::lock_guard lock(mutex_);
    info_.pmtCalibration = value;
}

void CSystemInfo::Clear() {
    std::lock_guard lock(mutex_);
    // Assigning a fresh SystemInfo also resets any field added to the struct later.
    info_ = SystemInfo{};
}

bool CSystemInfo::SpeedTableLoaded() const {
    std::lock_guard lock(mutex_);
    return speedTableLoaded_;
}

std::array<std::int32_t, 7> CSystemInfo::SpeedTable() const {
    std::lock_guard lock(mutex_);
    return speedTable_;
}

// Flag and values change under one lock, so neither is stored without the other.
void CSystemInfo::SetSpeedTable(bool loaded, const std::array<std::int32_t, 7>& values) {
    std::lock_guard lock(mutex_);
    speedTableLoaded_ = loaded;
    speedTable_ = values;
}

}  // namespace vanto
