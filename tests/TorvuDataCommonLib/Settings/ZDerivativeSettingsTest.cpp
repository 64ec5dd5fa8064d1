/*
 * Checks how derivative settings are written to XML and read back. Save and Open both take the
 * enclosing element: Save adds a Derivative child to it, and Open looks for that child, turning to
 * an older Derivatives child when there is none. The cases also fix what each field becomes when
 * the element, an attribute or a readable number is absent, which differs from field to field.
 */
#include "Settings/ZDerivativeSettings.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

QDomElement Parse(QDomDocument& document, const QString& xml)
{
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
}

} // namespace

TEST(ZDerivativeSettings, Defaults)
{
    ZDerivativeSettings settings;
    EXPECT_EQ(settings.GetAlgorithm(), ZDerivativeAlgorithm::TorvuLegacy);
    EXPECT_EQ(settings.GetSpan(), 5);
    EXPECT_FALSE(settings.GetIsAdaptive());
}

TEST(ZDerivativeSettings, SaveWritesAChildElement)
{
    QDomDocument document;
    QDomElement parent = document.createElement("Hardware");
    document.appendChild(parent);
    ZDerivativeSettings settings;
    settings.SetAlgorithm(ZDerivativeAlgorithm::SavitskyGolay);
    settings.SetSpan(200); // kept as given
    settings.SetIsAdaptive(true);
    settings.Save(parent);

    const QDomElement element = parent.firstChildElement("Derivative");
    ASSERT_FALSE(element.isNull());
    // The algorithm is stored as its number, so renumbering the enumerators would change the
    // meaning of saved XML.
    EXPECT_EQ(element.attribute("Algorithm"), "2");
    EXPECT_EQ(element.attribute("Span"), "200");
    EXPECT_EQ(element.attribute("IsAdaptive"), "TRUE");

    // A new object starts with span 5 and the adaptive flag off, so the values below can only have
    // come from the XML.
    ZDerivativeSettings restored;
    restored.Open(parent);
    EXPECT_EQ(restored.GetAlgorithm(), ZDerivativeAlgorithm::SavitskyGolay);
    EXPECT_EQ(restored.GetSpan(), 200);
    EXPECT_TRUE(restored.GetIsAdaptive());
}

TEST(ZDerivativeSettings, OpensTheOlderElementWithDefaults)
{
    QDomDocument document;
    QDomElement parent = Parse(document, "<Hardware><Derivatives Span=\"9\"/></Hardware>");
    ZDerivativeSettings settings;
    settings.SetAlgorithm(ZDerivativeAlgorithm::Vernier);
    settings.SetIsAdaptive(true);
    settings.Open(parent);
    // Vernier was set beforehand and the element has no Algorithm attribute, yet the algorithm
    // does not stay: it returns to the legacy one.
    EXPECT_EQ(settings.GetAlgorithm(), ZDerivativeAlgorithm::TorvuLegacy);
    EXPECT_EQ(settings.GetSpan(), 9);
    EXPECT_TRUE(settings.GetIsAdaptive()); // a missing attribute leaves it
}

TEST(ZDerivativeSettings, PrefersTheCurrentElement)
{
    QDomDocument document;
    // The older element stands first and a second Derivative last. Span 7, not 9 or 11, shows that
    // the name outranks the position and that the first Derivative wins.
    QDomElement parent = Parse(document,
        "<Hardware><Derivatives Span=\"9\"/><Derivative Algorithm=\"3\" Span=\"7\" IsAdaptive=\"1\"/>"
        "<Derivative Span=\"11\"/></Hardware>");
    ZDerivativeSettings settings;
    settings.Open(parent);
    EXPECT_EQ(settings.GetAlgorithm(), ZDerivativeAlgorithm::Vernier);
    EXPECT_EQ(settings.GetSpan(), 7);
    EXPECT_TRUE(settings.GetIsAdaptive());
}

TEST(ZDerivativeSettings, OpenWithoutTheElementChangesNothing)
{
    QDomDocument document;
    QDomElement parent = Parse(document, "<Hardware><Other Algorithm=\"4\"/></Hardware>");
    ZDerivativeSettings settings;
    settings.SetAlgorithm(ZDerivativeAlgorithm::Averaging);
    settings.SetSpan(13);
    settings.Open(parent);
    EXPECT_EQ(settings.GetAlgorithm(), ZDerivativeAlgorithm::Averaging);
    EXPECT_EQ(settings.GetSpan(), 13);
    EXPECT_FALSE(settings.GetIsAdaptive());
}

TEST(ZDerivativeSettings, TextThatIsNotANumberGivesZero)
{
    QDomDocument document;
    QDomElement parent = Parse(document,
        "<Hardware><Derivative Algorithm=\"abc\" Span=\"x7\" IsAdaptive=\"true\"/></Hardware>");
    ZDerivativeSettings settings;
    settings.SetIsAdaptive(true);
    settings.Open(parent);
    EXPECT_EQ(settings.GetAlgorithm(), ZDerivativeAlgorithm::TorvuLegacy);
    // "x7" gives 0, neither the 7 inside it nor the default 5.
    EXPECT_EQ(settings.GetSpan(), 0);
    EXPECT_FALSE(settings.GetIsAdaptive()); // only "TRUE" or "1" is true
}
