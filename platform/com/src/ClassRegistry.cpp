/*
 * Maps class IDs and program IDs to in-process server libraries through the registry, and creates
 * objects from them. ClassEntries turns a class description into keys and values, which
 * RegisterServer writes to one hive and UnregisterServer deletes from both. Creation runs the
 * other way: a name becomes a CLSID, the CLSID a library path, LoadServer opens that library and
 * binds its entry point, and the class factory it returns makes the object. The effective user ID
 * decides which hives are read and written, and the loaded libraries are shared by the whole
 * process.
 */
#include "platform/com/ClassRegistry.h"

#include "platform/Registry.h"
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <span>
#include <memory>
#include <mutex>

namespace platform::com {

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

struct ClassesRoot {
    reg::Hive hive;
    const char* key;
};
// Lookup order of the merged classes view: the user's registrations first.
constexpr ClassesRoot kRoots[] = {{reg::Hive::CurrentUser, kUserClassesKey},
                                  {reg::Hive::LocalMachine, kMachineClassesKey}};

// Relies on the order of kRoots: index 1 is the machine's hive and index 0 the user's, so root
// registers for the machine and anyone else for themselves.
ClassesRoot RegistrationRoot() { return geteuid() == 0 ? kRoots[1] : kRoots[0]; }

std::string Join(const char* root, std::string_view key) { return std::string(root) + "\\" + std::string(key); }

// The default or named string value of a key under the merged classes root.
// Root reads only the machine's registrations: a user's hive must never make
// a root process load that user's library.
bool ReadClassesValue(std::string_view key, std::string_view name, std::string& value) {
    // last(1) leaves only the machine's entry, which holds only while that entry stays last in
    // kRoots.
    const std::span<const ClassesRoot> roots = geteuid() == 0 ? std::span(kRoots).last(1) : std::span(kRoots);
    // The merge is per value, not per key: a value the user's key lacks is still looked up in the
    // machine's key. When no root has it, `value` keeps what the caller put there.
    for (const ClassesRoot& root : roots) {
        reg::Value v;
        if (reg::Registry::Open(root.hive).GetValue(Join(root.key, key), name, v) == reg::kSuccess) {
            value = v.AsString();
            return true;
        }
    }
    return false;
}

// Loaded servers stay loaded for the life of the process, as COM keeps
// them until asked to free unused libraries.
HRESULT LoadServer(const fs::path& path, DllGetClassObjectFn*& entry) {
    static std::mutex mutex;
    static std::map<fs::path, std::unique_ptr<platform::SharedLibrary>> loaded;
    // Held through Open and Bind, so two threads asking for the same path open it once and share
    // one map entry.
    std::lock_guard lock(mutex);
    auto& library = loaded[path];
    if (!library) {
        auto opened = std::make_unique<platform::SharedLibrary>();
        if (!opened->Open(path)) {
            // operator[] has already inserted a null entry; it is removed so that the map holds
            // only opened libraries and a later call tries again. `library` dangles from here on.
            loaded.erase(path);
            return CO_E_DLLNOTFOUND;
        }
        library = std::move(opened);
    }
    return library->Bind(entry, kDllGetClassObject) ? S_OK : CO_E_ERRORINDLL;
}

}  // namespace

ServerRegistration ClassEntries(const ClassInfo& info) {
    const std::string clsid = ToString(info.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    ServerRegistration r;
    r.entries = {
        {info.progId, "", info.displayName},
        {info.progId + "\\CLSID", "", clsid},
        {info.versionIndependentProgId, "", info.displayName},
        {info.versionIndependentProgId + "\\CLSID", "", clsid},
        {info.versionIndependentProgId + "\\CurVer", "", info.progId},
        {classKey, "", info.displayName},
        {classKey + "\\ProgID", "", info.progId},
        {classKey + "\\VersionIndependentProgID", "", info.versionIndependentProgId},
        {classKey + "\\InprocServer32", "", info.module.string()},
        {classKey + "\\InprocServer32", "ThreadingModel", info.threadingModel},
    };
    // Every entry above lies at or below one of these three keys, which is what lets
    // UnregisterServer delete whole trees. An entry added outside them needs its own owned key, or
    // it outlives unregistration.
    r.ownedKeys = {info.progId, info.versionIndependentProgId, classKey};
    return r;
}

HRESULT RegisterServer(const ServerRegistration& registration) {
    const ClassesRoot root = RegistrationRoot();
    reg::Registry hive = reg::Registry::Open(root.hive);
    // Entries go in list order and the first failure ends the call; those already written stay. A
    // keyOnly entry gets its key without a value.
    for (const RegistryEntry& e : registration.entries) {
        const long rc = e.keyOnly ? hive.CreateKey(Join(root.key, e.key))
                                  : hive.SetString(Join(root.key, e.key), e.name, e.value);
        if (rc != reg::kSuccess) return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterServer(const ServerRegistration& registration) {
    for (const ClassesRoot& root : kRoots) {
        reg::Registry hive = reg::Registry::Open(root.hive);
        for (const std::string& key : registration.ownedKeys) {
            const long rc = hive.DeleteTree(Join(root.key, key));
            // A key that is already gone counts as removed, so unregistering twice succeeds. Other
            // failures matter only in the hive this process would register in; the other hive is
            // cleared as far as it allows.
            if (rc != reg::kSuccess && rc != reg::kNotFound && root.hive == RegistrationRoot().hive)
                return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID& clsid) {
    std::string text;
    std::string current(progId);
    if (!ReadClassesValue(current + "\\CLSID", "", text)) {
        // A name without a CLSID of its own is followed through CurVer once: `current` becomes the
        // versioned name and its CLSID is read instead. A second CurVer is not followed.
        if (!ReadClassesValue(current + "\\CurVer", "", current) || !ReadClassesValue(current + "\\CLSID", "", text))
            return CO_E_CLASSSTRING;
    }
    const auto parsed = ParseGuid(text);
    if (!parsed) return CO_E_CLASSSTRING;
    clsid = *parsed;
    return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The context is a mask, so CLSCTX_ALL passes, while a request for a local server alone (0x4)
    // is answered as not registered before the registry is read.
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::string path;
    if (!ReadClassesValue("CLSID\\" + ToString(clsid) + "\\InprocServer32", "", path)) return REGDB_E_CLASSNOTREG;
    // Never a bare name that the loader's search path could redirect.
    if (!fs::path(path).is_absolute()) return CO_E_DLLNOTFOUND;
    DllGetClassObjectFn* entry = nullptr;
    if (const HRESULT hr = LoadServer(path, entry); FAILED(hr)) return hr;
    ComPtr<IClassFactory> factory;
    if (const HRESULT hr = entry(clsid, IID_IClassFactory, factory.PutVoid()); FAILED(hr)) return hr;
    // A server may report success and still hand back no factory; this keeps the call below from
    // going through null.
    if (!factory) return CO_E_ERRORINDLL;
    return factory->CreateInstance(outer, iid, object);
}

HRESULT CoCreateInstance(std::string_view progIdOrClsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    CLSID clsid;
    // A leading brace decides the form: such text must parse as a GUID and is not retried as a
    // program ID.
    if (progIdOrClsid.starts_with('{')) {
        const auto parsed = ParseGuid(progIdOrClsid);
        if (!parsed) return CO_E_CLASSSTRING;
        clsid = *parsed;
    } else if (const HRESULT hr = CLSIDFromProgID(progIdOrClsid, clsid); FAILED(hr)) {
        return hr;
    }
    return CoCreateInstance(clsid, outer, context, iid, object);
}

fs::path ModulePath(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    // Canonical form is absolute with symbolic links resolved, as CoCreateInstance demands of a
    // registered path. The error_code overload turns a failed lookup into an empty path instead of
    // an exception.
    fs::path path = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path{} : path;
}

}  // namespace platform::com
