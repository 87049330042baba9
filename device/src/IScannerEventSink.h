#pragma once
// What the reader engine tells its control: the seven events of the
// scanner's event interface, called on the engine's event thread, one at a
// time, in posting order. An implementation must not throw; ImageBuffer
// receives the address of an ImageBlock that it then owns.

#include <cstdint>
#include <string>

namespace vanto {

class IScannerEventSink {
public:
    virtual void Error(std::int32_t code) = 0;               // dispid 1
    virtual void StateChange(std::int32_t newState) = 0;     // dispid 2
    virtual void CarouselType(std::int32_t type) = 0;        // dispid 3
    virtual void ScanProgress(std::int32_t percent) = 0;     // dispid 4
    virtual void EraseProgress(std::int32_t percent) = 0;    // dispid 5
    virtual void ImageFile(const std::string& path) = 0;     // dispid 6
    virtual void ImageBuffer(std::intptr_t block) = 0;       // dispid 7

protected:
    ~IScannerEventSink() = default;
};

}  // namespace vanto
