// Loaded into DCMTK's storescp (LD_PRELOAD) for the benchmark: every file
// it closes after writing is fdatasync'd first, so that storescp pays one
// sync per received object, as a receiver that keeps what it acknowledges
// must. Files opened only for reading are closed as they are.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

extern "C" int fclose(std::FILE* file) {
    using Close = int (*)(std::FILE*);
    static Close next = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "fclose"));
    if (file) {
        const int fd = ::fileno(file);
        const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
            std::fflush(file);
            ::fdatasync(fd);
        }
    }
    return next(file);
}
