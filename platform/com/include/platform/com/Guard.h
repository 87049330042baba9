#pragma once
// No C++ exception may leave a COM-style interface method or a C export:
// the caller on the other side is no C++ code that could catch it. Such a
// boundary runs its body through a guard, which turns an exception into a
// failure status: E_OUTOFMEMORY for std::bad_alloc, E_FAIL for anything
// else (or the export's own codes), and reports what it caught to the
// module's sink, usually its log.

#include "platform/com/HResult.h"

#include <exception>
#include <new>

namespace platform::com {

// Receives what a guard caught; `where` names the method. Must not throw.
using GuardReport = void (*)(const char* where, const char* what);
// Each module (each shared library has its own copy) sets its sink once;
// without one, nothing is reported.
void SetGuardReport(GuardReport report);
void ReportGuarded(const char* where, const char* what) noexcept;

// Runs `body`, which returns an HRESULT.
template <typename Body>
HRESULT Guarded(const char* where, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ReportGuarded(where, "out of memory");
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        ReportGuarded(where, e.what());
        return E_FAIL;
    } catch (...) {
        ReportGuarded(where, "unknown exception");
        return E_FAIL;
    }
}

// For C exports with status codes of their own; reports nothing (such
// libraries keep no log).
template <typename Status, typename Body>
Status GuardedStatus(Status outOfMemory, Status failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (...) {
        return failure;
    }
}

}  // namespace platform::com
