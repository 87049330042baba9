#pragma once
// The application's form of the image code's host: the application base's
// private temp folder, the one status progress and the wait cursor.

#include "ws/image/ImageHost.h"

#include <memory>
#include <string>

namespace ws {

// tempFolder: the application base's, which outlives the host.
std::unique_ptr<IImageHost> MakeAppImageHost(const std::string& tempFolder);

}  // namespace ws
