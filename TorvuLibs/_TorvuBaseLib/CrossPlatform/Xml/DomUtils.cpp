/*
 * Stores flags, numbers, geometry, number formatter settings and list values as attributes of DOM
 * elements, and reads them back. A scalar becomes an attribute, named by its key, of the element
 * passed in. A composite is written into the element that WriteSetup hands back and is found again
 * by FindChild, which takes the first child with that tag. False means that the element or key was
 * unusable, or that a needed text was missing or malformed; the target may be partly changed by
 * then. Nothing but the constant names is kept between calls.
 */
#include "Xml/DomUtils.h"

#include "Formatting/ZNumberFormatter.h"
#include "Properties/ZPropertyTypes.h"

#include <QDomDocument>
#include <QLocale>

#include <functional>

namespace DomUtils {

// These texts are the stored format: writers and readers share them, so a document saved under an
// old text no longer matches once one is changed. ReadBool never compares with FalseText; it takes
// whatever is neither TRUE nor 1 as false.
const QString TrueText = QStringLiteral("TRUE");
const QString FalseText = QStringLiteral("FALSE");
const QString NameText = QStringLiteral("Name");
const QString IndexText = QStringLiteral("Index");
const QString EnabledText = QStringLiteral("Enabled");
const QString LeftText = QStringLiteral("Left");
const QString TopText = QStringLiteral("Top");
const QString WidthText = QStringLiteral("Width");
const QString HeightText = QStringLiteral("Height");
const QString XText = QStringLiteral("X");
const QString YText = QStringLiteral("Y");

namespace {

const QString kNumberOfNames = QStringLiteral("NumberOfNames");
const QString kCheckedItem = QStringLiteral("CheckedItem");
const QString kIsChecked = QStringLiteral("IsChecked");

// The scalar readers use this guard too. An empty key would give an attribute without a name, and
// a null element has nowhere to keep one.
bool CanWriteScalar(const QDomElement& element, const QString& key)
{
    return !key.isEmpty() && !element.isNull();
}

// Flags inside composites are stored as 1 or 0, unlike the TRUE and FALSE of WriteBool. The two
// forms do not mix: FlagOf would parse TRUE as 0 and so report false.
void SetFlag(QDomElement& element, const QString& name, bool flag)
{
    element.setAttribute(name, qlonglong(flag ? 1 : 0));
}

// A missing or non-numeric attribute parses as 0 and counts as false; any other number, such as 2
// or -1, counts as true. Callers cannot tell a missing flag from a cleared one.
bool FlagOf(const QDomElement& element, const QString& name)
{
    return element.attribute(name).toInt(nullptr, 10) != 0;
}

// The first child with the key as tag, or a null element.
QDomElement FindChild(const QDomElement& element, const QString& key)
{
    // The empty key must be stopped here, because firstChildElement with an empty name returns the
    // first child whatever its tag is.
    if (key.isEmpty() || element.isNull())
        return QDomElement();
    return element.firstChildElement(key);
}

// A missing attribute reads as empty text, which fails like any malformed number: ok becomes false
// and the result is 0. Base 10 is fixed, so 010 is ten, while 0x10 and 3.5 fail.
int ToInt(const QDomElement& e, const QString& name, bool& ok)
{
    return e.attribute(name).toInt(&ok, 10);
}

double ToDouble(const QDomElement& e, const QString& name, bool& ok)
{
    return e.attribute(name).toDouble(&ok);
}

// Integer and floating forms of the same value differ only in how the number is
// written and parsed.
void SetNumber(QDomElement& e, const QString& name, int value)
{
    e.setAttribute(name, qlonglong(value));
}

// Qt's double overload makes the text here, not the shortest form that WriteDouble asks for, so
// the same value may be spelled differently in the two places.
void SetNumber(QDomElement& e, const QString& name, double value)
{
    e.setAttribute(name, value);
}

// The type of value picks the overload, which lets the templates below serve int and double alike.
// On text that is no number, value is overwritten with 0, so callers that must keep an old value
// pass a temporary.
void ToNumber(const QDomElement& e, const QString& name, bool& ok, int& value)
{
    value = ToInt(e, name, ok);
}

void ToNumber(const QDomElement& e, const QString& name, bool& ok, double& value)
{
    value = ToDouble(e, name, ok);
}

// Both values share one T, so a pair is stored either as two ints or as two doubles. A QSize of
// 640 by 480 under the key Size becomes a child Size with Width 640 and Height 480.
template <typename T>
bool WritePair(QDomElement& element, const QString& key, const QString& firstName, T first,
               const QString& secondName, T second)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    SetNumber(e, firstName, first);
    SetNumber(e, secondName, second);
    return true;
}

// The first value is set even when the second one fails to parse.
template <typename Value, typename T>
bool ReadPair(const QDomElement& element, const QString& key, Value& value, const QString& firstName,
              void (Value::*setFirst)(T), const QString& secondName, void (Value::*setSecond)(T))
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    bool ok = false;
    // T is deduced from the setters, int for QSize::setWidth and double for QSizeF::setWidth, and
    // that decides how the text is parsed.
    T number{};
    ToNumber(e, firstName, ok, number);
    (value.*setFirst)(number);
    // The first setter has already run. With Width set to abc, the width is now 0, the height
    // keeps its old value and the result is false.
    if (!ok)
        return false;
    ToNumber(e, secondName, ok, number);
    (value.*setSecond)(number);
    return ok;
}

// Serves QLine and QLineF; the return type of x1() selects the integer or the floating SetNumber.
// Both ends go into one element, under lower-case names that differ from the X and Y of points.
template <typename Line>
bool WriteLineOf(QDomElement& element, const QString& key, const Line& line)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    SetNumber(e, QStringLiteral("x1"), line.x1());
    SetNumber(e, QStringLiteral("y1"), line.y1());
    SetNumber(e, QStringLiteral("x2"), line.x2());
    SetNumber(e, QStringLiteral("y2"), line.y2());
    return true;
}

// The line is left as it was unless all four ends parse.
template <typename Line>
bool ReadLineOf(const QDomElement& element, const QString& key, Line& line)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    // Each coordinate needs its own flag, because a parse overwrites the flag it is given: with a
    // shared one, a good y2 would hide a bad x1.
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    // The temporaries take the line's own coordinate type, so a QLine accepts whole numbers only,
    // while a QLineF also accepts 1.5.
    decltype(line.x1()) x1{}, y1{}, x2{}, y2{};
    ToNumber(e, QStringLiteral("x1"), ok1, x1);
    ToNumber(e, QStringLiteral("y1"), ok2, y1);
    ToNumber(e, QStringLiteral("x2"), ok3, x2);
    ToNumber(e, QStringLiteral("y2"), ok4, y2);
    if (!(ok1 && ok2 && ok3 && ok4))
        return false;
    line.setLine(x1, y1, x2, y2);
    return true;
}

} // namespace

// A null result is how the composite writers learn that there is nothing to write into; they turn
// it into false.
QDomElement WriteSetup(QDomElement& element, const QString& key)
{
    if (element.isNull())
        return QDomElement();
    // QDomElement is a handle to a shared node, so attributes set on the returned copy land in the
    // caller's element.
    if (key.isEmpty())
        return element;
    // The node has to come from the document that owns the parent. It is appended without looking
    // for an earlier child of the same tag, so writing twice under one key leaves two children:
    // FindChild returns the older one, while ReadPoints reads both.
    QDomElement child = element.ownerDocument().createElement(key);
    element.appendChild(child);
    return child;
}

// ---- scalars ----

bool WriteBool(QDomElement& element, const QString& key, bool value)
{
    if (!CanWriteScalar(element, key))
        return false;
    // Setting an attribute that exists replaces its value, so writing a scalar again under the
    // same key leaves only the latest text.
    element.setAttribute(key, value ? TrueText : FalseText);
    return true;
}

bool ReadBool(QDomElement& element, const QString& key, bool& value)
{
    if (!CanWriteScalar(element, key))
        return false;
    // A missing attribute and an empty one look the same here. Both return false and leave value
    // alone, so a default set by the caller survives.
    const QString text = element.attribute(key);
    if (text.isEmpty())
        return false;
    // The comparison is case-sensitive. TRUE and 1 give true; other non-empty text, including true
    // in lower case, gives false and still counts as a successful read.
    value = text == TrueText || text == QLatin1String("1");
    return true;
}

bool WriteInt(QDomElement& element, const QString& key, int value)
{
    if (!CanWriteScalar(element, key))
        return false;
    element.setAttribute(key, QString::number(value));
    return true;
}

// The unsigned overload keeps values above the int range: 3000000000 is written as it stands and
// reads back through the unsigned ReadInt, whereas the signed one rejects it.
bool WriteInt(QDomElement& element, const QString& key, unsigned int value)
{
    if (!CanWriteScalar(element, key))
        return false;
    element.setAttribute(key, QString::number(value));
    return true;
}

bool ReadInt(QDomElement& element, const QString& key, int& value)
{
    if (!CanWriteScalar(element, key))
        return false;
    const QString text = element.attribute(key);
    if (text.isEmpty())
        return false;
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // Parsing goes through a temporary so that malformed or out-of-range text leaves the caller's
    // value unchanged.
    if (ok)
        value = v;
    return ok;
}

bool ReadInt(QDomElement& element, const QString& key, unsigned int& value)
{
    if (!CanWriteScalar(element, key))
        return false;
    const QString text = element.attribute(key);
    if (text.isEmpty())
        return false;
    bool ok = false;
    // A negative number such as -1 fails here instead of wrapping round to a large value.
    const unsigned int v = text.toUInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

bool WriteDouble(QDomElement& element, const QString& key, double value)
{
    if (!CanWriteScalar(element, key))
        return false;
    // Shortest text that reads back to the same double: saved values keep
    // their full precision.
    element.setAttribute(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
    return true;
}

bool ReadDouble(QDomElement& element, const QString& key, double& value)
{
    if (!CanWriteScalar(element, key))
        return false;
    const QString text = element.attribute(key);
    if (text.isEmpty())
        return false;
    bool ok = false;
    // The result is assigned before ok is known: text that is no number sets value to 0 and
    // returns false, while a missing attribute leaves value as it was. ReadInt differs, keeping
    // the old value in both cases.
    value = text.toDouble(&ok);
    return ok;
}

// ---- geometry ----

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteRect(QDomElement& element, const QString& key, const QRect& rect)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    e.setAttribute(LeftText, qlonglong(rect.left()));
    e.setAttribute(TopText, qlonglong(rect.top()));
    // QRect's right edge is the last column inside it, hence the added 1. A rectangle at left 10
    // with width 30 has right 39, and 39 - 10 + 1 gives 30 again.
    e.setAttribute(WidthText, qlonglong(rect.right() - rect.left() + 1));
    e.setAttribute(HeightText, qlonglong(rect.bottom() - rect.top() + 1));
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadRect(const QDomElement& element, const QString& key, QRect& rect)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    bool ok = false;
    // Setting the left edge does not move the right one, so the width is wrong until setRight runs
    // below. A failure in between returns with the edges set so far.
    rect.setLeft(ToInt(e, LeftText, ok));
    if (!ok)
        return false;
    rect.setTop(ToInt(e, TopText, ok));
    if (!ok)
        return false;
    // Reverses the sum in WriteRect and needs the new left edge in place first: Width 30 with Left
    // 10 gives 30 + 10 - 1 = 39.
    rect.setRight(ToInt(e, WidthText, ok) + rect.left() - 1);
    if (!ok)
        return false;
    rect.setBottom(ToInt(e, HeightText, ok) + rect.top() - 1);
    return ok;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteRect(QDomElement& element, const QString& key, const QRectF& rect)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    e.setAttribute(LeftText, rect.left());
    e.setAttribute(TopText, rect.top());
    // QRectF needs no added 1, because its right edge is exactly left plus width.
    e.setAttribute(WidthText, rect.width());
    e.setAttribute(HeightText, rect.height());
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadRect(const QDomElement& element, const QString& key, QRectF& rect)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    bool ok = false;
    rect.setLeft(ToDouble(e, LeftText, ok));
    if (!ok)
        return false;
    rect.setTop(ToDouble(e, TopText, ok));
    if (!ok)
        return false;
    // The width must follow setLeft, which holds the right edge still and so changes the width.
    // Left 1.5 and Width 4 end with the right edge at 5.5.
    rect.setWidth(ToDouble(e, WidthText, ok));
    if (!ok)
        return false;
    rect.setHeight(ToDouble(e, HeightText, ok));
    return ok;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteSize(QDomElement& element, const QString& key, const QSize& size)
{
    return WritePair(element, key, WidthText, size.width(), HeightText, size.height());
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadSize(QDomElement& element, const QString& key, QSize& size)
{
    return ReadPair(element, key, size, WidthText, &QSize::setWidth, HeightText, &QSize::setHeight);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteSize(QDomElement& element, const QString& key, const QSizeF& size)
{
    return WritePair(element, key, WidthText, size.width(), HeightText, size.height());
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadSize(QDomElement& element, const QString& key, QSizeF& size)
{
    return ReadPair(element, key, size, WidthText, &QSizeF::setWidth, HeightText, &QSizeF::setHeight);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WritePoint(QDomElement& element, const QString& key, const QPoint& point)
{
    return WritePair(element, key, XText, point.x(), YText, point.y());
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadPoint(QDomElement& element, const QString& key, QPoint& point)
{
    return ReadPair(element, key, point, XText, &QPoint::setX, YText, &QPoint::setY);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WritePoint(QDomElement& element, const QString& key, const QPointF& point)
{
    return WritePair(element, key, XText, point.x(), YText, point.y());
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadPoint(QDomElement& element, const QString& key, QPointF& point)
{
    return ReadPair(element, key, point, XText, &QPointF::setX, YText, &QPointF::setY);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadPoints(QDomElement& element, const QString& key, QVector<QPointF>& points)
{
    // This check comes before clear(), so an empty key leaves the caller's points as they were.
    if (key.isEmpty())
        return false;
    points.clear();
    // Points are stored as sibling elements sharing one tag, as repeated WritePoint calls with the
    // same key produce. Children with other tags are skipped, and document order becomes list
    // order.
    for (QDomElement e = element.firstChildElement(key); !e.isNull(); e = e.nextSiblingElement(key)) {
        bool ok = false;
        const double x = ToDouble(e, XText, ok);
        // Reading stops at the first bad coordinate and keeps the points before it: if the third
        // of five is malformed, the list holds two and the result is false.
        if (!ok)
            return false;
        const double y = ToDouble(e, YText, ok);
        if (!ok)
            return false;
        points.append(QPointF(x, y));
    }
    // Finding no matching child is a success with an empty list, unlike the readers built on
    // FindChild, which return false.
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteLine(QDomElement& element, const QString& key, const QLine& line)
{
    return WriteLineOf(element, key, line);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadLine(QDomElement& element, const QString& key, QLine& line)
{
    return ReadLineOf(element, key, line);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteLine(QDomElement& element, const QString& key, const QLineF& line)
{
    return WriteLineOf(element, key, line);
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadLine(QDomElement& element, const QString& key, QLineF& line)
{
    return ReadLineOf(element, key, line);
}

// ---- number formatter ----

bool WriteNumberFormatter(QDomElement& element, const QString& key, const ZNumberFormatter& formatter)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    // The two variables serve both range getters in turn, so the allowed range has to be written
    // out before GetZeroLevelThresholds overwrites them.
    double lower = 0.0, upper = 0.0;
    e.setAttribute(QStringLiteral("OutputFormatMode"), qlonglong(formatter.GetNumericOutputFormatMode()));
    e.setAttribute(QStringLiteral("FixedDecimals"), qlonglong(formatter.GetFixedPrecision()));
    e.setAttribute(QStringLiteral("SignificantFigures"), qlonglong(formatter.GetSignificantFigures()));
    e.setAttribute(QStringLiteral("EngineeringNotation"), qlonglong(formatter.GetEngineeringNotationDecimals()));
    e.setAttribute(QStringLiteral("ScientificNotation"), qlonglong(formatter.GetScientificNotationDigitsCount()));
    formatter.GetAllowedRanges(lower, upper);
    e.setAttribute(QStringLiteral("RangeLower"), lower);
    e.setAttribute(QStringLiteral("RangeUpper"), upper);
    e.setAttribute(QStringLiteral("Resolution"), formatter.GetAccuracy());
    SetFlag(e, QStringLiteral("SNThresholdAllowed"), formatter.GetAllowAutoTransitionToScientificNotation());
    e.setAttribute(QStringLiteral("SNLowerExponent"), qlonglong(formatter.GetLowerScientificTransitionThresholdExponent()));
    e.setAttribute(QStringLiteral("SNUpperExponent"), qlonglong(formatter.GetUpperScientificTransitionThresholdExponent()));
    SetFlag(e, QStringLiteral("ZLThresholdAllowed"), formatter.GetAllowZeroThresholdDetection());
    formatter.GetZeroLevelThresholds(lower, upper);
    e.setAttribute(QStringLiteral("ZLLowerValue"), lower);
    e.setAttribute(QStringLiteral("ZLUpperValue"), upper);
    return true;
}

bool ReadNumberFormatter(QDomElement& element, const QString& key, ZNumberFormatter& formatter)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    bool ok = false;
    const int storedMode = ToInt(e, QStringLiteral("OutputFormatMode"), ok);
    // The mode is set before ok is checked, so a missing or malformed mode leaves the formatter in
    // mode 0 and the other settings untouched.
    formatter.SetNumericOutputFormatMode(storedMode == Engineering ? 0 : storedMode);
    if (!ok)
        return false;
    // The formatter no longer shows that the stored mode was engineering, so it is remembered here
    // to choose the digit count below.
    const bool engineering = storedMode == Engineering;
    ZNumberFormatter& f = formatter;

    // Each value goes to its setter at once, a failed one as 0; reading stops there.
    const auto integer = [&](const QString& name, const std::function<void(int)>& set) {
        set(ToInt(e, name, ok));
        // Returning ok lets the && chain below stop at the first failure.
        return ok;
    };
    const auto floating = [&](const QString& name, const std::function<void(double)>& set) {
        set(ToDouble(e, name, ok));
        return ok;
    };
    // The chain runs left to right, so after a failure the earlier settings are already applied
    // and the later ones keep their old values. With stored mode 3, EngineeringNotation 2 and
    // ScientificNotation 5, SetScientificNotationDigitsCount gets 2; in other modes it gets 5. The
    // two threshold flags are parsed as integers, so a missing one ends the read instead of
    // counting as false.
    return integer(QStringLiteral("FixedDecimals"), [&](int v) { f.SetFixedPrecision(v); })
        && integer(QStringLiteral("SignificantFigures"), [&](int v) { f.SetSignificantFigures(v); })
        && integer(QStringLiteral("EngineeringNotation"), [&](int v) { f.SetEngineeringNotationDecimals(v); })
        && integer(engineering ? QStringLiteral("EngineeringNotation") : QStringLiteral("ScientificNotation"),
                   [&](int v) { f.SetScientificNotationDigitsCount(v); })
        && floating(QStringLiteral("RangeLower"), [&](double v) { f.SetAllowedRangeLower(v); })
        && floating(QStringLiteral("RangeUpper"), [&](double v) { f.SetAllowedRangeUpper(v); })
        && floating(QStringLiteral("Resolution"), [&](double v) { f.SetAccuracy(v); })
        && integer(QStringLiteral("SNThresholdAllowed"),
                   [&](int v) { f.SetAllowAutoTransitionToScientificNotation(v != 0); })
        && integer(QStringLiteral("SNLowerExponent"),
                   [&](int v) { f.SetScientificNotationExponentLowerTransitionThreshold(v); })
        && integer(QStringLiteral("SNUpperExponent"),
                   [&](int v) { f.SetScientificNotationExponentUpperTransitionThreshold(v); })
        && integer(QStringLiteral("ZLThresholdAllowed"), [&](int v) { f.SetAllowZeroThresholdDetection(v != 0); })
        && floating(QStringLiteral("ZLLowerValue"), [&](double v) { f.SetZeroLevelLowerThreshold(v); })
        && floating(QStringLiteral("ZLUpperValue"), [&](double v) { f.SetZeroLevelUpperThreshold(v); });
}

// ---- list and check-list values ----

// Offered with DomUtils's interface; nothing here asks for it yet.
bool WriteListType(QDomElement& element, const QString& key, const ZListType& value)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    // The selected index is the only part of the value that is stored.
    e.setAttribute(IndexText, qlonglong(value.mSelectedIndex));
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadListType(QDomElement& element, const QString& key, ZListType& value)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    // No ok flag is taken: a missing or malformed index becomes 0 and the read still succeeds.
    // Only a missing child element gives false.
    value.mSelectedIndex = e.attribute(IndexText).toInt(nullptr, 10);
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteListWithStateType(QDomElement& element, const QString& key, const ZListWithStateType& value)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return false;
    SetFlag(e, EnabledText, value.mEnabled);
    e.setAttribute(IndexText, qlonglong(value.mSelectedIndex));
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadListWithStateType(QDomElement& element, const QString& key, ZListWithStateType& value)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    // An absent Enabled attribute reads as disabled, not as an error.
    value.mEnabled = FlagOf(e, EnabledText);
    value.mSelectedIndex = e.attribute(IndexText).toInt(nullptr, 10);
    return true;
}

namespace {

// Shared by both check-list writers. A null enabled pointer means that the value has no such
// state, and the attribute is then left out; a null return means that nothing was written.
QDomElement WriteCheckList(QDomElement& element, const QString& key, const ZCheckListType& value,
                           const bool* enabled)
{
    QDomElement e = WriteSetup(element, key);
    if (e.isNull())
        return e;
    // The count is informative only for the readers below: they walk the items and do not look at
    // it.
    e.setAttribute(kNumberOfNames, qlonglong(value.mNames.size()));
    if (enabled)
        SetFlag(e, EnabledText, *enabled);
    for (int i = 0; i < value.mNames.size(); ++i) {
        QDomElement item = e.ownerDocument().createElement(kCheckedItem);
        item.setAttribute(NameText, value.mNames.at(i));
        item.setAttribute(IndexText, qlonglong(i));
        // A name without an entry in mChecked is written as unchecked.
        SetFlag(item, kIsChecked, value.mChecked.value(i, false));
        e.appendChild(item);
    }
    return e;
}

void ReadCheckItems(const QDomElement& e, ZCheckListType& value)
{
    for (QDomElement item = e.firstChildElement(kCheckedItem); !item.isNull();
         item = item.nextSiblingElement(kCheckedItem)) {
        // Names are appended to those already in value, so pass an empty value to get just the
        // stored list.
        value.mNames.append(item.attribute(NameText));
        // The check state is filed under the stored Index, while the name's place follows document
        // order. They agree because the writer numbers items in order: A checked and B unchecked
        // come back as names A, B with 0 true and 1 false.
        value.mChecked.insert(item.attribute(IndexText).toInt(nullptr, 10), FlagOf(item, kIsChecked));
    }
}

} // namespace

// Offered with DomUtils's interface; nothing here asks for it yet.
bool WriteCheckListType(QDomElement& element, const QString& key, const ZCheckListType& value)
{
    return !WriteCheckList(element, key, value, nullptr).isNull();
}

// Offered with DomUtils's interface; nothing here asks for it yet.
bool ReadCheckListType(QDomElement& element, const QString& key, ZCheckListType& value)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    ReadCheckItems(e, value);
    return true;
}

// Offered with DomUtils's interface; only the tests ask for it.
bool WriteCheckListWithStateType(QDomElement& element, const QString& key, const ZCheckListWithStateType& value)
{
    // The address of mEnabled makes the shared writer add the Enabled attribute to the list
    // element, beside the count.
    return !WriteCheckList(element, key, value, &value.mEnabled).isNull();
}

// Offered with DomUtils's interface; only the tests ask for it.
bool ReadCheckListWithStateType(QDomElement& element, const QString& key, ZCheckListWithStateType& value)
{
    const QDomElement e = FindChild(element, key);
    if (e.isNull())
        return false;
    // Enabled belongs to the list element itself; the check states sit on its child items.
    value.mEnabled = FlagOf(e, EnabledText);
    ReadCheckItems(e, value);
    return true;
}

} // namespace DomUtils
