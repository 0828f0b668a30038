/*
 * Pins date formatting and the replaceable clock to fixed instants, so the expected text can be
 * written out by hand. Each test first builds a TimeZone guard, whose destructor clears TZ and
 * puts the system clock back even when the test ends early.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "Foundation/Date.h"

namespace {
struct TimeZone {
    explicit TimeZone(const char* tz) {
        setenv("TZ", tz, 1);
        // Changing the environment is not enough: tzset makes the C library read TZ again.
        tzset();
    }
    ~TimeZone() {
        unsetenv("TZ");
        tzset();
        Clock::useSystemClock();
    }
};
}  // namespace

TEST(Date, FormatsLocalTimeFromTheSetClock) {
    // A POSIX TZ string counts the offset westward, so the minus sign puts local time ahead and
    // 23:19 UTC becomes 01:19 on the next day.
    TimeZone tz("QUI-2");   // two hours east of UTC, no daylight saving
    Clock::setNow(1797895152.75);   // 2026-12-21 23:19:12.750 UTC
    NSDate now = NSDate::date();
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"MM-dd-yyyy-HH-mm", "12-22-2026-01-19"},
        {"MM-dd-yyyy", "12-22-2026"},
        {"yyyy-MM-dd HH:mm:ss.SSS Z", "2026-12-22 01:19:12.750 +0200"},
        {"'Created' EEE, d MMM yy h:mm a", "Created Tue, 22 Dec 26 1:19 AM"},
    };
    for (const auto& c : cases) EXPECT_EQ(NSDateFormatter::stringFromDate(now, c.pattern), c.text);
    EXPECT_EQ(now.description(), "2026-12-21 23:19:12 +0000");
}

TEST(Date, ClockIsInjectable) {
    TimeZone tz("UTC0");
    Clock::setNow(1000);
    NSDate start;
    Clock::sleepForTimeInterval(3600);   // returns at once: the test clock moves on
    EXPECT_DOUBLE_EQ(NSDate().timeIntervalSinceDate(start), 3600);
    Clock::advance(30);
    EXPECT_DOUBLE_EQ(Clock::now(), 4630);
    EXPECT_DOUBLE_EQ(NSDate::dateWithTimeIntervalSinceNow(-30).timeIntervalSince1970(), 4600);
    Clock::useSystemClock();
    EXPECT_GT(Clock::now(), 1.7e9);
}
