/*
 * Hands out plot symbols from one shared sequence and stores single symbols as XML. The sequence
 * lives in sCurrentDataSymbol: NextSymbol steps its shape and colour separately and returns a
 * copy. Colours come from sStandardColors, which gets a small fallback set when a symbol is built
 * while it is empty, and the full set from InitializeStandardColors. Indices point one step behind
 * the next colour, so the list must be filled before Reset is called.
 */
#include "Symbols/ZDataSymbol.h"

#include <QDomElement>

#include <cmath>

// Order matters: the list must exist before the symbols below are built.
QList<ZColor> ZDataSymbol::sStandardColors;
// Its constructor finds the colour list empty and fills it with the fallback colours.
ZDataSymbol ZDataSymbol::sCurrentDataSymbol;
const ZDataSymbol ZDataSymbol::EmptySymbol(ZDataSymbol::NoShape);
const QString ZDataSymbol::RText = QStringLiteral("R");
const QString ZDataSymbol::GText = QStringLiteral("G");
const QString ZDataSymbol::BText = QStringLiteral("B");
const QString ZDataSymbol::AText = QStringLiteral("A");

namespace {

const unsigned int kStandardColors[] = {
    0xFF7F00FF, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFF7F00, 0xFFC84242, 0xFF4242C8,
    0xFF42C842, 0xFFC842C8, 0xFF42C8C8, 0xFFC88542, 0xFF4285C8, 0xFFC84285, 0xFF42C885, 0xFF8542C8, 0xFF85C842,
    0xFFC80000, 0xFF0000C8, 0xFF00C800, 0xFFC800C8, 0xFF00C8C8, 0xFFC86400, 0xFF0064C8, 0xFFC80064, 0xFF00C864,
    0xFF6400C8, 0xFF64C800, 0xFFB43C3C, 0xFF3C3CB4, 0xFF3CB43C, 0xFFB43CB4, 0xFF3CB4B4, 0xFFB4783C, 0xFF3C78B4,
    0xFFB43C78, 0xFF3CB478, 0xFF783CB4, 0xFF78B43C, 0xFFB40000, 0xFF0000B4, 0xFF00B400, 0xFFB400B4, 0xFF00B4B4,
    0xFFB45A00, 0xFF005AB4, 0xFFB4005A, 0xFF00B45A, 0xFF5A00B4, 0xFF5AB400};

// Used only while the standard list is empty; InitializeStandardColors replaces them.
const unsigned int kFallbackColors[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x0000FFFF, 0x00FF00FF, 0x00FFFF00};

ZDataSymbol::SymbolShape Stepped(ZDataSymbol::SymbolShape shape)
{
    // Anything from LastShape upwards wraps to shape 0, and NoShape (-1) also steps to 0.
    return shape < ZDataSymbol::LastShape ? ZDataSymbol::SymbolShape(shape + 1) : ZDataSymbol::FirstShape;
}

} // namespace

ZDataSymbol::ZDataSymbol() : ZDataSymbol(DefaultShape) {}

ZDataSymbol::ZDataSymbol(SymbolShape shape) : mShape(shape)
{
    // Must run first, because it guarantees a non-empty list and a valid index for the lookup
    // below.
    InitializeColorIndex();
    mColor = sStandardColors.at(mColorIndex);
}

void ZDataSymbol::InitializeColorIndex()
{
    if (sStandardColors.isEmpty())
        for (unsigned int c : kFallbackColors)
            sStandardColors.append(ZColor(c));
    // Points at the last colour so that the next NextColor wraps to the first. With the six
    // fallback colours the index is 5.
    mColorIndex = sStandardColors.size() - 1;
}

ZDataSymbol::SymbolShape ZDataSymbol::NextShape()
{
    mShape = Stepped(mShape);
    return mShape;
}

ZColor ZDataSymbol::NextColor()
{
    // The list may have been cleared since this symbol was built.
    if (sStandardColors.isEmpty())
        InitializeColorIndex();
    ++mColorIndex;
    // Catches the end of the list, and also an index left too high after the list was replaced by
    // a shorter one.
    if (mColorIndex >= sStandardColors.size() || mColorIndex < 0)
        mColorIndex = 0;
    mColor = sStandardColors.at(mColorIndex);
    return mColor;
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
void ZDataSymbol::SetSymbol(SymbolShape shape, int auxiliary, ZColor color)
{
    if (shape == mShape && auxiliary == mAuxiliary && color == mColor)
        return;
    mShape = shape;
    mAuxiliary = auxiliary;
    mColor = color;
    // Marks the colour as chosen by hand; NextColor then steps from -1 to 0 and gives the first
    // standard colour.
    mColorIndex = -1;
}

void ZDataSymbol::SetShape(SymbolShape shape)
{
    if (shape == mShape)
        return;
    mShape = shape;
    // A new shape also drops the place in the colour sequence, though the colour itself stays.
    mColorIndex = -1;
}

void ZDataSymbol::SetColor(ZColor color)
{
    // Setting the same colour again keeps the colour index.
    if (color == mColor)
        return;
    mColor = color;
    mColorIndex = -1;
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
void ZDataSymbol::SetImageBackroundColor(ZColor color)
{
    mImageBackground = color;
}

// Only shape and colour are stored; the auxiliary value, image background and colour index are
// not.
void ZDataSymbol::Save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("Shape"), QString::number(int(mShape)));
    element.setAttribute(QStringLiteral("RGBColor"), QString::number(mColor.GetColor()));
}

void ZDataSymbol::Open(QDomElement& element)
{
    // Without the attribute the present shape is kept, and the same holds for the colour below.
    if (element.hasAttribute(QStringLiteral("Shape")))
        mShape = SymbolShape(element.attribute(QStringLiteral("Shape")).toInt());
    // A Color child element takes precedence over the RGBColor attribute.
    const QDomElement old = element.firstChildElement(QStringLiteral("Color"));
    if (!old.isNull()) {
        const unsigned int a = old.attribute(AText).toInt(), r = old.attribute(RText).toInt(),
                           g = old.attribute(GText).toInt(), b = old.attribute(BText).toInt();
        // Packs alpha into the top byte, then red, green and blue: 255, 200, 66, 66 gives
        // 0xFFC84242. Missing components count as 0.
        mColor = ZColor(a * 0x1000000u + r * 0x10000u + g * 0x100u + b);
    } else if (element.hasAttribute(QStringLiteral("RGBColor"))) {
        mColor = ZColor(element.attribute(QStringLiteral("RGBColor")).toUInt());
    }
}

void ZDataSymbol::InitializeStandardColors()
{
    sStandardColors.clear();
    for (unsigned int c : kStandardColors)
        sStandardColors.append(ZColor(c));
    // Has to follow the filling, since Reset takes its index from the list's size.
    Reset();
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
void ZDataSymbol::ClearAllStandardColors()
{
    sStandardColors.clear();
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
void ZDataSymbol::AddStandardColor(ZColor color)
{
    sStandardColors.append(color);
}

void ZDataSymbol::Reset()
{
    sCurrentDataSymbol.mColorIndex = sStandardColors.size() - 1;
    // One past LastShape, so the first NextSymbol after a reset yields shape 0 together with the
    // first colour.
    sCurrentDataSymbol.mShape = SymbolShape(9);
}

// With nine shapes and a longer colour list, the tenth symbol after a reset repeats shape 0 but
// carries the tenth colour.
ZDataSymbol ZDataSymbol::NextSymbol()
{
    sCurrentDataSymbol.NextShape();
    sCurrentDataSymbol.NextColor();
    return sCurrentDataSymbol;
}

ZColor ZDataSymbol::NextColorOnly()
{
    // Leaves the shape where it is, so later symbols pair shapes and colours differently.
    return sCurrentDataSymbol.NextColor();
}

ZDataSymbol::SymbolShape ZDataSymbol::NextShapeOnly()
{
    return sCurrentDataSymbol.NextShape();
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
ZDataSymbol::State ZDataSymbol::SaveState()
{
    // The colour itself is not kept; after a restore the next NextColor looks it up from the
    // index.
    return State{sCurrentDataSymbol.mColorIndex, int(sCurrentDataSymbol.mShape)};
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
void ZDataSymbol::RestoreState(const State& state)
{
    sCurrentDataSymbol.mColorIndex = state.colorIndex;
    sCurrentDataSymbol.mShape = SymbolShape(state.shape);
}

// Offered with ZDataSymbol's interface; only the tests ask for it.
ZColor ZDataSymbol::HSVtoRGB(unsigned int hue, double saturation, double value)
{
    // Written as negated range tests so that NaN is rejected too, because every comparison with
    // NaN is false.
    if (!(value >= 0.0 && value <= 1.0) || !(saturation >= 0.0 && saturation <= 1.0) || hue > 360)
        return ZColor(0u);
    if (hue == 360)
        hue = 0;
    // The hue circle is cut into six sectors of 60 degrees. Example: hue 30 with saturation and
    // value 1 gives h 0.5, c 1, x 0.5 and m 0, so red is 255, green 128 and the result 0xFFFF8000.
    const double h = hue / 60.0;
    const double c = saturation * value;
    const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    const double m = value - c;
    double r = 0, g = 0, b = 0;
    switch (int(std::floor(h))) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    // Adding 0.5 before the cast rounds to the nearest integer.
    const auto channel = [m](double v) { return static_cast<unsigned int>((v + m) * 255 + 0.5); };
    return ZColor(0xFF000000u + channel(r) * 65536 + channel(g) * 256 + channel(b));
}

// Offered with ZDataSymbol's interface; nothing here asks for it yet.
void ZDataSymbol::RGBtoHSV(ZColor, unsigned int&, double&, double&) {}

bool operator==(const ZDataSymbol& a, const ZDataSymbol& b)
{
    // The auxiliary value, image background and colour index do not count.
    return a.GetShape() == b.GetShape() && a.GetColor() == b.GetColor();
}

bool operator!=(const ZDataSymbol& a, const ZDataSymbol& b)
{
    return !(a == b);
}
