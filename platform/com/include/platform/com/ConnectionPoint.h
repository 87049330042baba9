#pragma once
// A connection point for a dispatch event interface, embedded in its event
// source: Advise keeps the sink's IDispatch under a new cookie, Fire calls
// every connected sink in the order of advising. Safe to Advise, Unadvise
// and Fire from different threads; a sink may call back into its source.

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <mutex>
#include <vector>

namespace platform::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    // `owner` carries the reference count; `iid` is the event interface.
    ConnectionPoint(IUnknown& owner, const IID& iid) : owner_(owner), iid_(iid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override;
    std::uint32_t AddRef() override { return owner_.AddRef(); }
    std::uint32_t Release() override { return owner_.Release(); }
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
    HRESULT Unadvise(std::uint32_t cookie) override;

    // Invokes `dispid` on every sink; sinks' results are ignored. Returns
    // how many sinks were called.
    int Fire(DISPID dispid, std::span<const Variant> args);
    // Drops every connection (the source is going away).
    void UnadviseAll();
    const IID& Iid() const { return iid_; }

private:
    IUnknown& owner_;
    const IID iid_;
    std::mutex mutex_;
    std::uint32_t nextCookie_ = 1;
    std::vector<std::pair<std::uint32_t, ComPtr<IDispatch>>> sinks_;
};

}  // namespace platform::com
