/*
 * Keeps the event sinks connected to one event interface and sends each event to them. Advise
 * stores a sink under a new cookie, Unadvise removes it by that cookie, and Fire calls the sinks
 * connected at that moment. They share sinks_ under mutex_, which is not held while a sink is
 * invoked or released.
 */
#include "platform/com/ConnectionPoint.h"

#include <algorithm>

namespace platform::com {

HRESULT ConnectionPoint::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    // The sink answers for the event interface with its IDispatch.
    ComPtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(iid_, dispatch.PutVoid())) || !dispatch) return CONNECT_E_CANNOTCONNECT;
    // Locked only now, so the sink's QueryInterface ran without the mutex; after a refusal the
    // cookie stays 0.
    std::lock_guard lock(mutex_);
    *cookie = nextCookie_++;
    sinks_.emplace_back(*cookie, std::move(dispatch));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
    ComPtr<IDispatch> released;  // released after the lock: the sink may call back
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    released = std::move(it->second);
    sinks_.erase(it);
    return S_OK;
}

int ConnectionPoint::Fire(DISPID dispid, std::span<const Variant> args) {
    std::vector<ComPtr<IDispatch>> sinks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : sinks_) sinks.push_back(s.second);
    }
    // Works on the copied references, so a sink may call Advise or Unadvise from here without
    // deadlock. Results of Invoke are ignored: the count is of sinks called.
    for (const auto& sink : sinks) sink->Invoke(dispid, args, nullptr);
    return static_cast<int>(sinks.size());
}

void ConnectionPoint::UnadviseAll() {
    // Declared before the lock, hence destroyed after it is released.
    std::vector<std::pair<std::uint32_t, ComPtr<IDispatch>>> released;
    std::lock_guard lock(mutex_);
    released.swap(sinks_);
}

}  // namespace platform::com
