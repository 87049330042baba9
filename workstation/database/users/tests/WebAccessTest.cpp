/*
 * Tests the login throttle and the web sessions against a clock that the tests move themselves, so
 * pauses and idle times pass at once. The fixture installs this clock before each test and takes
 * it away afterwards. The time it shows is not set back between tests, so a test may rely on
 * differences in time but not on a starting value.
 */
#include "ws/users/WebAccess.h"

#include "ws/foundation/DateTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace ws;

namespace {

std::atomic<std::time_t> g_now{1700000000};
std::time_t TestClock() { return g_now.load(); }

class WebAccess : public ::testing::Test {
protected:
    void SetUp() override { DateTime::SetClock(&TestClock); }
    void TearDown() override { DateTime::SetClock(nullptr); }
    static void Advance(std::time_t seconds) { g_now += seconds; }
};

}  // namespace

TEST_F(WebAccess, RepeatedFailuresPauseTheChecksOfThatLogin) {
    struct Step {
        int failures;
        std::time_t pause;
    };
    // From the third failure on the pause doubles, 2^(n-3) seconds: 3 gives 1, 5 gives 4, 11 gives
    // 256. At 12 it would be 512, which the limit of 300 cuts.
    for (Step s : {Step{1, 0}, Step{2, 0}, Step{3, 1}, Step{4, 2}, Step{5, 4}, Step{11, 256}, Step{12, 300},
                   Step{1000, 300}})
        EXPECT_EQ(LoginThrottle::PauseAfter(s.failures), s.pause) << s.failures;

    LoginThrottle throttle;
    EXPECT_EQ(throttle.Failed("alice"), 1);
    EXPECT_EQ(throttle.Failed("alice"), 2);
    EXPECT_EQ(throttle.Wait("alice"), 0);
    EXPECT_EQ(throttle.Failed("alice"), 3);
    EXPECT_EQ(throttle.Wait("alice"), 1);
    EXPECT_EQ(throttle.Wait("bobby"), 0);  // another login is not held up
    Advance(1);
    EXPECT_EQ(throttle.Wait("alice"), 0);
    EXPECT_EQ(throttle.Failed("alice"), 4);
    EXPECT_EQ(throttle.Wait("alice"), 2);
    throttle.Succeeded("alice");
    EXPECT_EQ(throttle.Wait("alice"), 0);
    EXPECT_EQ(throttle.Failed("alice"), 1);
}

TEST_F(WebAccess, SessionsAreRandomTokensThatExpireWhenIdle) {
    WebSessions sessions;
    std::string token = sessions.Open("alice");
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::set<std::string> tokens{token};
    for (int i = 0; i < 20; ++i) tokens.insert(sessions.Open("alice"));
    // The first token and twenty more: one repeated token would leave the set smaller.
    EXPECT_EQ(tokens.size(), 21u);

    EXPECT_EQ(sessions.Find(token), std::optional<std::string>("alice"));
    EXPECT_EQ(sessions.Find(std::string(64, '0')), std::nullopt);
    EXPECT_EQ(sessions.Find("short"), std::nullopt);

    Advance(WebSessions::kIdleSeconds - 1);
    EXPECT_TRUE(sessions.Find(token));  // used: idle time starts again
    Advance(WebSessions::kIdleSeconds - 1);
    EXPECT_TRUE(sessions.Find(token));
    // Exactly kIdleSeconds without use is already too long, while one second less still passed
    // above.
    Advance(WebSessions::kIdleSeconds);
    EXPECT_FALSE(sessions.Find(token));

    std::string bobby = sessions.Open("bobby");
    std::string alice = sessions.Open("alice");
    sessions.Close(bobby);
    EXPECT_FALSE(sessions.Find(bobby));
    sessions.CloseAll("alice");
    EXPECT_FALSE(sessions.Find(alice));
}
