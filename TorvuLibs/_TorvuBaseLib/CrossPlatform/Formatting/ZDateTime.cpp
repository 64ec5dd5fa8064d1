/*
 * Wraps a QDateTime whose fields are read in one zone shared by all instances, and writes it as
 * text from a pattern. The stored value is not converted when the zone changes; InZone converts it
 * at each read, so existing objects follow a new zone. Formatting takes two steps:
 * ParseFormatString turns the pattern into number codes plus literal pieces, and ToString replaces
 * each code with a field or a name. The letter tables and names are static and are filled by the
 * first construction or name setter.
 */
#include "Formatting/ZDateTime.h"

#include "Formatting/ZNumberFormatter.h"

#include <limits>

// An invalid zone means that none has been chosen.
QTimeZone ZDateTime::sTimeZone;
// A letter's position here is its index into the two tables below, so all three must keep the same
// order.
QString ZDateTime::sValidExpressionChars = QStringLiteral("dMyhHmsAa");
QList<int> ZDateTime::sExpressionCharMaxOccurance;
QList<int> ZDateTime::sExpressionCharBase;
QStringList ZDateTime::sDOWShortNames;
QStringList ZDateTime::sDOWLongNames;
QStringList ZDateTime::sMonthShortNames;
QStringList ZDateTime::sMonthLongNames;
QString ZDateTime::sAMStringLC = QStringLiteral("!am!");
QString ZDateTime::sAMStringUC = QStringLiteral("!AM!");
QString ZDateTime::sPMStringLC = QStringLiteral("!pm!");
QString ZDateTime::sPMStringUC = QStringLiteral("!PM!");

ZDateTime::ZDateTime()
{
    InitializeDefaultStrings();
}

ZDateTime::ZDateTime(const ZDateTime& other)
    : mDateTime(other.mDateTime)
{
    InitializeDefaultStrings();
}

ZDateTime::ZDateTime(const QDateTime& dateTime)
    : mDateTime(dateTime)
{
    InitializeDefaultStrings();
}

ZDateTime& ZDateTime::operator=(const ZDateTime& other)
{
    mDateTime = other.mDateTime;
    return *this;
}

ZDateTime& ZDateTime::operator=(const QDateTime& dateTime)
{
    mDateTime = dateTime;
    return *this;
}

ZDateTime::~ZDateTime() = default;

void ZDateTime::InitializeDefaultStrings()
{
    // The run-length table doubles as the mark that the defaults are in place, so later
    // constructions do not overwrite names set meanwhile.
    if (!sExpressionCharMaxOccurance.isEmpty())
        return;
    // Longest run and first code of each letter in sValidExpressionChars. M is at index 1 with
    // base 5, so M to MMMM become codes 5 to 8.
    sExpressionCharMaxOccurance = {4, 4, 4, 2, 2, 2, 2, 1, 1};
    sExpressionCharBase = {1, 5, 9, 11, 13, 15, 17, 19, 20};
    // Sunday comes first, matching the day index that ToString computes.
    sDOWShortNames = QStringList{"!Sun!", "!Mon!", "!Tue!", "!Wed!", "!Thur", "!Fri!", "!Sat!"};
    sDOWLongNames = QStringList{"!Sunday!", "!Monday!", "!Tuesday!", "!Wednesday!", "!Thursday", "!Friday!",
                                "!Saturday!"};
    sMonthShortNames = QStringList{"!Jan!", "!Feb!", "!Mar!", "!Apr!", "!May!", "!Jun!",
                                   "!Jul!", "!Aug!", "!Sep!", "!Oct!", "!Nov!", "!Dec!"};
    sMonthLongNames = QStringList{"!January!", "!February!", "!March!",     "!April!",   "!May!",      "!June!",
                                  "!July!",    "!August!",   "!September!", "!October!", "!November!", "!December!"};
}

QDateTime ZDateTime::InZone() const
{
    // The conversion changes the calendar fields and the offset but not the instant.
    if (sTimeZone.isValid())
        return mDateTime.toTimeZone(sTimeZone);
    return mDateTime;
}

qint64 ZDateTime::ToMSecsSinceEpoch() const { return InZone().toMSecsSinceEpoch(); }
QDate ZDateTime::Date() const { return InZone().date(); }
// Offered with ZDateTime's interface; nothing here asks for these yet.
QTime ZDateTime::Time() const { return InZone().time(); }
int ZDateTime::OffsetFromUtc() const { return InZone().offsetFromUtc(); }
Qt::TimeSpec ZDateTime::TimeSpec() const { return InZone().timeSpec(); }
QString ZDateTime::TimeZoneAbbreviation() const { return InZone().timeZoneAbbreviation(); }

ZDateTime ZDateTime::CurrentDateTime()
{
    QDateTime now = QDateTime::currentDateTime();
    if (sTimeZone.isValid())
        now = now.toTimeZone(sTimeZone);
    return ZDateTime(now);
}

qint64 ZDateTime::CurrentMSecsSinceEpoch()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Offered with ZDateTime's interface; only the tests ask for it.
qint64 ZDateTime::CurrentSecsSinceEpoch()
{
    return CurrentMSecsSinceEpoch() / 1000;
}

ZDateTime ZDateTime::FromSecsSinceEpoch(qint64 seconds)
{
    // Beyond the millisecond range there is no date: an invalid date-time.
    const qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    // The limit is rounded down to 9223372036854775, so the multiplication by 1000 below cannot
    // overflow in either direction.
    if (seconds > limit || seconds < -limit)
        return ZDateTime();
    return FromMSecsSinceEpoch(seconds * 1000);
}

ZDateTime ZDateTime::FromMSecsSinceEpoch(qint64 milliseconds)
{
    if (sTimeZone.isValid())
        return ZDateTime(QDateTime::fromMSecsSinceEpoch(milliseconds, sTimeZone));
    return ZDateTime(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime));
}

void ZDateTime::SetTimeZoneOffset(int seconds)
{
    // Seconds east of UTC, so 3600 is one hour ahead. A fixed offset has no daylight saving
    // changes.
    sTimeZone = QTimeZone(seconds);
}

// Lets the tests go back to the machine's own zone; the product keeps the zone it was given.
void ZDateTime::ClearTimeZone()
{
    sTimeZone = QTimeZone();
}

void ZDateTime::SetDOWShortNames(const QStringList& names)
{
    // Filling the defaults first is needed: otherwise the next construction would find the tables
    // empty and replace the names just set.
    InitializeDefaultStrings();
    // A list of any other length is ignored and the old names stay, so the lookups by day keep
    // seven entries.
    if (names.size() == 7)
        sDOWShortNames = names;
}

void ZDateTime::SetDOWLongNames(const QStringList& names)
{
    InitializeDefaultStrings();
    if (names.size() == 7)
        sDOWLongNames = names;
}

void ZDateTime::SetMonthShortNames(const QStringList& names)
{
    InitializeDefaultStrings();
    // The names must start with January, because ToString looks them up with the month minus one.
    if (names.size() == 12)
        sMonthShortNames = names;
}

void ZDateTime::SetMonthLongNames(const QStringList& names)
{
    InitializeDefaultStrings();
    if (names.size() == 12)
        sMonthLongNames = names;
}

void ZDateTime::SetAMStringLC(const QString& text) { sAMStringLC = text; }
void ZDateTime::SetAMStringUC(const QString& text) { sAMStringUC = text; }
void ZDateTime::SetPMStringLC(const QString& text) { sPMStringLC = text; }
void ZDateTime::SetPMStringUC(const QString& text) { sPMStringUC = text; }

// Each piece of the pattern adds one code. Code 0 marks literal text, kept in literals under the
// index of that code: "dd.MM.yyyy" gives the codes 2, 0, 6, 0, 10 with "." at the keys 1 and 3.
void ZDateTime::ParseFormatString(const QString& pattern, QList<int>& codes, QMap<int, QString>& literals,
                                  bool& uses12Hour) const
{
    codes.clear();
    literals.clear();
    uses12Hour = false;
    int i = 0;
    const int length = pattern.length();
    while (i < length) {
        const QChar c = pattern.at(i);
        const int which = sValidExpressionChars.indexOf(c);
        if (which < 0) {
            int end = i;
            // Neighbouring literal characters are gathered into one piece, which leaves i at the
            // next pattern letter or at the end.
            while (end < length && sValidExpressionChars.indexOf(pattern.at(end)) < 0)
                ++end;
            literals.insert(codes.size(), pattern.mid(i, end - i));
            codes.append(0);
            i = end;
            continue;
        }
        const int maxRun = sExpressionCharMaxOccurance.value(which, 1);
        int n = 0;
        // A run longer than the letter's maximum is split: "ddddd" is read as "dddd" followed by
        // "d".
        while (i + n < length && pattern.at(i + n) == c && n < maxRun)
            ++n;
        const int base = sExpressionCharBase.value(which, 0);
        // Years do not follow the base-plus-length rule. Two letters give code 9 and four give
        // code 10; a single y is literal, and yyy is a two-digit year followed by a literal y.
        if (c == QLatin1Char('y')) {
            if (n == 1) {
                literals.insert(codes.size(), QStringLiteral("y"));
                codes.append(0);
            } else if (n == 3) {
                codes.append(9);
                literals.insert(codes.size(), QStringLiteral("y"));
                codes.append(0);
            } else {
                codes.append(n == 2 ? 9 : 10);
            }
        } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            // The flag covers the whole pattern, including an h that stands before the a. ToString
            // therefore parses everything before it writes the first hour.
            uses12Hour = true;
            codes.append(base);
        } else {
            codes.append(base + n - 1);
        }
        i += n;
    }
}

namespace {
QString Padded(int value, int width)
{
    // The width is a minimum: 7 with width 2 becomes "07", while a longer number is written in
    // full.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString DateField(int value, int width)
{
    QString text = Padded(value, width);
    // Called for day, month and year numbers; ToString writes hours, minutes and seconds with
    // Padded directly.
    ZNumberFormatter::CheckSubstituteNativeDigits(text);
    return text;
}
}

QString ZDateTime::ToString(const QString& pattern) const
{
    const QDateTime zoned = InZone();
    if (!zoned.isValid())
        return QString();
    QList<int> codes;
    QMap<int, QString> literals;
    bool uses12Hour = false;
    ParseFormatString(pattern, codes, literals, uses12Hour);

    const QDate date = zoned.date();
    const QTime time = zoned.time();
    // Qt counts Monday as 1 and Sunday as 7; the remainder moves Sunday to 0, the first entry of
    // the name lists.
    const int dayOfWeek = date.dayOfWeek() % 7;
    int hour12 = time.hour();
    // With an a or A in the pattern, 15 becomes 3 while 12 stays 12. Without one, h writes the
    // 24-hour value just as H does.
    if (uses12Hour && hour12 > 12)
        hour12 -= 12;

    QString text;
    for (int i = 0; i < codes.size(); ++i) {
        switch (codes.at(i)) {
        case 0: text += literals.value(i); break;
        case 1: text += DateField(date.day(), 1); break;
        case 2: text += DateField(date.day(), 2); break;
        case 3: text += sDOWShortNames.value(dayOfWeek); break;
        case 4: text += sDOWLongNames.value(dayOfWeek); break;
        case 5: text += DateField(date.month(), 1); break;
        case 6: text += DateField(date.month(), 2); break;
        case 7: text += sMonthShortNames.value(date.month() - 1); break;
        case 8: text += sMonthLongNames.value(date.month() - 1); break;
        // Adding 100 before the second remainder keeps the result from 0 to 99 for negative years
        // too: 2007 gives "07" and -5 gives 95.
        case 9: text += DateField(((date.year() % 100) + 100) % 100, 2); break;
        case 10: text += DateField(date.year(), 1); break;
        case 11: text += Padded(uses12Hour ? hour12 : time.hour(), 1); break;
        case 12: text += Padded(uses12Hour ? hour12 : time.hour(), 2); break;
        case 13: text += Padded(time.hour(), 1); break;
        case 14: text += Padded(time.hour(), 2); break;
        case 15: text += Padded(time.minute(), 1); break;
        case 16: text += Padded(time.minute(), 2); break;
        case 17: text += Padded(time.second(), 1); break;
        case 18: text += Padded(time.second(), 2); break;
        // Hour 12 already counts as afternoon.
        case 19: text += time.hour() < 12 ? sAMStringUC : sPMStringUC; break;
        case 20: text += time.hour() < 12 ? sAMStringLC : sPMStringLC; break;
        default: break;
        }
    }
    return text;
}
