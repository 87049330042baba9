#pragma once
// A C stream that closes itself: the record, list and task files are read
// and written through stdio, and every early return must close them.

#include <cstdio>
#include <memory>

namespace platform {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace platform
