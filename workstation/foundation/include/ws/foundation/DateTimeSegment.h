/*
 * Keeps a start and an end as two independent DateTime members, both without date and time after
 * construction or Reset. Nothing in the inline code compares them, so a start later than the end
 * can be stored. The const members leave both ends as they are, while Start and End give direct
 * access to them.
 */
#pragma once
// A range of two DateTime values with the DICOM range syntax: "*", a single
// value, or a start and an end joined by "-", either end open. An end without
// date and without time is open.

#include "ws/foundation/DateTime.h"

#include <cstdio>
#include <string>

namespace ws {

class XML;

class DateTimeSegment {
public:
    DateTimeSegment() = default;
    DateTimeSegment(const DateTimeSegment& other) { Assign(other); }
    DateTimeSegment& operator=(const DateTimeSegment& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    virtual ~DateTimeSegment() = default;

    void Reset() { start_.Clear(), end_.Clear(); }
    // Returns a copy, so DateTime::GetSeconds, which sets a missing time to midnight, can be
    // called on it without altering the segment; called through Start(), it would alter it.
    DateTime GetStart() const { return start_; }
    DateTime GetEnd() const { return end_; }
    DateTime& Start() { return start_; }
    DateTime& End() { return end_; }
    void Assign(const DateTimeSegment& other) {
        start_.Assign(other.start_);
        end_.Assign(other.end_);
    }
    // An absent date shows as year -1 and an absent time as hour -1, so a single end holding just
    // a time already makes the segment non-empty.
    bool IsEmpty() const {
        return start_.Year() < 0 && start_.Hour() < 0 && end_.Year() < 0 && end_.Hour() < 0;
    }

    void SetDate(int year, int month, int day);
    void SetDateNumber(int n);
    void SetTimeNumber(double x);
    void SetRelativeToNow(double a, double b);
    void SetDatesAndTimes(const DateTimeSegment& dates, const DateTimeSegment& times);
    void Normalise();
    DateTimeSegment FullRange() const;

    bool Contains(const DateTime& t) const;
    bool Overlaps(const DateTimeSegment& other) const;
    bool TimesOverlap(const DateTimeSegment& other) const;
    void Narrow(double a, double b);

    bool Parse(const char* text, int kind);
    bool FormatDate(std::string& out, bool dicom) const;
    bool FormatTime(std::string& out, bool dicom) const;
    bool FormatDateTime(std::string& out, bool dicom) const;

    bool Serialize(std::FILE* stream, bool load);
    bool Exchange(XML& xml, bool load);

private:
    bool ParseRange(const char* text, const char* dash, int kind, bool ordered = true);
    template <typename Fn>
    bool FormatJoined(std::string& out, bool dicom, Fn format) const;

    DateTime start_;
    DateTime end_;
};

}  // namespace ws
