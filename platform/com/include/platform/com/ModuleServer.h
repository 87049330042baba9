#pragma once
// What every in-process server of one class does alike: the class object
// (a factory that lives as long as the module and counts server locks) and
// the bodies of DllGetClassObject, DllRegisterServer and DllUnregisterServer.
// The exported functions themselves stay in each module.

#include <atomic>
#include <utility>

#include "platform/com/ClassRegistry.h"
#include "platform/com/HResult.h"
#include "platform/com/Unknown.h"

namespace platform::com {

// `create` returns a new object with one reference (or throws when threads
// or memory cannot be had).
template <typename Create>
class SingleClassFactory final : public IClassFactory {
public:
    explicit SingleClassFactory(Create create) : create_(std::move(create)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    std::uint32_t AddRef() override { return 2; }  // lives as long as the module
    std::uint32_t Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            auto* created = create_();
            const HRESULT hr = created->QueryInterface(iid, object);
            created->Release();
            return hr;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(bool lock) override {
        locks_ += lock ? 1 : -1;
        return S_OK;
    }
    int Locks() const { return locks_; }

private:
    Create create_;
    std::atomic<int> locks_{0};
};

// The body of DllGetClassObject for a module serving `served`.
inline HRESULT ServeClassObject(IClassFactory& factory, const CLSID& served, const CLSID& clsid, const IID& iid,
                                void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != served) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

// The bodies of DllRegisterServer and DllUnregisterServer; `registration`
// builds the module's entries.
template <typename MakeRegistration>
HRESULT RegisterModule(MakeRegistration registration) {
    try {
        return RegisterServer(registration());
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

template <typename MakeRegistration>
HRESULT UnregisterModule(MakeRegistration registration) {
    try {
        return UnregisterServer(registration());
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

}  // namespace platform::com
