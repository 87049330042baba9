/*
 * A complete in-process server with one class, built as the library the COM tests load.
 * DllGetClassObject hands out the static factory, the factory makes widgets, and each widget
 * counts its references and fires its new total through a connection point it contains. A
 * live-widget counter lets the tests see leaks, and the registration functions write and remove
 * the keys by which the library is found.
 */
#include "TestWidget.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"

#include <atomic>

using namespace comtest;

namespace {

std::atomic<int> liveWidgets{0};

class Widget final : public IWidget, public IConnectionPointContainer {
public:
    Widget() { ++liveWidgets; }
    ~Widget() { --liveWidgets; }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown is answered through IWidget whichever interface is asked, so the object has one
        // identity pointer.
        if (iid == IID_IUnknown || iid == IID_IWidget) *object = static_cast<IWidget*>(this);
        else if (iid == IID_IConnectionPointContainer) *object = static_cast<IConnectionPointContainer*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        // The result is kept in a local because the members are gone after delete.
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Add(std::int32_t amount, std::int32_t* total) override {
        if (!total) return E_POINTER;
        *total = total_ += amount;
        const Variant args[] = {Variant(*total)};
        events_.Fire(kDispidTotalChanged, args);
        return S_OK;
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        if (iid != DIID_WidgetEvents) return CONNECT_E_NOCONNECTION;
        *point = &events_;
        events_.AddRef();
        return S_OK;
    }

private:
    std::atomic<std::uint32_t> refs_{1};
    std::int32_t total_ = 0;
    // Lives inside the widget, so a pointer to it is good only as long as the widget exists.
    ConnectionPoint events_{static_cast<IWidget&>(*this), DIID_WidgetEvents};
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Counts are constants because the factory is neither created nor destroyed by its callers;
    // QueryInterface can therefore skip AddRef.
    std::uint32_t AddRef() override { return 2; }  // a static object
    std::uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* widget = new Widget;
        const HRESULT hr = widget->QueryInterface(iid, object);
        // A new widget starts at 1 and a successful query makes it 2, so this leaves the caller's
        // reference alone. After a failed query it drops to 0 and the widget is deleted.
        widget->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

Factory factory;

ServerRegistration Registration() {
    return ClassEntries({CLSID_Widget, "ComTest Widget", "ComTest.Widget.1", "ComTest.Widget", "Apartment",
                         ModulePath(reinterpret_cast<const void*>(&ComTestLiveWidgets))});
}

}  // namespace

extern "C" int ComTestLiveWidgets() { return liveWidgets; }

extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Widget) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

// Both functions build the same registration, so what one writes the other removes.
extern "C" HRESULT DllRegisterServer() { return RegisterServer(Registration()); }
extern "C" HRESULT DllUnregisterServer() { return UnregisterServer(Registration()); }
