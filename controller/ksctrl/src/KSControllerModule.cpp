// The exports of libKSController.so: the class object of
// "KSController.KSCtrl", self-registration in the class registry, the
// unload check and the version.

#include "CKSCtrl.h"

#include "platform/com/ClassRegistry.h"
#include "platform/com/ModuleServer.h"


#ifndef KSCONTROLLER_VERSION
// Used when the build defines no version. It has to be a string literal, since KSControllerVersion
// returns it as a const char*.
#define KSCONTROLLER_VERSION "0"
#endif

using namespace platform::com;
using ksctrl::CKSCtrl;

extern "C" {
// Declared ahead of the definitions because Registration takes the address of DllGetClassObject. C
// linkage keeps the names unmangled, so a host can look them up by name.
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
HRESULT DllCanUnloadNow();
const char* KSControllerVersion();
}

namespace {

constexpr char kDisplayName[] = "KSCtrl Class";
constexpr char kTypeLibraryHelp[] = "KSController 1.1 Type Library";
constexpr char kAppName[] = "KSController";
// The module's key under "AppID" (the server's file name on Windows).
constexpr char kAppModuleKey[] = "AppID\\KSController.DLL";

// The module's one factory; each object it creates is a new CKSCtrl. DllCanUnloadNow reads its
// lock count.
SingleClassFactory factory{[] { return new CKSCtrl; }};

// Describes everything the module writes to the class registry. Registering and unregistering both
// work from this one description, so a change here reaches both.
ServerRegistration Registration() {
    // An address inside this library identifies the file it was loaded from, so the entries follow
    // the library wherever it is installed.
    const auto module = ModulePath(reinterpret_cast<const void*>(&DllGetClassObject));
    ServerRegistration r = ClassEntries({ksctrl::CLSID_KSCtrl, kDisplayName, ksctrl::kKSCtrlProgId,
                                         ksctrl::kKSCtrlVersionIndependentProgId, "Apartment", module});
    const std::string classKey = "CLSID\\" + ToString(ksctrl::CLSID_KSCtrl);
    const std::string appId = ToString(ksctrl::APPID_KSController);
    const std::string libId = ToString(ksctrl::LIBID_KSControllerLib);
    const std::string libKey = "TypeLib\\" + libId;
    const std::string ctrlInterface = "Interface\\" + ToString(ksctrl::IID_IKSCtrl);
    const std::string eventsInterface = "Interface\\" + ToString(ksctrl::DIID__IKSCtrlEvents);
    // The entries refer to each other: the module key and the class both name the AppID, while the
    // class and both interfaces name the type library, whose file is this module itself.
    const std::vector<RegistryEntry> entries = {
        {"AppID\\" + appId, "", kAppName},
        {kAppModuleKey, "AppID", appId},
        {classKey + "\\Programmable", "", "", true},
        {classKey, "AppID", appId},
        {classKey + "\\TypeLib", "", libId},
        {libKey + "\\1.0", "", kTypeLibraryHelp},
        {libKey + "\\1.0\\0\\linux64", "", module.string()},
        {ctrlInterface, "", "IKSCtrl"},
        {ctrlInterface + "\\TypeLib", "", libId},
        {eventsInterface, "", "_IKSCtrlEvents"},
        {eventsInterface + "\\TypeLib", "", libId},
    };
    r.entries.insert(r.entries.end(), entries.begin(), entries.end());
    // "AppID" and "CLSID" themselves are never removed.
    r.ownedKeys.push_back("AppID\\" + appId);
    // Only the root of each tree is listed, not subkeys such as the type library's "1.0". An entry
    // added above under a new root needs that root here too.
    r.ownedKeys.push_back(kAppModuleKey);
    r.ownedKeys.push_back(libKey);
    r.ownedKeys.push_back(ctrlInterface);
    r.ownedKeys.push_back(eventsInterface);
    return r;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return ServeClassObject(factory, ksctrl::CLSID_KSCtrl, clsid, iid, object);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return RegisterModule(Registration); }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return UnregisterModule(Registration); }

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Both counts must be zero: unloading while an object or a lock remains would leave the client
    // calling into code that is no longer mapped. S_FALSE tells the host to keep the library.
    return CKSCtrl::LiveObjects() == 0 && factory.Locks() == 0 ? S_OK : S_FALSE;
}

// The text lives in the library itself: callers must not free it, nor use it after unloading.
__attribute__((visibility("default"))) const char* KSControllerVersion() { return KSCONTROLLER_VERSION; }

}  // extern "C"
