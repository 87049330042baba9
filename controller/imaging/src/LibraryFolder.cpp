/*
 * Passes this function's own address to ModuleFolder to identify the module to locate.
 */
#include "imaging/LibraryFolder.h"

#include "platform/SharedLibrary.h"

namespace imaging {

std::filesystem::path DefaultLibraryFolder() {
    return platform::ModuleFolder(reinterpret_cast<const void*>(&DefaultLibraryFolder));
}

}  // namespace imaging
