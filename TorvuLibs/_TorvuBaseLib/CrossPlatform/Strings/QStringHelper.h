/*
 * Groups static text functions around a set of public format strings that they share, so no
 * instance is ever needed. Install the formats first, then build names, and split a name with the
 * same formats that built it. Apart from the port format, the formats have no lock, so they must
 * be in place before other threads build names.
 */
#pragma once

#include <QChar>
#include <QString>

// Display names of measurements (with units, channel, port or symbol), their
// splitting, calculator identifiers, path pieces and small text conversions.
// The name formats are installed by the application at start-up.
class QStringHelper
{
public:
    static const QChar mLeftToRightMarker;
    static const QChar mRightToLeftMarker;

    // "%1" takes the name and "%2" the units. The text between them also serves as the divider
    // when a name is split, so it must not be empty if splitting is to work.
    static QString mNameUnitsFormat;
    // The counterpart for multi-line names, chosen by the multiLine argument when building and
    // when splitting.
    static QString mMLNameUnitsFormat;
    // Holds the units as "%1"; only the text behind that marker is used, to find where the units
    // end.
    static QString mDelimitedUnitFormat;
    static QString mMeasNameWithPortFormat;
    static QString mMeasNameWithChannelFormat;
    // Used when symbolForm is set and portForm is not.
    static QString mMeasSymbolWithChannelFormat;
    static QString mMeasNameWithSymbolNameFormat;
    static QString mVideoAnalysisObjectNameFormat;
    static QString mUnitFormatDelimiter;
    static QString mRunParamReferenceDataSetName;
    static QString mTrialParamReferenceDataSetName;

    // mMeasNameWithPortFormat is replaced from a request thread while the
    // data engine builds names: replace it only through this call.
    static void SetMeasNameWithPortFormat(const QString& format);

    static int GetByteLength(const QString& text);
    static QString StripFileExtension(const QString& path);
    static QString GetFileExtension(const QString& path);
    static QString GetFileName(const QString& path, bool withExtension);
    static QString StripTerminalSeparators(const QString& path);
    static QString EnsureTerminalSeparator(const QString& path);

    // Empty units return the bare name unless always is set.
    static QString BuildMeasurementUnitName(const QString& name, const QString& units, bool multiLine, bool always);
    // Sets nameFirst only when both markers are found and the units marker is not at the very
    // start.
    static QString GetMeasurementUnitNameDivider(bool multiLine, bool& nameFirst);
    static bool GetMeasurementUnitNameDividerPos(const QString& text, bool multiLine, bool fromEnd, int& pos);
    // Positions refer to the whole text, prefix included. A prefix that text does not start with
    // is ignored.
    static bool GetMeasurementUnitNameDividerPos(const QString& text, const QString& prefix, bool multiLine,
                                                 bool fromEnd, int& pos);
    // Needs both mDelimitedUnitFormat and the matching name format; without either it returns
    // false.
    static bool GetUnitNamePositions(const QString& text, bool multiLine, bool fromEnd, int& start, int& end);
    static bool GetUnitNamePositions(const QString& text, const QString& prefix, bool multiLine, bool fromEnd,
                                     int& start, int& end);

    // An empty qualifier returns the name unchanged, whatever the two flags say.
    static QString BuildDataName(const QString& name, const QString& qualifier, bool symbolForm, bool portForm);
    static QString BuildDataName(const QString& name, const QString& qualifier, const QString& units,
                                 bool symbolForm, bool portForm);
    static QString BuildDataNameWithSymbol(const QString& name, const QString& symbol, bool suppress);
    static QString BuildVideoAnalysisObjectName(const QString& first, const QString& second);

    static bool StringContainsEnglishDigits(const QString& text);
    static bool StringContainsAnySpecifiedChar(const QString& text, const QString& chars);

    // True means the character cannot be used; first selects the stricter rule for the start of an
    // identifier.
    static bool IsNotValidCalculatorTokenCharacter(const QChar& c, bool first);
    static bool StringIsNotValidCalculatorToken(const QString& text, bool allowEmpty);
    // Appends the usable characters to out; true when any was dropped.
    static bool ForceStringToValidCalculatorToken(const QString& text, QString& out);

    // Changes html in place.
    static void ConvertFontPointSizeToPixelSize(QString& html, int dpi);
    static QString BuildQtDateFormat(const QString& order, const QString& separator, bool twoDigitDay,
                                     bool twoDigitMonth, bool fourDigitYear);
};
