/*
 * Drives one handshake object through its outcomes Built, TimedOut and Ended: one side announces
 * an image and waits, the client reports it handled. The state carries over from step to step, so
 * the order of the calls matters.
 */
#include "CPlateHandshake.h"

#include <gtest/gtest.h>

#include <thread>

namespace ksctrl::test {
namespace {

using Outcome = CPlateHandshake::Outcome;
constexpr std::chrono::milliseconds kShort{20};

TEST(PlateHandshake, WaitsForTheClientBoundedAndEndsWhenTheControllerStops) {
    CPlateHandshake h;
    h.SetRunning(true);
    h.Announced();
    std::thread client([&] { h.Handled(); });
    EXPECT_EQ(h.WaitHandled(std::chrono::seconds(20)), Outcome::Built);
    client.join();

    h.Announced();
    EXPECT_EQ(h.WaitHandled(kShort), Outcome::TimedOut) << "a client that does not pump";
    h.Handled();  // the late block of that image
    h.Announced();
    EXPECT_EQ(h.WaitHandled(kShort), Outcome::TimedOut) << "the late block does not stand for the next image";
    h.Handled();
    h.Announced();
    h.Handled();
    EXPECT_EQ(h.WaitHandled(kShort), Outcome::Built);

    EXPECT_TRUE(h.Pause(std::chrono::milliseconds(1)));
    h.Announced();
    h.SetRunning(false);
    // The announced image is still unhandled here. If stopping did not end the wait and the pause
    // at once, the limits of an hour would hang the test.
    EXPECT_EQ(h.WaitHandled(std::chrono::hours(1)), Outcome::Ended);
    EXPECT_FALSE(h.Pause(std::chrono::hours(1)));
    h.SetRunning(true);
    h.Handled();  // queued before the disconnection, taken after it
    h.Announced();
    EXPECT_EQ(h.WaitHandled(kShort), Outcome::TimedOut);
}

}  // namespace
}  // namespace ksctrl::test
