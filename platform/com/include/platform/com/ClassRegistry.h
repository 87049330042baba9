#pragma once
// The class registry: in-process servers registered under the classes root
// of the registry stand-in, keys as Windows keeps them
// (CLSID\{...}\InprocServer32 = absolute path of the .so, ProgID,
// VersionIndependentProgID, <ProgID>\CLSID, <ProgID>\CurVer), and
// CoCreateInstance, which loads the registered .so by that absolute path and
// asks its exported DllGetClassObject for the class object.
//
// Classes are looked up in HKCU "Software\Classes" first, then in HKLM
// "SOFTWARE\Classes" (the merged view Windows calls HKEY_CLASSES_ROOT).
// Registration writes to HKLM when run as root (an installation), else to
// HKCU (a per-user registration).

#include "platform/com/Unknown.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::com {

// Class contexts; only in-process servers exist here.
inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_ALL = 0x17;

inline constexpr char kUserClassesKey[] = "Software\\Classes";
inline constexpr char kMachineClassesKey[] = "SOFTWARE\\Classes";

// The export every in-process server offers.
using DllGetClassObjectFn = HRESULT(const CLSID& clsid, const IID& iid, void** object);
inline constexpr char kDllGetClassObject[] = "DllGetClassObject";

// One string value under the classes root; an empty name is the key's
// default. With keyOnly the key is made and no value is set.
struct RegistryEntry {
    std::string key;
    std::string name;
    std::string value;
    bool keyOnly = false;
};

// What a server writes at registration and removes again.
struct ServerRegistration {
    std::vector<RegistryEntry> entries;
    std::vector<std::string> ownedKeys;  // removed whole by UnregisterServer
};

struct ClassInfo {
    CLSID clsid;
    std::string displayName;
    std::string progId;                    // current, e.g. "Vanto.Scanner.1"
    std::string versionIndependentProgId;  // e.g. "Vanto.Scanner"
    std::string threadingModel;            // e.g. "Apartment"
    std::filesystem::path module;          // absolute path of the .so
};

// The standard keys of one creatable class; add a server's own entries to it.
ServerRegistration ClassEntries(const ClassInfo& info);

// SELFREG_E_CLASS when the registry cannot be written.
HRESULT RegisterServer(const ServerRegistration& registration);
// Removes the owned keys from both roots; keys already gone are fine.
HRESULT UnregisterServer(const ServerRegistration& registration);

// Follows <ProgID>\CLSID, or <ProgID>\CurVer to the current ProgID.
// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID& clsid);
// REGDB_E_CLASSNOTREG: no InprocServer32; CO_E_DLLNOTFOUND: the path is not
// absolute or does not load; CO_E_ERRORINDLL: no DllGetClassObject.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                         void** object);
// By ProgID, or by a CLSID written "{...}".
HRESULT CoCreateInstance(std::string_view progIdOrClsid, IUnknown* outer, std::uint32_t context,
                         const IID& iid, void** object);

// Absolute path of the .so or executable holding `address` (empty when unknown).
std::filesystem::path ModulePath(const void* address);

}  // namespace platform::com
