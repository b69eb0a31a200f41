#pragma once

#include <QString>

// A day of the week as profiles and watch settings hold it: a number (0 Sunday .. 6 Saturday)
// and its lower-case English name.
class TarrowDayOfWeek
{
public:
    enum Weekday : int
    {
        SUNDAY = 0,
        MONDAY = 1,
        TUESDAY = 2,
        WEDNESDAY = 3,
        THURSDAY = 4,
        FRIDAY = 5,
        SATURDAY = 6
    };

    TarrowDayOfWeek(const TarrowDayOfWeek&) = default;
    TarrowDayOfWeek& operator=(const TarrowDayOfWeek&) = default;
    virtual ~TarrowDayOfWeek();

    static TarrowDayOfWeek Sunday();
    static TarrowDayOfWeek Monday();
    static TarrowDayOfWeek Tuesday();
    static TarrowDayOfWeek Wednesday();
    static TarrowDayOfWeek Thursday();
    static TarrowDayOfWeek Friday();
    static TarrowDayOfWeek Saturday();
    static TarrowDayOfWeek DefaultWeekStart();

    // Sunday with *ok false for a number above 6. ok may be null.
    static TarrowDayOfWeek FromUint(unsigned int value, bool* ok);
    // The day whose name is exactly text; else Sunday with *ok false. ok may be null.
    static TarrowDayOfWeek FromString(const QString& text, bool* ok);
    static unsigned int ConvertToUint(const TarrowDayOfWeek& day);

    QString ToString() const;

    // Compare the day numbers only.
    bool operator==(const TarrowDayOfWeek& other) const;
    bool operator!=(const TarrowDayOfWeek& other) const;

private:
    TarrowDayOfWeek(Weekday day, const QString& name);

    // The seven days by number, built on first use.
    static const TarrowDayOfWeek* m_int_days_map();
    static TarrowDayOfWeek FromEnum(Weekday day);
    Weekday ToEnum() const;

    Weekday day;
    QString name;
};
