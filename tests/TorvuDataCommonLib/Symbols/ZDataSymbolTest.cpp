/*
 * Checks plot symbols: their shape and colour sequence, equality, XML form and HSV conversion. The
 * standard colour list and the sequence position are static and shared by the cases, so a case
 * that needs them fills the list or resets the position first. NextSymbol moves shape and colour
 * on together, while NextColorOnly and NextShapeOnly move one of them.
 */
#include "Symbols/ZDataSymbol.h"

#include <QDomDocument>

#include <gtest/gtest.h>

TEST(ZDataSymbolTest, StartsOnTheFallbackColours)
{
    // Built during static initialisation, before the standard colours exist.
    EXPECT_EQ(ZDataSymbol::EmptySymbol.GetShape(), ZDataSymbol::NoShape);
    // The alpha byte is 0 here, while the standard colours checked below have 0xFF, which tells a
    // fallback colour from a standard one.
    EXPECT_EQ(ZDataSymbol::EmptySymbol.GetColor().GetColor(), 0x00FFFF00u);
    EXPECT_EQ(ZDataSymbol::EmptySymbol.GetColorIndex(), 5);
}

TEST(ZDataSymbolTest, SequenceWalksShapesAndStandardColours)
{
    ZDataSymbol::InitializeStandardColors();
    ASSERT_EQ(ZDataSymbol::sStandardColors.size(), 51);
    const ZDataSymbol def;
    EXPECT_EQ(def.GetShape(), 6);
    EXPECT_EQ(def.GetColor().GetColor(), 0xFF5AB400u);
    EXPECT_EQ(def.GetColorIndex(), 50);
    EXPECT_EQ(def.GetAuxiliaryValue(), 64);

    const unsigned int firstColours[] = {0xFF7F00FF, 0xFFFF0000, 0xFF0000FF};
    // Sixty steps pass both wraps. Shapes repeat after 9 and colours after 51, so step 50 has
    // shape 5 with the last colour, and step 51 has shape 6 with the first colour again.
    for (int i = 0; i < 60; ++i) {
        const ZDataSymbol s = ZDataSymbol::NextSymbol();
        EXPECT_EQ(s.GetShape(), i % 9) << i;
        if (i < 3) {
            EXPECT_EQ(s.GetColor().GetColor(), firstColours[i]);
        } else if (i == 50) {
            EXPECT_EQ(s.GetColor().GetColor(), 0xFF5AB400u);
        } else if (i == 51) {
            EXPECT_EQ(s.GetColor().GetColor(), 0xFF7F00FFu);
        }
    }

    ZDataSymbol::Reset();
    const ZDataSymbol::State state = ZDataSymbol::SaveState();
    const ZDataSymbol first = ZDataSymbol::NextSymbol();
    ZDataSymbol::NextSymbol();
    ZDataSymbol::NextSymbol();
    ZDataSymbol::RestoreState(state);
    const ZDataSymbol again = ZDataSymbol::NextSymbol();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again.GetShape(), 0);

    // One NextSymbol has run since the restore, so both positions are at 1. The shape is still 1
    // after NextColorOnly, which shows that the two advance separately.
    EXPECT_EQ(ZDataSymbol::NextColorOnly().GetColor(), 0xFFFF0000u);
    EXPECT_EQ(ZDataSymbol::NextShapeOnly(), 1);
}

TEST(ZDataSymbolTest, ExplicitChangesDropTheColourIndex)
{
    ZDataSymbol::InitializeStandardColors();
    ZDataSymbol s;
    // Setting the shape it already has is no change, so the colour index survives.
    s.SetShape(s.GetShape());
    EXPECT_EQ(s.GetColorIndex(), 50);
    s.SetShape(ZDataSymbol::FirstShape);
    EXPECT_EQ(s.GetColorIndex(), -1);

    ZDataSymbol t;
    t.SetSymbol(t.GetShape(), 64, t.GetColor());
    EXPECT_EQ(t.GetColorIndex(), 50);
    t.SetSymbol(t.GetShape(), 10, t.GetColor());
    EXPECT_EQ(t.GetColorIndex(), -1);
    EXPECT_EQ(t.GetAuxiliaryValue(), 10);

    ZDataSymbol u, v;
    // The changed auxiliary value also drops the colour index of v to -1 while u keeps 50, so
    // equality disregards the index too.
    v.SetSymbol(u.GetShape(), 99, u.GetColor());
    v.SetImageBackroundColor(ZColor(1u));
    EXPECT_EQ(u, v); // auxiliary value and background do not count
    v.SetColor(ZColor(0xFF000001u));
    EXPECT_NE(u, v);
}

TEST(ZDataSymbolTest, ClearedColourListDoesNotBreakTheSequence)
{
    ZDataSymbol::ClearAllStandardColors();
    ZDataSymbol::AddStandardColor(ZColor(0xFF123456u));
    ZDataSymbol::Reset();
    EXPECT_EQ(ZDataSymbol::NextSymbol().GetColor().GetColor(), 0xFF123456u);
    ZDataSymbol::ClearAllStandardColors();
    // An empty list yields a fallback colour with alpha 0 instead of being indexed.
    EXPECT_EQ(ZDataSymbol::NextColorOnly().GetColor(), 0x00FF0000u);
    ZDataSymbol::InitializeStandardColors();
}

TEST(ZDataSymbolTest, XmlForms)
{
    QDomDocument doc;
    QDomElement el = doc.createElement("DataSymbol");
    ZDataSymbol::InitializeStandardColors();
    ZDataSymbol s = ZDataSymbol::NextSymbol();
    s.SetShape(ZDataSymbol::SymbolShape(3));
    s.Save(el);
    EXPECT_EQ(el.attribute("Shape"), "3");
    // This is 0xFF7F00FF in decimal, the first standard colour.
    EXPECT_EQ(el.attribute("RGBColor"), "4286513407");
    ZDataSymbol back;
    back.Open(el);
    EXPECT_EQ(back, s);

    QDomElement old = doc.createElement("Color");
    old.setAttribute("A", 255);
    old.setAttribute("R", 1);
    old.setAttribute("B", 3);
    el.appendChild(old);
    // The RGBColor attribute is still present, so the Color child takes precedence; its missing G
    // counts as 0.
    back.Open(el);
    EXPECT_EQ(back.GetColor().GetColor(), 0xFF010003u);

    QDomElement bad = doc.createElement("DataSymbol");
    bad.setAttribute("Shape", "x");
    back.Open(bad);
    EXPECT_EQ(back.GetShape(), 0);
    // With no colour in the element, the earlier colour stays, whereas the unreadable shape became
    // 0.
    EXPECT_EQ(back.GetColor().GetColor(), 0xFF010003u);
}

TEST(ZDataSymbolTest, HsvToRgb)
{
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(0, 1, 1).GetColor(), 0xFFFF0000u);
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(120, 1, 1).GetColor(), 0xFF00FF00u);
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(240, 1, 1).GetColor(), 0xFF0000FFu);
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(360, 1, 1).GetColor(), ZDataSymbol::HSVtoRGB(0, 1, 1).GetColor());
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(361, 1, 1).GetColor(), 0u);
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(0, 1.5, 1).GetColor(), 0u);
    // Half of 255 is 127.5, which is rounded up to 0x80 rather than cut to 0x7F.
    EXPECT_EQ(ZDataSymbol::HSVtoRGB(0, 0, 0.5).GetColor(), 0xFF808080u);
}
