/*
 * Sets up the registry, secrets, exam file and controller of a station that lives in one process.
 * The steps share state through the process environment: UsePrivateRegistry points the hive
 * variables at the output folder, so it belongs before the secrets are written and the libraries
 * registered. RegisterDeliverables in turn comes before CreateEmulatedController, which asks for
 * the controller by its registered ProgID. Failures come back as false or an HRESULT, except that
 * the file system calls without an error code throw.
 */
#include "deskstation/DeskStation.h"

#include "emulated_reader/EmulatedReader.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Registry.h"
#include "platform/com/ClassRegistry.h"
#include "secrets/StationSecrets.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace deskstation {

namespace com = platform::com;
namespace fs = std::filesystem;
namespace reg = platform::registry;

std::string RandomCode() {
    std::random_device entropy;
    std::string code;
    // The alphabet has 50 characters (24 small letters, 21 capitals, 5 digits), and the 50 here
    // must change with it: a larger number could pick the terminating null or read past it.
    for (int i = 0; i < 24; ++i) code.push_back("abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY34679"[entropy() % 50]);
    return code;
}

void UsePrivateRegistry(const fs::path& out) {
    // Made absolute so that the variables still name the same folders after a change of working
    // directory.
    const fs::path root = fs::absolute(out) / "registry";
    fs::create_directories(root / "user");
    fs::create_directories(root / "machine");
    // The final 1 replaces a value inherited from the caller's environment. Child processes
    // started later inherit the new one.
    setenv(reg::kCurrentUserFolderVariable, (root / "user").c_str(), 1);
    setenv(reg::kLocalMachineFolderVariable, (root / "machine").c_str(), 1);
}

// Each secret gets its own random code, and only the full access code is handed back.
std::string WriteStationSecrets() {
    const std::string code = RandomCode();
    secrets::WriteSecret(secrets::kControllerKey, secrets::kFullAccessCodeValue, code);
    secrets::WriteSecret(secrets::kControllerKey, secrets::kLimitedAccessCodeValue, RandomCode());
    secrets::WriteSecret(secrets::kDeviceKey, secrets::kFullIoPasswordValue, RandomCode());
    secrets::SetMaintenancePassword(RandomCode());
    return code;
}

bool WriteExamFile(const fs::path& tool, const fs::path& csv, const fs::path& exm) {
    const pid_t child = fork();
    if (child == 0) {
        execl(tool.c_str(), tool.c_str(), csv.c_str(), exm.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, and 127 makes the parent return false.
        _exit(127);
    }
    int status = 0;
    // The child > 0 test comes first because a failed fork gives -1, and waitpid(-1) would wait
    // for any child. A tool ended by a signal counts as failure too.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {
bool RegisterBeside(platform::SharedLibrary& library, const char* file) {
    com::HRESULT (*registerServer)() = nullptr;
    // This function's own address tells OpenBeside which module's folder to look in. The entry
    // point is called only once it is bound.
    return library.OpenBeside(reinterpret_cast<const void*>(&RegisterBeside), file) &&
           library.Bind(registerServer, "DllRegisterServer") && registerServer() == com::S_OK;
}
}  // namespace

bool RegisterDeliverables(platform::SharedLibrary& vanto, platform::SharedLibrary& controller) {
    return RegisterBeside(vanto, "libVanto.so") && RegisterBeside(controller, "libKSController.so");
}

com::HRESULT CreateEmulatedController(emulated_reader::EmulatedKit& kit, const fs::path& moduleFolder,
                                      com::ComPtr<ksctrl::IKSCtrl>& controller, int carouselCode) {
    com::ComPtr<ksctrl::IKSCtrlHost> host;
    com::ComPtr<vanto::IScanner> device;
    com::ComPtr<vanto::IScannerKitSelect> select;
    com::HRESULT result = com::CoCreateInstance(ksctrl::kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                                ksctrl::IID_IKSCtrl, controller.PutVoid());
    if (com::FAILED(result)) return result;
    if ((result = controller.As(ksctrl::IID_IKSCtrlHost, host)) != com::S_OK) return result;
    host->UseModuleFolder(ksctrl::Bstr(fs::absolute(moduleFolder).string()));
    emulated_reader::ReaderConfig config;
    config.carouselCode = carouselCode;
    config.oemText = emulated_reader::OemTextWithSpeedTable();
    kit.Plug(std::make_shared<emulated_reader::EmulatedReader>(config), emulated_reader::kReaderSecondVendorId);
    // A success code other than S_OK becomes E_FAIL, or a caller testing FAILED would take it for
    // a working controller.
    if ((result = host->GetDevice(device.Put())) != com::S_OK) return com::FAILED(result) ? result : com::E_FAIL;
    if ((result = device.As(vanto::IID_IScannerKitSelect, select)) != com::S_OK) return result;
    return select->UseKit(&kit);
}

}  // namespace deskstation
