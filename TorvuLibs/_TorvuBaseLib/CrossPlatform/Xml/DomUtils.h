/*
 * Declares paired write and read functions that move single values between program types and a DOM
 * element. The same key must be used on both sides, because it names the attribute or child
 * element that holds the value. Writers return false when there is no element to write into, and
 * the scalar ones also on an empty key. Readers report through their result whether the value was
 * found and usable, and fill the reference passed in.
 */
#pragma once

#include <QDomElement>
#include <QLine>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>

// Forward declarations are enough because these types appear only as references; code that creates
// one needs its full definition.
class ZNumberFormatter;
struct ZListType;
struct ZListWithStateType;
struct ZCheckListType;
struct ZCheckListWithStateType;

// Text forms of values inside the experiment document. Scalars are attributes
// of the element itself; composites are a child element whose tag is the key.
namespace DomUtils {

// Defined in DomUtils.cpp. A static initializer in another source file cannot rely on them being
// constructed yet.
extern const QString TrueText;
extern const QString FalseText;
extern const QString NameText;
extern const QString IndexText;
extern const QString EnabledText;
extern const QString LeftText;
extern const QString TopText;
extern const QString WidthText;
extern const QString HeightText;
extern const QString XText;
extern const QString YText;

// Empty key: the element itself; otherwise a new child appended to it.
QDomElement WriteSetup(QDomElement& element, const QString& key);

// Stored as TRUE or FALSE; reading also accepts 1.
bool WriteBool(QDomElement& element, const QString& key, bool value);
bool ReadBool(QDomElement& element, const QString& key, bool& value);
bool WriteInt(QDomElement& element, const QString& key, int value);
bool WriteInt(QDomElement& element, const QString& key, unsigned int value);
// On failure the target keeps its value, so a default can be set before the call.
bool ReadInt(QDomElement& element, const QString& key, int& value);
bool ReadInt(QDomElement& element, const QString& key, unsigned int& value);
// Written so that the text reads back to the same double.
bool WriteDouble(QDomElement& element, const QString& key, double value);
// Malformed text overwrites the target, so restore any default after a false result.
bool ReadDouble(QDomElement& element, const QString& key, double& value);

// Integer and floating rectangles share attribute names, but the integer reader rejects fractions
// such as 1.5.
bool WriteRect(QDomElement& element, const QString& key, const QRect& rect);
bool ReadRect(const QDomElement& element, const QString& key, QRect& rect);
bool WriteRect(QDomElement& element, const QString& key, const QRectF& rect);
bool ReadRect(const QDomElement& element, const QString& key, QRectF& rect);
bool WriteSize(QDomElement& element, const QString& key, const QSize& size);
bool ReadSize(QDomElement& element, const QString& key, QSize& size);
bool WriteSize(QDomElement& element, const QString& key, const QSizeF& size);
bool ReadSize(QDomElement& element, const QString& key, QSizeF& size);
bool WritePoint(QDomElement& element, const QString& key, const QPoint& point);
bool ReadPoint(QDomElement& element, const QString& key, QPoint& point);
bool WritePoint(QDomElement& element, const QString& key, const QPointF& point);
bool ReadPoint(QDomElement& element, const QString& key, QPointF& point);
// Collects each child carrying the key, replacing the old contents of points.
bool ReadPoints(QDomElement& element, const QString& key, QVector<QPointF>& points);
bool WriteLine(QDomElement& element, const QString& key, const QLine& line);
// The line changes only if the whole read succeeds, unlike rectangles, sizes and points, which may
// be left half updated.
bool ReadLine(QDomElement& element, const QString& key, QLine& line);
bool WriteLine(QDomElement& element, const QString& key, const QLineF& line);
bool ReadLine(QDomElement& element, const QString& key, QLineF& line);

// Mode 3 (engineering) reads back as mode 0 with the engineering digit count.
bool WriteNumberFormatter(QDomElement& element, const QString& key, const ZNumberFormatter& formatter);
// A false result can leave the formatter with some settings replaced, so read into a temporary if
// the old ones matter.
bool ReadNumberFormatter(QDomElement& element, const QString& key, ZNumberFormatter& formatter);

bool WriteListType(QDomElement& element, const QString& key, const ZListType& value);
bool ReadListType(QDomElement& element, const QString& key, ZListType& value);
bool WriteListWithStateType(QDomElement& element, const QString& key, const ZListWithStateType& value);
bool ReadListWithStateType(QDomElement& element, const QString& key, ZListWithStateType& value);
bool WriteCheckListType(QDomElement& element, const QString& key, const ZCheckListType& value);
// Adds to the names already present, so start from an empty value.
bool ReadCheckListType(QDomElement& element, const QString& key, ZCheckListType& value);
bool WriteCheckListWithStateType(QDomElement& element, const QString& key, const ZCheckListWithStateType& value);
bool ReadCheckListWithStateType(QDomElement& element, const QString& key, ZCheckListWithStateType& value);

} // namespace DomUtils
