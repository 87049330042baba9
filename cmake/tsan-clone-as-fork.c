/* Linked into the test programs of the tsan preset only.
 *
 * Qt 6.4 starts a QProcess child with clone(CLONE_VM | CLONE_VFORK): the
 * child runs in the parent's memory, on the parent's thread state, until it
 * executes the program. ThreadSanitizer's clone interceptor undoes its fork
 * bookkeeping once in that child and once more in the parent, after which
 * the starting thread's locks, waits and thread joins are no longer seen:
 * every later access of that thread to shared data is reported as a race.
 * (Newer Qt forks plainly when it finds a sanitizer.)
 *
 * This program's clone comes before the runtime's: a vfork-like clone
 * becomes a plain fork, which the interceptor handles, and the child still
 * only runs up to its exec. Every other clone goes through unchanged. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFn)(int (*)(void*), void*, int, void*, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    /* The optional arguments, passed on as they came (glibc reads only the
     * ones the flags name). */
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    const int vforkLike = CLONE_VM | CLONE_VFORK;
    if ((flags & vforkLike) == vforkLike && !(flags & CLONE_THREAD)) flags &= ~vforkLike;
    CloneFn next = (CloneFn)dlsym(RTLD_NEXT, "clone");
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
