/*
 * Checks that exceptions thrown inside a guarded call come out as status codes and that their text
 * reaches the installed report.
 */
#include "platform/com/Guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::com {
namespace {

// At namespace scope so that the captureless report lambda can reach it.
std::vector<std::string> reported;

TEST(Guard, ExceptionsBecomeFailuresAndAreReported) {
    SetGuardReport([](const char* where, const char* what) { reported.push_back(std::string(where) + ": " + what); });
    EXPECT_EQ(Guarded("Fine", [] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(Guarded("Big", []() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(Guarded("Odd", []() -> HRESULT { throw std::runtime_error("no such thing"); }), E_FAIL);
    EXPECT_EQ(Guarded("Odder", []() -> HRESULT { throw 42; }), E_FAIL);
    EXPECT_EQ(reported, (std::vector<std::string>{"Big: out of memory", "Odd: no such thing", "Odder: unknown exception"}));
    // Without a report the exception still becomes E_FAIL, and the list stays at three entries.
    SetGuardReport(nullptr);
    EXPECT_EQ(Guarded("Quiet", []() -> HRESULT { throw std::logic_error("x"); }), E_FAIL);
    EXPECT_EQ(reported.size(), 3u);
    // The first status answers bad_alloc, the second any other exception here; a normal return
    // passes through.
    EXPECT_EQ(GuardedStatus(0x600, 0x303, []() -> int { throw std::bad_alloc(); }), 0x600);
    EXPECT_EQ(GuardedStatus(0x600, 0x303, []() -> int { throw std::out_of_range("x"); }), 0x303);
    EXPECT_EQ(GuardedStatus(0x600, 0x303, [] { return 0; }), 0);
}

}  // namespace
}  // namespace platform::com
