#pragma once

#include "Colors/ZColor.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QString>

// A plot symbol: marker shape and colour. New data sets take the next symbol
// of one program-wide sequence over the standard colours.
class ZDataSymbol : public ISavable
{
public:
    // Shapes 0 to 8 take part in the sequence; -1 is the empty symbol.
    enum SymbolShape : int { NoShape = -1, FirstShape = 0, DefaultShape = 6, LastShape = 8 };

    struct State
    {
        int colorIndex;
        int shape;
    };

    ZDataSymbol();
    explicit ZDataSymbol(SymbolShape shape);
    ZDataSymbol(const ZDataSymbol& other) = default;
    ZDataSymbol& operator=(const ZDataSymbol& other) = default;
    ~ZDataSymbol() override = default;

    void InitializeColorIndex();

    SymbolShape GetShape() const { return mShape; }
    // The tests read the auxiliary value through it; the page gets the symbol whole.
    int GetAuxiliaryValue() const { return mAuxiliary; }
    ZColor GetColor() const { return mColor; }
    // The tests read the colour index through it; NextColor moves it on.
    int GetColorIndex() const { return mColorIndex; }

    SymbolShape NextShape();
    ZColor NextColor();
    void SetSymbol(SymbolShape shape, int auxiliary, ZColor color);
    void SetShape(SymbolShape shape);
    void SetColor(ZColor color);
    void SetImageBackroundColor(ZColor color);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    static void InitializeStandardColors();
    static void ClearAllStandardColors();
    static void AddStandardColor(ZColor color);
    static void Reset();
    static ZDataSymbol NextSymbol();
    static ZColor NextColorOnly();
    static SymbolShape NextShapeOnly();
    static State SaveState();
    static void RestoreState(const State& state);

    static ZColor HSVtoRGB(unsigned int hue, double saturation, double value);
    // Declared for symmetry; leaves its outputs untouched.
    static void RGBtoHSV(ZColor color, unsigned int& hue, double& saturation, double& value);

    static QList<ZColor> sStandardColors;
    static ZDataSymbol sCurrentDataSymbol;
    static const ZDataSymbol EmptySymbol;
    static const QString RText;
    static const QString GText;
    static const QString BText;
    static const QString AText;

private:
    SymbolShape mShape = DefaultShape;
    int mAuxiliary = 64;
    ZColor mColor;
    int mColorIndex = -1;
    ZColor mImageBackground = ZColor(0u);
};

bool operator==(const ZDataSymbol& a, const ZDataSymbol& b);
bool operator!=(const ZDataSymbol& a, const ZDataSymbol& b);
