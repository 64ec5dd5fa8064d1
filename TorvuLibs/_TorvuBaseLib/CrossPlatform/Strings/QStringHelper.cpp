/*
 * Builds display names by filling "%1" and "%2" in shared format strings, and splits such names
 * again by deriving the divider from the same formats. Building and splitting therefore agree only
 * while the formats stay unchanged between the two. The formats start empty and have to be
 * installed before names are built. One of them may change while other threads run, and it alone
 * is read and written under a mutex. The remaining functions work on their arguments only: path
 * pieces, calculator identifiers, font sizes and date patterns.
 */
#include "Strings/QStringHelper.h"

#include <QDir>
#include "Threads/ZMutex.h"
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

// These direction marks have no width but count in length() and in comparisons, so two names that
// look equal may differ by one.
const QChar QStringHelper::mLeftToRightMarker(0x200E);
const QChar QStringHelper::mRightToLeftMarker(0x200F);

// QString::arg on an empty format returns an empty string, so a missing format loses the whole
// name. Only BuildMeasurementUnitName has a built-in layout to fall back on.
QString QStringHelper::mNameUnitsFormat;
QString QStringHelper::mMLNameUnitsFormat;
QString QStringHelper::mDelimitedUnitFormat;
QString QStringHelper::mMeasNameWithPortFormat;
QString QStringHelper::mMeasNameWithChannelFormat;
QString QStringHelper::mMeasSymbolWithChannelFormat;
QString QStringHelper::mMeasNameWithSymbolNameFormat;
QString QStringHelper::mVideoAnalysisObjectNameFormat;
QString QStringHelper::mUnitFormatDelimiter;
QString QStringHelper::mRunParamReferenceDataSetName;
QString QStringHelper::mTrialParamReferenceDataSetName;

int QStringHelper::GetByteLength(const QString& text)
{
    // Counts UTF-16 storage, two bytes per QChar, without a terminator. "abc" gives 6, and a
    // character outside the basic plane, held as two QChars, gives 4. It is not the UTF-8 size.
    return text.length() * 2;
}

// Offered with QStringHelper's interface; only the tests ask for it.
QString QStringHelper::StripFileExtension(const QString& path)
{
    // Cuts at the last dot, so "a.tar.gz" gives "a.tar". A path without a dot gives an empty
    // string, not the path itself.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return path.left(dot);
}

QString QStringHelper::GetFileExtension(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const int dot = native.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // The dot belongs to the result: "run.txt" gives ".txt". GetFileName relies on this to take
    // the dot away together with the extension.
    return native.mid(dot);
}

// Offered with QStringHelper's interface; only the tests ask for it.
QString QStringHelper::GetFileName(const QString& path, bool withExtension)
{
    // Converting first lets the single search for QDir::separator() find a "/" on Windows too.
    const QString native = QDir::toNativeSeparators(path);
    const int sep = native.lastIndexOf(QDir::separator());
    // A bare file name has no separator and gives an empty string, so callers must pass a path
    // with a directory part.
    if (sep < 0)
        return QString();
    QString name = native.mid(sep + 1);
    if (!withExtension) {
        const QString ext = GetFileExtension(path);
        if (!ext.isEmpty())
            name.remove(ext);
    }
    return name;
}

QString QStringHelper::StripTerminalSeparators(const QString& path)
{
    // Strips a whole run of either slash on every platform: "a/b//" becomes "a/b", and a path of
    // slashes alone becomes empty.
    int end = path.length();
    while (end > 0 && (path.at(end - 1) == QLatin1Char('/') || path.at(end - 1) == QLatin1Char('\\')))
        --end;
    return path.left(end);
}

QString QStringHelper::EnsureTerminalSeparator(const QString& path)
{
    // Either slash counts as a terminator, so a path ending in "/" gets no second separator on
    // Windows. An empty path becomes the separator alone.
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QDir::separator();
}

QString QStringHelper::BuildMeasurementUnitName(const QString& name, const QString& units, bool multiLine,
                                                bool always)
{
    // With always set, empty units still get their brackets: "Force" becomes "Force ()" in the
    // built-in layout.
    if (units.isEmpty() && !always)
        return name;
    if (multiLine) {
        if (!mMLNameUnitsFormat.isEmpty())
            return mMLNameUnitsFormat.arg(name).arg(units);
        return name + QLatin1Char('\n') + QLatin1Char('(') + units + QLatin1Char(')');
    }
    if (!mNameUnitsFormat.isEmpty())
        return mNameUnitsFormat.arg(name).arg(units);
    return name + QLatin1String(" (") + units + QLatin1Char(')');
}

QString QStringHelper::GetMeasurementUnitNameDivider(bool multiLine, bool& nameFirst)
{
    // Returns the text between the two markers. For "%1 (%2)", first is 0 and second is 4, so
    // mid(2, 2) gives " (". An empty result means that names cannot be split, either because a
    // marker is absent or because the units come first.
    const QString& format = multiLine ? mMLNameUnitsFormat : mNameUnitsFormat;
    const int first = format.indexOf(QLatin1String("%1"));
    const int second = format.indexOf(QLatin1String("%2"));
    // This return leaves nameFirst as the caller set it, so callers initialise it beforehand.
    if (first < 0 || second <= 0)
        return QString();
    nameFirst = first < second;
    if (!nameFirst)
        return QString();
    return format.mid(first + 2, second - first - 2);
}

namespace {
bool FindDivider(const QString& text, bool multiLine, bool fromEnd, int& pos)
{
    bool nameFirst = false;
    const QString divider = QStringHelper::GetMeasurementUnitNameDivider(multiLine, nameFirst);
    if (divider.isEmpty())
        return false;
    // A name may hold the divider itself. With " (" in "Force (peak) (N)", searching from the end
    // finds 12, the units, and from the start finds 5. Multi-line names are searched from the end
    // whatever fromEnd says.
    pos = (multiLine || fromEnd) ? text.lastIndexOf(divider) : text.indexOf(divider);
    return pos >= 0;
}
}

// Offered with QStringHelper's interface; only the tests ask for it.
bool QStringHelper::GetMeasurementUnitNameDividerPos(const QString& text, bool multiLine, bool fromEnd, int& pos)
{
    return FindDivider(text, multiLine, fromEnd, pos);
}

// Offered with QStringHelper's interface; only the tests ask for it.
bool QStringHelper::GetMeasurementUnitNameDividerPos(const QString& text, const QString& prefix, bool multiLine,
                                                     bool fromEnd, int& pos)
{
    if (!prefix.isEmpty() && text.startsWith(prefix)) {
        // Searching behind the prefix keeps a divider inside it from matching. For "Run (1) Force
        // (N)" with the prefix "Run (1) ", the rest gives 5, and adding the prefix length of 8
        // gives 13 in the full text.
        const bool found = FindDivider(text.mid(prefix.length()), multiLine, fromEnd, pos);
        if (found)
            pos += prefix.length();
        return found;
    }
    return FindDivider(text, multiLine, fromEnd, pos);
}

// Yields the half-open range [start, end) of the units. With the divider " (" and a delimited
// format of "(%1)", "Force (N)" has its divider at 5, so start is 7 and end is 8. Both values are
// meaningful only when the result is true.
bool QStringHelper::GetUnitNamePositions(const QString& text, bool multiLine, bool fromEnd, int& start, int& end)
{
    const int marker = mDelimitedUnitFormat.indexOf(QLatin1String("%1"));
    if (marker < 0)
        return false;
    bool nameFirst = false;
    const QString divider = GetMeasurementUnitNameDivider(multiLine, nameFirst);
    int pos = -1;
    if (!divider.isEmpty())
        pos = (multiLine || fromEnd) ? text.lastIndexOf(divider) : text.indexOf(divider);
    if (pos < 0) {
        start = -1;
        return false;
    }
    start = pos + divider.length();
    // Whatever follows "%1" in the delimited format closes the units, here searched for from start
    // so that an earlier bracket in the name is passed over.
    const QString closing = mDelimitedUnitFormat.mid(marker + 2);
    end = text.indexOf(closing, start);
    // False both for a missing closing text, where end is -1, and for empty units, where end
    // equals start.
    return end > start;
}

bool QStringHelper::GetUnitNamePositions(const QString& text, const QString& prefix, bool multiLine, bool fromEnd,
                                         int& start, int& end)
{
    if (!prefix.isEmpty() && text.startsWith(prefix)) {
        const bool found = GetUnitNamePositions(text.mid(prefix.length()), multiLine, fromEnd, start, end);
        // A negative position means not found and must stay negative, so only real positions are
        // moved back into the full text.
        if (start >= 0)
            start += prefix.length();
        if (end >= 0)
            end += prefix.length();
        return found;
    }
    return GetUnitNamePositions(text, multiLine, fromEnd, start, end);
}

namespace {
// Guards the formats that change while names are built on other threads.
ZMutex& FormatMutex()
{
    // A function-local static is built on first use, and C++11 makes that thread-safe, so the
    // mutex exists even if a caller runs during static initialisation.
    static ZMutex mutex;
    return mutex;
}

// Picks the format for a qualifier; portForm wins over symbolForm. It returns by value so that
// callers can fill in the copy without holding the lock.
QString QualifierFormat(bool symbolForm, bool portForm)
{
    if (portForm) {
        // The return value is copied before the lock is released, so a concurrent
        // SetMeasNameWithPortFormat cannot change the string during the copy. The two formats
        // below are read without a lock and must not change while names are being built.
        ZMutexLocker lock(&FormatMutex());
        return QStringHelper::mMeasNameWithPortFormat;
    }
    if (symbolForm)
        return QStringHelper::mMeasSymbolWithChannelFormat;
    return QStringHelper::mMeasNameWithChannelFormat;
}
}

void QStringHelper::SetMeasNameWithPortFormat(const QString& format)
{
    ZMutexLocker lock(&FormatMutex());
    mMeasNameWithPortFormat = format;
}

QString QStringHelper::BuildDataName(const QString& name, const QString& qualifier, bool symbolForm, bool portForm)
{
    if (qualifier.isEmpty())
        return name;
    return QualifierFormat(symbolForm, portForm).arg(name).arg(qualifier);
}

QString QStringHelper::BuildDataName(const QString& name, const QString& qualifier, const QString& units,
                                     bool symbolForm, bool portForm)
{
    // The qualifier goes in first, so the units end up outside it. With "%1, %2" and "%1 (%2)",
    // the parts "Force", "Ch 1" and "N" give "Force, Ch 1 (N)". Unlike BuildMeasurementUnitName,
    // this has no fallback for an empty units format.
    QString result = name;
    if (!qualifier.isEmpty())
        result = QualifierFormat(symbolForm, portForm).arg(result).arg(qualifier);
    if (!units.isEmpty())
        result = mNameUnitsFormat.arg(result).arg(units);
    return result;
}

QString QStringHelper::BuildDataNameWithSymbol(const QString& name, const QString& symbol, bool suppress)
{
    if (suppress || symbol.isEmpty())
        return name;
    return mMeasNameWithSymbolNameFormat.arg(name).arg(symbol);
}

QString QStringHelper::BuildVideoAnalysisObjectName(const QString& first, const QString& second)
{
    // The two-argument arg() fills both markers in one pass, so a "%2" inside first stays as text.
    return mVideoAnalysisObjectNameFormat.arg(first, second);
}

bool QStringHelper::StringContainsEnglishDigits(const QString& text)
{
    // The explicit range matches ASCII digits only; digits of other scripts, such as Arabic-Indic,
    // do not count.
    static const QRegularExpression digits(QStringLiteral("[0-9]"));
    return text.contains(digits);
}

// Offered with QStringHelper's interface; only the tests ask for it.
bool QStringHelper::StringContainsAnySpecifiedChar(const QString& text, const QString& chars)
{
    for (const QChar c : chars) {
        if (text.contains(c))
            return true;
    }
    return false;
}

namespace {
bool IsAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool ValidAnywhere(QChar c)
{
    // The rule for a first character: letters of any script, but no digit, dot or underscore. Each
    // half of a surrogate pair is tested alone and is no letter, so characters outside the basic
    // plane fail.
    return IsAsciiLetter(c) || (c.unicode() > 0x7F && c.isLetter());
}

bool ValidAfterFirst(QChar c)
{
    const ushort u = c.unicode();
    if (ValidAnywhere(c))
        return true;
    if ((u >= '0' && u <= '9') || u == '.' || u == '_')
        return true;
    // Admits decimal digits of other scripts, such as U+0660.
    if (u > 0x7F && c.category() == QChar::Number_DecimalDigit)
        return true;
    // Subscript digits such as U+2082 have the category Number_Other, so the decimal digit test
    // above misses them and this range lets them in.
    return (u >= 0x2080 && u <= 0x2094) || (u >= 0x1D62 && u <= 0x1D6A);
}
}

// Offered with QStringHelper's interface; nothing here asks for it yet.
bool QStringHelper::IsNotValidCalculatorTokenCharacter(const QChar& c, bool first)
{
    return first ? !ValidAnywhere(c) : !ValidAfterFirst(c);
}

// Offered with QStringHelper's interface; only the tests ask for it.
bool QStringHelper::StringIsNotValidCalculatorToken(const QString& text, bool allowEmpty)
{
    // The result is negated throughout: true means unusable. Empty text is therefore unusable
    // unless allowEmpty is set.
    if (text.isEmpty())
        return !allowEmpty;
    if (!ValidAnywhere(text.at(0)))
        return true;
    for (int i = 1; i < text.length(); ++i) {
        if (!ValidAfterFirst(text.at(i)))
            return true;
    }
    return false;
}

bool QStringHelper::ForceStringToValidCalculatorToken(const QString& text, QString& out)
{
    if (text.isEmpty()) {
        // Empty input overwrites out, whereas the loop below appends to what it already holds, so
        // callers start with an empty out.
        out = text;
        return false;
    }
    bool dropped = false;
    for (int i = 0; i < text.length(); ++i) {
        const QChar c = text.at(i);
        // The position in text, not in out, selects the rule. For "2x" the digit is dropped at
        // index 0 and "x" is kept, which gives "x" and true.
        const bool valid = (i == 0) ? ValidAnywhere(c) : ValidAfterFirst(c);
        if (valid)
            out.append(c);
        else
            dropped = true;
    }
    return dropped;
}

// Offered with QStringHelper's interface; only the tests ask for it.
void QStringHelper::ConvertFontPointSizeToPixelSize(QString& html, int dpi)
{
    // At 72 dpi a point is exactly one pixel, so the text is left alone, "pt" included.
    if (dpi == 72)
        return;
    // Matches only the compact form with no space and a closing semicolon; "font-size: 10pt;" is
    // left as it is.
    static const QRegularExpression sizes(QStringLiteral("(font-size:)(\\d*\\.\\d+|\\d*)(pt;)"));
    int from = 0;
    while (true) {
        const QRegularExpressionMatch match = sizes.match(html, from);
        if (!match.hasMatch())
            break;
        const double points = match.captured(2).toDouble();
        // Rounds down: 10pt at 96 dpi is 13.33 and becomes 13px.
        const long long pixels = static_cast<long long>(std::floor(points / 72.0 * dpi));
        const QString replacement = QStringLiteral("font-size:%1px;").arg(pixels);
        html.replace(match.capturedStart(), match.capturedLength(), replacement);
        // Continues behind the inserted text, whose length may differ from the match, so offsets
        // stay right and the loop moves forward.
        from = match.capturedStart() + replacement.length();
    }
}

// Offered with QStringHelper's interface; only the tests ask for it.
QString QStringHelper::BuildQtDateFormat(const QString& order, const QString& separator, bool twoDigitDay,
                                         bool twoDigitMonth, bool fourDigitYear)
{
    // Empty parts are kept and still bring their separator: "D__Y" with "/" gives "d//" before the
    // year.
    const QStringList parts = order.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    QString result;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += separator;
        const QString& part = parts.at(i);
        if (part.isEmpty())
            continue;
        // Only the first letter of a part counts, and it must be a capital. "D_M_Y" with "/" and
        // the three flags set gives "dd/MM/yyyy". The month needs capitals in the result because
        // Qt reads "mm" as minutes.
        const QChar c = part.at(0);
        if (c == QLatin1Char('D'))
            result += twoDigitDay ? QStringLiteral("dd") : QStringLiteral("d");
        else if (c == QLatin1Char('M'))
            result += twoDigitMonth ? QStringLiteral("MM") : QStringLiteral("M");
        else if (c == QLatin1Char('Y'))
            result += fourDigitYear ? QStringLiteral("yyyy") : QStringLiteral("yy");
    }
    return result;
}
