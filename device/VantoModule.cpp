// The exports of libVanto.so: the class object of "Vanto.Scanner", self-
// registration in the class registry, the unload check and the version.

#include "platform/com/ClassRegistry.h"
#include "vanto/CScanner.h"
#include "vanto/ScannerSettings.h"

#include <atomic>

#ifndef VANTO_VERSION
// Used when the build defines no version, so that VantoVersion still has a text to return.
#define VANTO_VERSION "0"
#endif

using namespace platform::com;
using vanto::CScanner;

extern "C" {
// C linkage keeps these names unmangled, so a loader can look them up by their plain names.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
HRESULT DllCanUnloadNow();
const char* VantoVersion();
}

namespace {

constexpr char kDisplayName[] = "Vanto Scanner Class";
constexpr char kTypeLibraryHelp[] = "Vanto Scanner 1.1 Type Library";
constexpr char kToolboxBitmap[] = ", 102";       // bitmap resource of the toolbox entry
constexpr char kMiscStatusContent[] = "132497";  // OLEMISC flags of the control

// Calls of LockServer(true) minus calls of LockServer(false); DllCanUnloadNow refuses to unload
// while this is not 0. It is atomic because clients may lock from different threads.
std::atomic<int> serverLocks{0};

// The class object that creates scanners. A single static instance serves the whole module, so its
// reference counts are fixed numbers and Release never deletes it.
class ScannerFactory final : public IClassFactory {
public:
    // The result is set to null before the interface is checked, so a caller that gets
    // E_NOINTERFACE does not hold a stale pointer.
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
        // A non-null outer object asks for aggregation, which is refused before a scanner is
        // created.
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            // Both hives are opened anew for each scanner, and the settings read from them go into
            // the constructor.
            auto currentUser = platform::registry::Registry::Open(platform::registry::Hive::CurrentUser);
            const auto localMachine = platform::registry::Registry::Open(platform::registry::Hive::LocalMachine);
            auto* scanner = new CScanner(vanto::ReadScannerSettings(currentUser, localMachine));
            // By COM convention the new object starts with one reference, held here. A successful
            // QueryInterface adds the caller's, and Release then gives up the first one. If the
            // interface is unknown, that Release drops the last reference and the scanner goes
            // away.
            const HRESULT hr = scanner->QueryInterface(iid, object);
            scanner->Release();
            return hr;
        } catch (...) {
            // No exception may cross the COM boundary, so whatever is thrown while reading the
            // settings or building the scanner comes back as this one code.
            return E_OUTOFMEMORY;  // threads or memory could not be had
        }
    }
    HRESULT LockServer(bool lock) override {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

ScannerFactory factory;

// Builds the entries and owned keys for both DllRegisterServer and DllUnregisterServer, so that
// removal works from the same list as registration. A key added here is covered by both.
ServerRegistration Registration() {
    // An address inside this library identifies the module whose path goes into the entries.
    const auto module = ModulePath(reinterpret_cast<const void*>(&DllGetClassObject));
    ServerRegistration r = ClassEntries({vanto::CLSID_Scanner, kDisplayName, vanto::kScannerProgId,
                                         vanto::kScannerVersionIndependentProgId, "Apartment", module});
    const std::string classKey = "CLSID\\" + ToString(vanto::CLSID_Scanner);
    const std::string libKey = "TypeLib\\" + ToString(vanto::LIBID_VANTOLib);
    const std::string libId = ToString(vanto::LIBID_VANTOLib);
    // These entries come on top of those from ClassEntries and describe the class as a control
    // with a type library. Under MiscStatus, subkey 1 holds the flags for the content aspect, and
    // the 0 above it applies to the other aspects.
    const std::vector<RegistryEntry> control = {
        {classKey + "\\Programmable", "", "", true},
        {classKey + "\\Control", "", "", true},
        {classKey + "\\Insertable", "", "", true},
        {classKey + "\\ToolboxBitmap32", "", module.string() + kToolboxBitmap},
        {classKey + "\\MiscStatus", "", "0"},
        {classKey + "\\MiscStatus\\1", "", kMiscStatusContent},
        {classKey + "\\TypeLib", "", libId},
        {classKey + "\\Version", "", "1.0"},
        {libKey + "\\1.0", "", kTypeLibraryHelp},
        {libKey + "\\1.0\\409\\linux64", "", module.string()},  // locale 1033
        {"Interface\\" + ToString(vanto::IID_IScanner), "", "IScanner"},
        {"Interface\\" + ToString(vanto::IID_IScanner) + "\\TypeLib", "", libId},
        {"Interface\\" + ToString(vanto::DIID__IScannerEvents), "", "_IScannerEvents"},
        {"Interface\\" + ToString(vanto::DIID__IScannerEvents) + "\\TypeLib", "", libId},
    };
    r.entries.insert(r.entries.end(), control.begin(), control.end());
    // The type library and interface keys lie outside the CLSID key, so they are listed as owned
    // separately. The parent libKey is named here, although the entries are written below its 1.0
    // subkey.
    r.ownedKeys.push_back(libKey);
    r.ownedKeys.push_back("Interface\\" + ToString(vanto::IID_IScanner));
    r.ownedKeys.push_back("Interface\\" + ToString(vanto::DIID__IScannerEvents));
    return r;
}

}  // namespace

extern "C" {

// An unknown class and an unknown interface give different codes: the CLSID is checked here, the
// interface by the factory's QueryInterface.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != vanto::CLSID_Scanner) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    try {
        // Building the list allocates memory and may throw, so Registration() is called inside the
        // try block; callers of a C interface get a status instead of an exception.
        return RegisterServer(Registration());
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    try {
        return UnregisterServer(Registration());
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Both counts must be 0: a live scanner still needs this library's code, and a lock keeps it
    // loaded without any scanner. A pointer to the factory is not counted, so a client that holds
    // only the factory needs LockServer(true) to keep the module loaded.
    return CScanner::LiveObjects() == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) const char* VantoVersion() { return VANTO_VERSION; }

}  // extern "C"
