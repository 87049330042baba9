#pragma once
// The workstation's calendar value: a date and a time of day, each of which
// may be absent. Month and day are stored 0-based (every text form shows
// them 1-based); the day is not tested against the month's length.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace ws {

class XML;

class DateTime {
public:
    // Kinds for Parse.
    static constexpr int kDate = 2;
    static constexpr int kTime = 4;
    static constexpr int kDateAndTime = 6;

    DateTime() = default;
    DateTime(const DateTime& other) { Assign(other); }
    DateTime& operator=(const DateTime& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    virtual ~DateTime() = default;

    int Year() const { return year_; }
    int Month() const { return month_; }
    int Day() const { return day_; }
    int Hour() const { return hour_; }
    int Minute() const { return minute_; }
    double Second() const { return second_; }
    bool HasDate() const { return year_ >= 0; }
    bool HasTime() const { return hour_ >= 0; }
    bool IsEmpty() const { return !HasDate() && !HasTime(); }
    // All six members equal.
    bool operator==(const DateTime& other) const;

    bool SetDate(int year, int month, int day);
    bool SetTime(int hour, int minute, double second);
    bool Set(int year, int month, int day, int hour, int minute, double second);
    void ClearDate() { year_ = -1, month_ = 0, day_ = 0; }
    void ClearTime() { hour_ = -1, minute_ = 0, second_ = 0.0; }
    void Clear() { ClearDate(), ClearTime(); }
    void SetNow();
    // 'a'/'A' last access, 'c'/'C' creation, anything else last modification.
    bool SetFromFileTime(const std::filesystem::path& path, char which);
    void Assign(const DateTime& other);

    bool IsAfter(const DateTime& other) const;
    bool IsAtOrAfter(const DateTime& other) const { return *this == other || IsAfter(other); }
    bool IsBefore(const DateTime& other) const { return !IsAtOrAfter(other); }

    bool ParseDate(const char* text);
    bool ParseTime(const char* text);
    // Returns the kind that succeeded (2, 4, 6) or 0.
    int Parse(const char* text, int kind);

    double GetJulianDay() const;
    // Sets a missing time to midnight (the value changes).
    double GetSeconds();
    void SetFromSeconds(double seconds);
    void AddSeconds(double n) { SetFromSeconds(GetSeconds() + n); }
    double GetTotalSeconds() const;

    int GetDateNumber() const;
    void SetDateNumber(int n);
    double GetTimeNumber() const;
    void SetTimeNumber(double x);

    DateTime WithMinimums() const;
    // A missing time becomes the last instant of the day, so that open ranges
    // include the whole of their last hour.
    DateTime WithMaximums() const;

    // strftime with English month names whatever the process locale.
    bool Format(std::string& out, const char* pattern) const;
    bool FormatDate(std::string& out, bool dicom) const;
    bool FormatTime(std::string& out, bool dicom) const;
    bool FormatShortDate(std::string& out, bool dicom) const;
    bool FormatDateTime(std::string& out, bool dicom) const;
    static std::string FormatNow(bool dicom);

    bool Serialize(std::FILE* stream, bool load);
    bool Exchange(XML& xml, bool load);

    // The local clock; tests replace it.
    using Clock = std::time_t (*)();
    static void SetClock(Clock clock);
    static std::time_t Now();

private:
    void SetFromLocalTime(std::time_t t);
    void SetDateFromJulian(double x);

    int year_ = -1;
    int month_ = 0;
    int day_ = 0;
    int hour_ = -1;
    int minute_ = 0;
    double second_ = 0.0;
};

}  // namespace ws
