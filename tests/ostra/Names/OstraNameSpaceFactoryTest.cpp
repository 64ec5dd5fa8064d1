// The application's naming service: default names by namespace and number.
#include "Locale/LocaleFixture.h"

#include "Namespaces/Namespace.h"
#include "Namespaces/ZNamespaceFactory.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "engine/OstraNameSpaceFactory.h"

using Namespaces::Namespace;
using Namespaces::ZNumberedObjectID;

// Supplies a dictionary with two texts. The one under 20202 has a place for the number, so run 3
// becomes "Run 3"; the one under 32005 has none, so user-entered data number 5 is plainly "Data
// Set".
class OstraNameSpaceFactoryTest : public LocaleFixture
{
protected:
    void SetUp() override
    {
        LocaleFixture::SetUp();
        WriteDictionary(QStringLiteral("Ostra_enu.json"),
                        QByteArrayLiteral(R"({"20202": "Run %d", "32005": "Data Set"})"));
    }
};

TEST_F(OstraNameSpaceFactoryTest, DefaultNamesByNamespace)
{
    const OstraNameSpaceFactory factory;
    struct Case
    {
        QString ns;
        unsigned value;
        QString name;
    };
    // The number shows up in a name only where the pattern has room for it: calculation 7 gives
    // "Calc%" without the 7, and a text entry gives an empty name.
    const Case cases[] = {
        {Namespace::Trial, 2, QStringLiteral("Trial #2")},
        {Namespace::WorkBookPage, 1, QStringLiteral("Page #1")},
        {Namespace::Run, 3, QStringLiteral("Run 3")},
        {Namespace::Calculation, 7, QStringLiteral("Calc%")},
        {Namespace::CalcConstant, 4, QStringLiteral("Constant4")},
        {Namespace::SGDCVoltageExp, 12, QStringLiteral("DCOut12")},
        {Namespace::CalibrationRun, 1, QStringLiteral("Calibration Run #1")},
        {Namespace::UserEnteredData, 5, QStringLiteral("Data Set")},
        {Namespace::TextEntry, 9, QStringLiteral("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(factory.GetDefaultName(ZNumberedObjectID::FromValue(c.ns, c.value)), c.name) << c.ns.toStdString();
}

// Tells a null text from an empty one. QString treats the two as equal in a comparison, so the
// table test above could not notice a text entry turning null; isNull does. The lower-case "trial"
// shows that a name differing just in case finds no pattern.
TEST_F(OstraNameSpaceFactoryTest, NamespacesWithoutPatternGiveNullText)
{
    const OstraNameSpaceFactory factory;
    EXPECT_TRUE(factory.GetDefaultName(ZNumberedObjectID::FromValue(Namespace::FFTSnapshot, 1)).isNull());
    EXPECT_TRUE(factory.GetDefaultName(ZNumberedObjectID::FromValue(QStringLiteral("trial"), 1)).isNull())
            << "namespaces compare case-sensitively";
    EXPECT_FALSE(factory.GetDefaultName(ZNumberedObjectID::FromValue(Namespace::TextEntry, 1)).isNull());
}

// These calls take a namespace without a number. Run has its own wording for each of them, while
// Trial gets the general answer, which for a default name is an error text.
TEST_F(OstraNameSpaceFactoryTest, FixedNames)
{
    const OstraNameSpaceFactory factory;
    EXPECT_EQ(factory.GetDefaultName(Namespace::Run), QStringLiteral("?No Run?"));
    EXPECT_EQ(factory.GetDefaultName(Namespace::Trial), QStringLiteral("Bad namespace type"));
    EXPECT_EQ(factory.GetNullObjectName(Namespace::Run), QStringLiteral("?No Run?"));
    EXPECT_EQ(factory.GetNullObjectName(Namespace::Trial), QStringLiteral("*"));
    EXPECT_EQ(factory.GetCommonObjectName(Namespace::Run), QStringLiteral("?Monitor Run?"));
    EXPECT_EQ(factory.GetCommonObjectName(Namespace::Trial), QStringLiteral("*"));
}

TEST_F(OstraNameSpaceFactoryTest, InitializeKeepsAnInstalledService)
{
    // The service pointer is static and shared with other tests. It is set aside, cleared to let
    // Initialize install its own service, and put back at the end; the checks between are EXPECTs,
    // so a failing one still reaches that last step.
    Namespaces::ZNamespaceFactory* saved = Namespaces::ZNamespaceFactory::sInstance;
    Namespaces::ZNamespaceFactory::sInstance = nullptr;

    OstraNameSpaceFactory::Initialize();
    Namespaces::ZNamespaceFactory* installed = Namespaces::ZNamespaceFactory::sInstance;
    EXPECT_NE(dynamic_cast<OstraNameSpaceFactory*>(installed), nullptr);
    delete installed;

    // With a plain base-class factory already installed, Initialize has to leave the pointer
    // alone. Both factories are deleted by the test itself.
    auto* other = new Namespaces::ZNamespaceFactory;
    Namespaces::ZNamespaceFactory::sInstance = other;
    OstraNameSpaceFactory::Initialize();
    EXPECT_EQ(Namespaces::ZNamespaceFactory::sInstance, other);
    delete other;

    Namespaces::ZNamespaceFactory::sInstance = saved;
}
