/*
 * Checks how numbers are handed out, given back and stored per namespace, and how a name factory
 * turns them into names. The number lists and the factory pointer are static state shared by the
 * whole process, so the fixture clears them around each test. A typical test creates numbers,
 * deletes or restores some through ID values made with FromValue, and then compares the entire
 * created list, order included. The last two tests put their own heap object into sInstance before
 * asking for a name and leave its deletion to TearDown.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QStringList>

#include "Namespaces/Namespace.h"
#include "Namespaces/ZNamespaceFactory.h"
#include "Namespaces/ZNumberedObjectID.h"

using Namespaces::Namespace;
using Namespaces::ZNamespaceFactory;
using Namespaces::ZNumberedObjectID;

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry a list of its
// own. Entries pile up until a test clears them.
QStringList gMessages;

void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gMessages.append(text);
}

class NumberedObjectIDTest : public ::testing::Test
{
protected:
    void SetUp() override { ZNumberedObjectID::Reset(); }
    void TearDown() override
    {
        ZNumberedObjectID::Reset();
        // Frees whichever factory the test left here, its own or the one Instance() made; deleting
        // null does nothing. The pointer must then be nulled, or the next test would be handed a
        // dangling factory, since an installed one is kept.
        delete ZNamespaceFactory::sInstance;
        ZNamespaceFactory::sInstance = nullptr;
    }

    static QList<unsigned int> Created(const QString& ns) { return ZNumberedObjectID::createdIDs(ns); }
};

// Names trials "Trial #n" and refuses a given number of names first.
class TrialFactory : public ZNamespaceFactory
{
public:
    explicit TrialFactory(int refusals)
        : mRefusals(refusals)
    {
        // The ID's number takes the place of %1, so number 12 gives "Trial #12".
        mNameTemplates.insert(Namespace::Trial, QStringLiteral("Trial #%1"));
    }
    bool ValidateNameIsUnique(QString& name) const override
    {
        // The name is recorded before the count is compared, so the current question counts too:
        // with mRefusals 2, the lists of size 1 and 2 refuse and size 3 accepts. The count is not
        // reset, so later names are accepted as well.
        mAsked.append(name);
        return mAsked.size() > mRefusals;
    }
    int mRefusals;
    // Mutable because the overridden check is const but still has to record what it was asked.
    mutable QStringList mAsked;
};

} // namespace

TEST_F(NumberedObjectIDTest, PlainConstructorsDoNotRegister)
{
    const ZNumberedObjectID a;
    const ZNumberedObjectID b(7u);
    // A negative number wraps to unsigned: -1 becomes 0xFFFFFFFF, the largest 32-bit value, and is
    // not rejected.
    const ZNumberedObjectID c(-1);
    const ZNumberedObjectID d("Run", 4);
    EXPECT_EQ(a.GetValue(), 0u);
    EXPECT_EQ(a.GetNamespace(), "None");
    EXPECT_EQ(a, ZNumberedObjectID::Null);
    EXPECT_EQ(b.GetNamespace(), "None");
    EXPECT_EQ(unsigned(b), 7u);
    EXPECT_EQ(c.GetValue(), 0xFFFFFFFFu);
    // Equality needs both parts to match; the next two lines change the namespace and the number
    // one at a time.
    EXPECT_EQ(d, ZNumberedObjectID::FromValue("Run", 4));
    EXPECT_NE(d, ZNumberedObjectID::FromValue("Trial", 4));
    EXPECT_NE(d, ZNumberedObjectID::FromValue("Run", 5));
    EXPECT_FALSE(ZNumberedObjectID::namespaceExists("Run"));
    EXPECT_FALSE(ZNumberedObjectID::namespaceExists("None"));
}

TEST_F(NumberedObjectIDTest, CreateHandsOutLargestPlusOne)
{
    EXPECT_EQ(ZNumberedObjectID::Create(Namespace::Run).GetValue(), 1u);
    // Unlike the forms with an explicit number, the constructor given just a namespace registers:
    // it takes 2 here, which is why the following Create gives 3.
    EXPECT_EQ(ZNumberedObjectID(Namespace::Run).GetValue(), 2u);
    ZNumberedObjectID three = ZNumberedObjectID::Create(Namespace::Run);
    EXPECT_EQ(three.GetValue(), 3u);
    EXPECT_EQ(three.GetNamespace(), "Run");
    EXPECT_EQ(ZNumberedObjectID::Create(Namespace::Trial).GetValue(), 1u);

    // The largest number comes back after it was deleted, with or without recycling.
    three.Delete(false);
    // Asking for the next number does not reserve it, so the Create after it still gets 3. With 3
    // deleted the largest left is 2, and 2 + 1 is 3.
    EXPECT_EQ(ZNumberedObjectID::GetNextObjectNumber(Namespace::Run), 3u);
    EXPECT_EQ(ZNumberedObjectID::Create(Namespace::Run).GetValue(), 3u);
    ZNumberedObjectID::FromValue(Namespace::Run, 3).Delete(true);
    EXPECT_EQ(ZNumberedObjectID::Create(Namespace::Run).GetValue(), 3u);

    // A gap below the largest is not reused.
    ZNumberedObjectID::FromValue(Namespace::Run, 2).Delete(false);
    // The list is now 1 and 3, so the result is 3 + 1 = 4 and the free 2 stays unused.
    EXPECT_EQ(ZNumberedObjectID::Create(Namespace::Run).GetValue(), 4u);
    EXPECT_EQ(Created(Namespace::Run), QList<unsigned int>({1, 3, 4}));
    // The ID contributes just its namespace here: LastCreated reports 4, the largest in Run,
    // although the ID itself holds 1.
    EXPECT_EQ(ZNumberedObjectID::FromValue(Namespace::Run, 1).LastCreated(), 4u);
    EXPECT_EQ(ZNumberedObjectID::FromValue(Namespace::Run, 1).GetNextObjectNumber(), 5u);
}

TEST_F(NumberedObjectIDTest, CreateTakesNumberOutOfRecycledList)
{
    ZNumberedObjectID::Create("Page");
    ZNumberedObjectID::Create("Page");
    ZNumberedObjectID three = ZNumberedObjectID::Create("Page");
    three.Delete(true);
    // Deleting changes the shared lists and leaves the ID value intact, so it can still be queried
    // and compared after its number has gone.
    EXPECT_TRUE(three.IsRecycled());
    EXPECT_EQ(ZNumberedObjectID::Create("Page"), three);
    EXPECT_FALSE(ZNumberedObjectID::IsRecycled("Page", 3));
}

TEST_F(NumberedObjectIDTest, DeleteAndRestore)
{
    for (int i = 0; i < 5; ++i)
        ZNumberedObjectID::Create("Calc");
    ZNumberedObjectID two = ZNumberedObjectID::FromValue("Calc", 2);
    ZNumberedObjectID::Delete(two, true);
    ZNumberedObjectID::FromValue("Calc", 4).Delete(false);
    EXPECT_EQ(Created("Calc"), QList<unsigned int>({1, 3, 5}));

    // Recycling twice keeps one copy; deleting without recycling forgets it.
    two.Delete(true);
    EXPECT_EQ(ZNumberedObjectID::recycledIDs("Calc"), QList<unsigned int>({2}));

    // The number goes back to its sorted place between 1 and 3 rather than to the end, and it
    // leaves the recycled list.
    two.Restore();
    EXPECT_EQ(Created("Calc"), QList<unsigned int>({1, 2, 3, 5}));
    EXPECT_FALSE(two.IsRecycled());

    // Not recycled: nothing happens.
    ZNumberedObjectID::FromValue("Calc", 4).Restore();
    ZNumberedObjectID::FromValue("Calc", 9).Restore();
    EXPECT_EQ(Created("Calc"), QList<unsigned int>({1, 2, 3, 5}));

    ZNumberedObjectID five = ZNumberedObjectID::FromValue("Calc", 5);
    // Leaves 1, 2, 3 in use, so the next Create computes 3 + 1 = 4. The recycled 5 plays no part
    // in that and is taken off its list only when it is itself handed out or restored.
    five.Delete(true);
    EXPECT_TRUE(five.IsRecycled());
    ZNumberedObjectID::Create("Calc"); // 4 is handed out; 5 stays recycled
    EXPECT_TRUE(five.IsRecycled());
    ZNumberedObjectID::FromValue("Calc", 4).Delete(false);
    five.Restore();
    EXPECT_EQ(Created("Calc"), QList<unsigned int>({1, 2, 3, 5}));

    // The three-argument form drops the number from use and nothing else.
    ZNumberedObjectID::FromValue("Calc", 3).Delete(true);
    // With 1, 2 and 5 in use this hands out 6, and the recycled 3 is passed over. Dropping 2
    // afterwards leaves 1, 5, 6.
    ZNumberedObjectID::Create("Calc");
    // Passing true does not recycle in this form, as the check on 2 below shows. Unknown numbers
    // and namespaces are ignored, and no entry is made for the unknown namespace, in contrast to
    // the form that takes an ID.
    ZNumberedObjectID::Delete("Calc", 2, true);
    ZNumberedObjectID::Delete("Calc", 42, true);
    ZNumberedObjectID::Delete("NeverUsed", 1, true);
    EXPECT_EQ(Created("Calc"), QList<unsigned int>({1, 5, 6}));
    EXPECT_FALSE(ZNumberedObjectID::IsRecycled("Calc", 2));
    EXPECT_TRUE(ZNumberedObjectID::IsRecycled("Calc", 3));
    EXPECT_FALSE(ZNumberedObjectID::namespaceExists("NeverUsed"));
}

TEST_F(NumberedObjectIDTest, DeletingUnknownNumberOnlyLogs)
{
    ZNumberedObjectID::Create(Namespace::Run);
    gMessages.clear();
    // The previous handler is kept and put back before the first assertion, so that a failing
    // ASSERT, which returns at once, cannot leave Capture installed for later tests.
    QtMessageHandler previous = qInstallMessageHandler(Capture);
    ZNumberedObjectID::FromValue(Namespace::Run, 8).Delete(true);
    ZNumberedObjectID::FromValue("Elsewhere", 1).Delete(false);
    qInstallMessageHandler(previous);

    // One message is expected per failed delete, one for an unknown number and one for an unknown
    // namespace. This has to be an ASSERT because the at(0) calls below need an element.
    ASSERT_EQ(gMessages.size(), 2);
    EXPECT_TRUE(gMessages.at(0).endsWith(": ZNumberedObjectID was not created by Create()")) << gMessages.at(0).toStdString();
    EXPECT_TRUE(gMessages.at(0).contains("ZNumberedObjectID.cpp:"));
    EXPECT_EQ(Created(Namespace::Run), QList<unsigned int>({1}));
    // The request to recycle 8 is dropped together with the delete, so a number that was not
    // created cannot enter the recycled list.
    EXPECT_FALSE(ZNumberedObjectID::IsRecycled(Namespace::Run, 8));
}

TEST_F(NumberedObjectIDTest, QueriesCreateEmptyNamespaceEntry)
{
    // An empty namespace reports 0 as its last number and therefore 1 as its next. Both queries
    // leave an entry behind, which Save would write as an empty element.
    EXPECT_EQ(ZNumberedObjectID::FromValue("Fresh", 0).LastCreated(), 0u);
    EXPECT_TRUE(ZNumberedObjectID::namespaceExists("Fresh"));
    EXPECT_EQ(ZNumberedObjectID::GetNextObjectNumber("Fresher"), 1u);
    EXPECT_TRUE(ZNumberedObjectID::namespaceExists("Fresher"));
    ZNumberedObjectID orphan = ZNumberedObjectID::FromValue("Static", 1);
    ZNumberedObjectID::Delete(orphan, false);
    EXPECT_TRUE(ZNumberedObjectID::namespaceExists("Static"));
}

TEST_F(NumberedObjectIDTest, SaveWritesSortedNamespacesAndOpenRestoresThem)
{
    for (int i = 0; i < 4; ++i)
        ZNumberedObjectID::Create(Namespace::Run);
    ZNumberedObjectID::FromValue(Namespace::Run, 3).Delete(true);
    ZNumberedObjectID::Create(Namespace::Trial);
    ZNumberedObjectID::GetNextObjectNumber(Namespace::CalcConstant); // empty entry

    QDomDocument doc;
    QDomElement section = doc.createElement("NameFactory");
    doc.appendChild(section);
    ZNumberedObjectID::Save(section);
    // An indent of -1 makes Qt write no whitespace, so the text can be compared whole.
    // CalcConstant comes first although it was touched last, and the recycled 3 is not written.
    EXPECT_EQ(doc.toString(-1),
              "<NameFactory><namespace name=\"CalcConstant\"/>"
              "<namespace name=\"Run\"><nameID value=\"1\"/><nameID value=\"2\"/><nameID value=\"4\"/></namespace>"
              "<namespace name=\"Trial\"><nameID value=\"1\"/></namespace></NameFactory>");

    // Through text, as an experiment file carries it.
    QDomDocument reread;
    ASSERT_TRUE(reread.setContent(doc.toString()));
    // Created after saving, so that its absence later proves Open replaces the current lists
    // instead of adding to them.
    ZNumberedObjectID::Create("Stale");
    QDomElement readSection = reread.documentElement();
    ZNumberedObjectID::Open(readSection);

    EXPECT_FALSE(ZNumberedObjectID::namespaceExists("Stale"));
    EXPECT_TRUE(ZNumberedObjectID::namespaceExists(Namespace::CalcConstant));
    EXPECT_EQ(Created(Namespace::Run), QList<unsigned int>({1, 2, 4}));
    EXPECT_EQ(Created(Namespace::Trial), QList<unsigned int>({1}));
    EXPECT_FALSE(ZNumberedObjectID::IsRecycled(Namespace::Run, 3));
    // Nothing but the created numbers is stored, and they suffice: the largest one read back is 4,
    // so counting goes on at 5.
    EXPECT_EQ(ZNumberedObjectID::Create(Namespace::Run).GetValue(), 5u);
}

TEST_F(NumberedObjectIDTest, OpenTakesFirstChildWhateverItsTag)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<NameFactory>"
        "<first name=\"A\"><id value=\"3\"/><other value=\"9\"/><nameID value=\"x\"/><nameID value=\"5\"/></first>"
        "<other name=\"B\"><nameID value=\"1\"/></other>"
        "<namespace name=\"C\"/>"
        "</NameFactory>")));
    QDomElement section = doc.documentElement();
    ZNumberedObjectID::Open(section);
    // At both levels the first child is read whatever its tag, and later ones only under the
    // expected tag. So the id element gives 3, the other element with 9 is skipped, "x" converts
    // to 0, and 5 follows. The numbers stay in document order, unsorted.
    EXPECT_EQ(Created("A"), QList<unsigned int>({3, 0, 5}));
    EXPECT_FALSE(ZNumberedObjectID::namespaceExists("B"));
    EXPECT_TRUE(ZNumberedObjectID::namespaceExists("C"));
}

TEST_F(NumberedObjectIDTest, PlainFactoryNames)
{
    ZNamespaceFactory* factory = ZNamespaceFactory::Instance();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ZNamespaceFactory::Instance(), factory);
    EXPECT_TRUE(factory->GetDefaultName(ZNumberedObjectID::FromValue(Namespace::Run, 2)).isNull());
    // The explicit QString selects the overload for a bare namespace name, which answers with an
    // error text where the ID overload above gives a null string.
    EXPECT_EQ(factory->GetDefaultName(QString("Run")), "Bad namespace type");
    EXPECT_EQ(factory->GetNullObjectName("Run"), "*");
    EXPECT_EQ(factory->GetCommonObjectName("Run"), "*");
    QString name("x");
    EXPECT_TRUE(factory->ValidateNameIsUnique(name));

    ZNumberedObjectID::Create(Namespace::Run);
    // Resetting the factory also clears the number lists.
    factory->Reset();
    EXPECT_FALSE(ZNumberedObjectID::namespaceExists(Namespace::Run));
}

TEST_F(NumberedObjectIDTest, InstalledFactoryIsKept)
{
    auto* mine = new TrialFactory(0);
    ZNamespaceFactory::sInstance = mine;
    ZNamespaceFactory::Initialize();
    EXPECT_EQ(ZNamespaceFactory::Instance(), mine);
    // FromValue registers nothing, so formatting a name does not require the number to have been
    // created.
    EXPECT_EQ(mine->GetDefaultName(ZNumberedObjectID::FromValue(Namespace::Trial, 12)), "Trial #12");
}

TEST_F(NumberedObjectIDTest, UniqueNameSkipsRefusedNumbers)
{
    auto* mine = new TrialFactory(2);
    ZNamespaceFactory::sInstance = mine;

    // Called on another object, the installed factory still decides.
    ZNamespaceFactory other;
    ZNumberedObjectID id;
    // Each attempt creates a new number, formats it and asks the installed factory, until a name
    // is accepted. With two refusals that takes 1, 2 and 3, and the accepted ID is written to the
    // second argument.
    EXPECT_EQ(other.CreateUniqueDataSourceName(Namespace::Trial, id), "Trial #3");
    EXPECT_EQ(id, ZNumberedObjectID::FromValue(Namespace::Trial, 3));
    EXPECT_EQ(mine->mAsked, QStringList({"Trial #1", "Trial #2", "Trial #3"}));
    // Refused numbers are not given back, which is why the next call continues with 4.
    EXPECT_EQ(Created(Namespace::Trial), QList<unsigned int>({1, 2, 3}));

    EXPECT_EQ(mine->CreateUniqueDataSourceName(Namespace::Trial), "Trial #4");
}
