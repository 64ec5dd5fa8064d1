#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// A date-time that follows the application-wide time zone and writes itself
// with the application's day and month names.
class ZDateTime
{
public:
    ZDateTime();
    ZDateTime(const ZDateTime& other);
    ZDateTime(const QDateTime& dateTime);
    ZDateTime& operator=(const ZDateTime& other);
    ZDateTime& operator=(const QDateTime& dateTime);
    ~ZDateTime();

    bool IsValid() const { return mDateTime.isValid(); }
    qint64 ToMSecsSinceEpoch() const;
    QDate Date() const;
    QTime Time() const;
    int OffsetFromUtc() const;
    Qt::TimeSpec TimeSpec() const;
    QString TimeZoneAbbreviation() const;

    // Pattern letters d M y h H m s A a; anything else is literal text.
    QString ToString(const QString& pattern) const;
    void ParseFormatString(const QString& pattern, QList<int>& codes, QMap<int, QString>& literals,
                           bool& uses12Hour) const;

    static ZDateTime CurrentDateTime();
    static qint64 CurrentMSecsSinceEpoch();
    static qint64 CurrentSecsSinceEpoch();
    static ZDateTime FromSecsSinceEpoch(qint64 seconds);
    static ZDateTime FromMSecsSinceEpoch(qint64 milliseconds);
    static void SetTimeZoneOffset(int seconds);
    // Back to no zone: conversions use the stored date-time as it is.
    static void ClearTimeZone();

    static void SetDOWShortNames(const QStringList& names);
    static void SetDOWLongNames(const QStringList& names);
    static void SetMonthShortNames(const QStringList& names);
    static void SetMonthLongNames(const QStringList& names);
    static void SetAMStringLC(const QString& text);
    static void SetAMStringUC(const QString& text);
    static void SetPMStringLC(const QString& text);
    static void SetPMStringUC(const QString& text);
    static void InitializeDefaultStrings();

    static QTimeZone sTimeZone;
    static QString sValidExpressionChars;
    static QList<int> sExpressionCharMaxOccurance;
    static QList<int> sExpressionCharBase;
    static QStringList sDOWShortNames;
    static QStringList sDOWLongNames;
    static QStringList sMonthShortNames;
    static QStringList sMonthLongNames;
    static QString sAMStringLC;
    static QString sAMStringUC;
    static QString sPMStringLC;
    static QString sPMStringUC;

private:
    QDateTime InZone() const;

    QDateTime mDateTime;
};
