/*
 * Supplies the current time through a clock that tests can replace, and turns dates into text from
 * a letter pattern. The clock has three modes, which share one locked state: a fixed time, a
 * caller's function, or the system clock, in that order of precedence. Sleeping follows the same
 * mode, so replaced time involves no real waiting. Formatting splits a date into calendar fields
 * once, then walks the pattern, where the number of repeated letters picks the width or style.
 */
#include "Foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

struct ClockState {
    std::mutex mutex;
    bool fixed = false;
    NSTimeInterval fixedTime = 0;
    std::function<NSTimeInterval()> source;
};

ClockState& clockState() {
    // Never destroyed, so the clock still works for code running during program exit.
    static ClockState* state = new ClockState;
    return *state;
}

NSTimeInterval systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Both tables are indexed directly by struct tm fields, which count months from 0 for January and
// weekdays from 0 for Sunday.
const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Pads the digits before adding the sign, so -5 at width 2 gives "-05". The width is a minimum:
// 123 at width 2 stays "123".
std::string padded(long value, size_t width) {
    std::string s = std::to_string(value < 0 ? -value : value);
    while (s.size() < width) s.insert(s.begin(), '0');
    return value < 0 ? "-" + s : s;
}

}  // namespace

NSTimeInterval Clock::now() {
    ClockState& st = clockState();
    std::function<NSTimeInterval()> source;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.fixed) return st.fixedTime;
        // Copied under the lock but called after it is released, so a source may use Clock itself
        // without deadlocking.
        source = st.source;
    }
    return source ? source() : systemNow();
}

void Clock::setNow(NSTimeInterval secondsSince1970) {
    ClockState& st = clockState();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.fixed = true;
    st.fixedTime = secondsSince1970;
}

// Has an effect only on a fixed time; a source or the system clock moves by itself.
void Clock::advance(NSTimeInterval seconds) {
    ClockState& st = clockState();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.fixed) st.fixedTime += seconds;
}

void Clock::setSource(std::function<NSTimeInterval()> source) {
    ClockState& st = clockState();
    std::lock_guard<std::mutex> lock(st.mutex);
    // A fixed time would otherwise hide the new source.
    st.fixed = false;
    st.source = std::move(source);
}

void Clock::useSystemClock() {
    ClockState& st = clockState();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.fixed = false;
    st.source = nullptr;
}

bool Clock::isFixed() {
    ClockState& st = clockState();
    std::lock_guard<std::mutex> lock(st.mutex);
    // True for a replaced clock of either kind, not just a fixed time.
    return st.fixed || st.source;
}

void Clock::sleepForTimeInterval(NSTimeInterval seconds) {
    // Written this way round so that NaN returns too, along with zero and negative values.
    if (!(seconds > 0)) return;
    {
        ClockState& st = clockState();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.fixed) {
            // Moves the fixed time forward instead of waiting, so code that sleeps until a
            // deadline still reaches it.
            st.fixedTime += seconds;
            return;
        }
        if (st.source) return;  // a test's time source: it decides how time moves
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string NSDate::description() const {
    NSDateFormatter f("yyyy-MM-dd HH:mm:ss Z");
    // UTC keeps the text the same whatever the machine's time zone.
    f.setUTC(true);
    return f.stringFromDate(*this);
}

std::string NSDateFormatter::stringFromDate(const NSDate& date, const std::string& format) {
    return NSDateFormatter(format).stringFromDate(date);
}

std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
    double t = date.timeIntervalSince1970();
    // Rounding down keeps the milliseconds positive before 1970: -0.25 becomes second -1 with 750
    // milliseconds.
    double whole = std::floor(t);
    time_t secs = static_cast<time_t>(whole);
    int millis = static_cast<int>((t - whole) * 1000);
    struct tm tmv {};
    if (utc_) gmtime_r(&secs, &tmv);
    else {
        // localtime_r isn't required to reread the TZ setting, so this picks up a change made
        // while running.
        tzset();
        localtime_r(&secs, &tmv);
    }
    long offset = utc_ ? 0 : tmv.tm_gmtoff;
    std::string out;
    const std::string& f = format_;
    // The loop has no step of its own; each branch must move i past what it consumed.
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '\'') {
            // Quoted text; '' is a literal quote.
            if (i + 1 < f.size() && f[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // Copies up to the closing quote, with a doubled quote inside standing for one:
            // 'o''clock' gives o'clock. Without a closing quote the rest of the pattern is
            // literal, and i ends past the end, which stops the loop.
            size_t j = i + 1;
            for (; j < f.size(); ++j) {
                if (f[j] == '\'') {
                    if (j + 1 < f.size() && f[j + 1] == '\'') {
                        out += '\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                out += f[j];
            }
            i = j + 1;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            out += c;
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == c) ++run;
        switch (c) {
        case 'y': {
            long year = tmv.tm_year + 1900L;
            // Exactly two letters keep the last two digits: 2024 gives "24" for yy, "2024" for y
            // and "02024" for yyyyy.
            out += run == 2 ? padded(year % 100, 2) : padded(year, run);
            break;
        }
        case 'M':
        case 'L':
            // March is "3" for M, "03" for MM, "Mar" for MMM and "March" for MMMM.
            if (run >= 4) out += kMonths[tmv.tm_mon];
            else if (run == 3) out += std::string(kMonths[tmv.tm_mon]).substr(0, 3);
            else out += padded(tmv.tm_mon + 1, run);
            break;
        case 'd':
            out += padded(tmv.tm_mday, run);
            break;
        case 'D':
            out += padded(tmv.tm_yday + 1, run);
            break;
        case 'H':
            out += padded(tmv.tm_hour, run);
            break;
        case 'h': {
            // Twelve-hour time has no zero here: hours 0 and 12 both give 12, and 13 gives 1.
            int h = tmv.tm_hour % 12;
            out += padded(h == 0 ? 12 : h, run);
            break;
        }
        case 'k':
            // Counts hours from 1 to 24, so midnight is 24.
            out += padded(tmv.tm_hour == 0 ? 24 : tmv.tm_hour, run);
            break;
        case 'K':
            out += padded(tmv.tm_hour % 12, run);
            break;
        case 'm':
            out += padded(tmv.tm_min, run);
            break;
        case 's':
            out += padded(tmv.tm_sec, run);
            break;
        case 'S': {
            // Padded first because these are decimal places: 45 milliseconds is "045", giving "0"
            // for S, "04" for SS and "04500" for SSSSS.
            std::string ms = padded(millis, 3);
            if (run <= 3) out += ms.substr(0, run);
            else out += ms + std::string(run - 3, '0');
            break;
        }
        case 'a':
            out += tmv.tm_hour < 12 ? "AM" : "PM";
            break;
        case 'E':
        case 'e':
        case 'c':
            if (run >= 4) out += kDays[tmv.tm_wday];
            else out += std::string(kDays[tmv.tm_wday]).substr(0, 3);
            break;
        case 'Z':
        case 'x':
        case 'X': {
            long off = offset;
            char sign = off < 0 ? '-' : '+';
            // The sign is taken off before dividing, so both parts come out positive. An offset of
            // -12600 seconds gives 3 and 30: "-0330", or "-03:30" for ZZZZZ.
            if (off < 0) off = -off;
            long hh = off / 3600, mm = (off % 3600) / 60;
            if (run >= 5 && c == 'Z') {
                if (offset == 0) out += "Z";
                else out += std::string(1, sign) + padded(hh, 2) + ":" + padded(mm, 2);
            } else {
                out += std::string(1, sign) + padded(hh, 2) + padded(mm, 2);
            }
            break;
        }
        default:
            // Letters with no meaning here are copied through unchanged, as many as were written.
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}
