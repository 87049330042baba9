// The exports of libVanto.so: the class object of "Vanto.Scanner", self-
// registration in the class registry, the unload check and the version.

#include "platform/com/ClassRegistry.h"
#include "platform/com/ModuleServer.h"
#include "CScanner.h"
#include "ScannerSettings.h"


#ifndef VANTO_VERSION
// Used when the build does not define the version itself; VantoVersion hands it out.
#define VANTO_VERSION "0"
#endif

using namespace platform::com;
using vanto::CScanner;

extern "C" {
// Declared ahead of the definitions because Registration takes the address of DllGetClassObject
// before its body appears.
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

// Each call of this function opens both hives and reads the settings anew, so a changed setting
// reaches scanners created afterwards, not existing ones. currentUser is not const because reading
// the simulation switch may create its key.
SingleClassFactory factory{[] {
    auto currentUser = platform::registry::Registry::Open(platform::registry::Hive::CurrentUser);
    const auto localMachine = platform::registry::Registry::Open(platform::registry::Hive::LocalMachine);
    return new CScanner(vanto::ReadScannerSettings(currentUser, localMachine));
}};

// Registering and unregistering both get this one function, so they work from the same list of
// entries and keys.
ServerRegistration Registration() {
    // The address of a function in this library serves to find the library's own path, which goes
    // into the class, toolbox and type library entries.
    const auto module = ModulePath(reinterpret_cast<const void*>(&DllGetClassObject));
    ServerRegistration r = ClassEntries({vanto::CLSID_Scanner, kDisplayName, vanto::kScannerProgId,
                                         vanto::kScannerVersionIndependentProgId, "Apartment", module});
    const std::string classKey = "CLSID\\" + ToString(vanto::CLSID_Scanner);
    const std::string libKey = "TypeLib\\" + ToString(vanto::LIBID_VANTOLib);
    const std::string libId = ToString(vanto::LIBID_VANTOLib);
    // What the class needs beyond the ClassEntries basics: the marks of an insertable control, its
    // type library, and the two interfaces, which point to that library by its id.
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
    // The type library and both interfaces lie outside the class's own CLSID key, so their roots
    // are named here. An entry added under another root needs its root in this list too.
    r.ownedKeys.push_back(libKey);
    r.ownedKeys.push_back("Interface\\" + ToString(vanto::IID_IScanner));
    r.ownedKeys.push_back("Interface\\" + ToString(vanto::DIID__IScannerEvents));
    return r;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    // CLSID_Scanner is the one class served; the result of ServeClassObject goes back to the
    // caller unchanged.
    return ServeClassObject(factory, vanto::CLSID_Scanner, clsid, iid, object);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return RegisterModule(Registration); }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return UnregisterModule(Registration); }

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Both counts have to be zero: a living scanner still runs code of this library, and a lock on
    // the factory is a client's request to keep the server loaded even without objects.
    return CScanner::LiveObjects() == 0 && factory.Locks() == 0 ? S_OK : S_FALSE;
}

// The text is a literal that lives as long as the library is loaded; the caller must not free it.
__attribute__((visibility("default"))) const char* VantoVersion() { return VANTO_VERSION; }

}  // extern "C"
