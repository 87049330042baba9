#pragma once
// A station on a desk: the private set-up the desk programs share. Registry
// hives under an output folder (never /etc), the station's secrets as an
// installation sets them (random, kept only in the private hive), the exam
// file, the deliverables registered, and the controller over an in-process
// emulated reader.

#include "emulated_reader/EmulatedKit.h"
#include "ksctrl/IKSCtrl.h"
#include "platform/SharedLibrary.h"
#include "platform/com/Unknown.h"

#include <filesystem>
#include <string>

namespace deskstation {

// A fresh random secret (24 characters that cannot be mistaken for each other).
std::string RandomCode();

// The current-user and local-machine hives become out/registry/{user,machine}.
void UsePrivateRegistry(const std::filesystem::path& out);

// Writes the full and limited access codes, the full I/O password and the
// maintenance password; returns the full access code the program unlocks
// the controller with.
std::string WriteStationSecrets();

// Runs `tool CSV EXM`; true when it wrote the exam file.
bool WriteExamFile(const std::filesystem::path& tool, const std::filesystem::path& csv,
                   const std::filesystem::path& exm);

// Registers libVanto.so and libKSController.so from this program's folder
// (kept loaded by the two handles).
bool RegisterDeliverables(platform::SharedLibrary& vanto, platform::SharedLibrary& controller);

// The carousel codes of the emulated reader: 1 is carousel type 257 (a
// plain plate), 63 is type 319 (a 14 × 17 in plate read along its long side).
inline constexpr int kPlainPlateCarousel = 1;
inline constexpr int kChestPlateCarousel = 63;

// Creates "KSController.KSCtrl" with its settings file folder `moduleFolder`
// and plugs an emulated reader into its device: the carousel `carouselCode`,
// a speed-class table in its OEM text. `kit` must outlive the controller.
platform::com::HRESULT CreateEmulatedController(emulated_reader::EmulatedKit& kit,
                                                const std::filesystem::path& moduleFolder,
                                                platform::com::ComPtr<ksctrl::IKSCtrl>& controller,
                                                int carouselCode = kPlainPlateCarousel);

}  // namespace deskstation
