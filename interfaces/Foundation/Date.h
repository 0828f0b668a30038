#pragma once
// Dates as seconds since 1970 (UTC), a process-wide clock that tests can set, and local-time
// formatting. All of it is safe from any thread.
#include <functional>
#include <string>
#include <utility>

using NSTimeInterval = double;

// The clock every NSDate::date() reads. By default the system clock; tests fix it or advance it.
class Clock {
public:
    static NSTimeInterval now();                         // seconds since 1970
    static void setNow(NSTimeInterval secondsSince1970); // fixes the clock at this time
    static void advance(NSTimeInterval seconds);         // moves a fixed clock on (no-op otherwise)
    static void setSource(std::function<NSTimeInterval()> source);  // any function of time
    static void useSystemClock();                        // back to the real time
    static bool isFixed();                               // true while a test time is in force
    // Sleeps the calling thread; with a test clock in force the clock moves on by seconds and
    // the call returns at once.
    static void sleepForTimeInterval(NSTimeInterval seconds);
};

class NSDate {
public:
    NSDate() : t_(Clock::now()) {}
    static NSDate date() { return NSDate(); }
    static NSDate dateWithTimeIntervalSince1970(NSTimeInterval t) { return NSDate(t, 0); }
    static NSDate dateWithTimeIntervalSinceNow(NSTimeInterval t) { return NSDate(Clock::now() + t, 0); }
    static NSDate distantPast() { return NSDate(-62135769600.0, 0); }
    static NSDate distantFuture() { return NSDate(64092211200.0, 0); }

    NSTimeInterval timeIntervalSince1970() const { return t_; }
    NSTimeInterval timeIntervalSinceNow() const { return t_ - Clock::now(); }
    NSTimeInterval timeIntervalSinceDate(const NSDate& other) const { return t_ - other.t_; }
    NSDate dateByAddingTimeInterval(NSTimeInterval seconds) const { return NSDate(t_ + seconds, 0); }
    // "yyyy-MM-dd HH:mm:ss +0000" in UTC (Cocoa's description).
    std::string description() const;

    friend bool operator==(const NSDate& a, const NSDate& b) { return a.t_ == b.t_; }
    friend auto operator<=>(const NSDate& a, const NSDate& b) { return a.t_ <=> b.t_; }

private:
    NSDate(NSTimeInterval t, int) : t_(t) {}
    NSTimeInterval t_;
};

// Formats dates by a pattern in the local time zone (TZ honoured), Gregorian, ASCII digits.
// Fields: yyyy yy MMMM MMM MM M dd d HH H hh h mm m ss s SSS a EEEE EEE Z ZZZZZ; 'quoted'
// text and any other character are copied ("MM-dd-yyyy-HH-mm" -> "12-21-2026-21-19").
class NSDateFormatter {
public:
    NSDateFormatter() = default;
    explicit NSDateFormatter(std::string format) : format_(std::move(format)) {}
    void setDateFormat(const std::string& format) { format_ = format; }
    const std::string& dateFormat() const { return format_; }
    // Formats in UTC instead of local time.
    void setUTC(bool utc) { utc_ = utc; }
    std::string stringFromDate(const NSDate& date) const;
    static std::string stringFromDate(const NSDate& date, const std::string& format);

private:
    std::string format_;
    bool utc_ = false;
};
