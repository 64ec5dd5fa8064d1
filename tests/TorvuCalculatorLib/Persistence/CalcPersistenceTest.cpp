/*
 * Checks that calculator expressions survive being written to XML and read back, and that odd or
 * damaged XML opens in a defined state. Tests work in one of three ways: they save live
 * expressions, reset the manager and reopen the saved document; they open XML text written by
 * hand; or they give a single tree element to ZCalcSaveOpenHelper and inspect the nodes it builds.
 * Order matters in the first way: texts and ids are collected before the reset, and data sources
 * are recovered in the repository before the section is opened. The parser and container pointers
 * are shared by the helpers and are fetched again after a reset.
 */
#include "../Model/CalcModelTestSupport.h"

#include "Persistence/ZCalcSaveOpenHelper.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/ZCalcNodeHelper.h"

#include <QDomDocument>
#include <QList>
#include <QStringList>
#include <cmath>
#include <string>

using namespace ZCalcParserLib;

namespace {

// Adds saving, opening and reading back to the model fixture. The helpers that open or reset
// refresh the inherited container pointer themselves, so a test can go on using Slot, Text and
// Value without depending on whether the manager kept or replaced its containers.
class CalcPersistenceTest : public CalcModelTest
{
protected:
    // The section element is attached to the document before Save fills it, so the returned
    // document has it as its root, which is where OpenSection looks. QDomDocument shares its tree,
    // so returning it by value keeps the saved elements alive. The result stays usable after
    // ResetManager.
    QDomDocument SaveSection()
    {
        QDomDocument document;
        QDomElement section = document.createElement("CalculationManager");
        document.appendChild(section);
        manager->Save(section);
        return document;
    }
    void OpenSection(const QDomDocument& document)
    {
        // documentElement gives a handle onto the shared tree, not a copy, so anything Open
        // changed in the section would show in the caller's document despite the const reference.
        QDomElement section = document.documentElement();
        manager->Open(section);
        container = parser->GetCalculationScopeContainer(ScopeCalculation);
    }
    void OpenText(const QString& xml)
    {
        QDomDocument document;
        // A failed ASSERT_TRUE returns from this helper alone. The test is marked as failed but
        // continues after the call, with the container as it was before.
        ASSERT_TRUE(document.setContent(xml)) << xml.toStdString();
        OpenSection(document);
    }
    void ResetManager()
    {
        manager->Reset();
        // The parser comes first because the container is then looked up through it; a parser
        // pointer from before the reset must not be used for that.
        parser = manager->GetCalcParserObject();
        container = parser->GetCalculationScopeContainer(ScopeCalculation);
    }
    // Drops the left-to-right marks (U+200E) from the expression string, so expected texts can be
    // written as plain literals such as "total= a + b".
    QString Text(int index) { return Slot(index)->GetExpressionString(0u).remove(QChar(0x200E)); }
    // Gives one entry for each slot in order. Empty slots are recognised before Text is called and
    // appear as "<empty>", so comparing two lists also compares the number and position of the
    // gaps.
    QStringList Texts()
    {
        QStringList texts;
        for (int i = 0; i < container->NumExpressions(); ++i)
            texts << (container->IsExpressionEmpty(i) ? QString("<empty>") : Text(i));
        return texts;
    }
};

QString Section(const QString& containers) { return "<CalculationManager>" + containers + "</CalculationManager>"; }

// A scope-1 container with one expression element holding the given tree.
QString OneExpression(const QString& attributes, const QString& tree)
{
    // The attributes are pasted into the tag as they stand, so they must be complete name="value"
    // pairs or an empty string. The tree may use double quotes freely, as it is element content.
    return Section("<Container Scope=\"1\" Count=\"1\"><Expression Index=\"0\" " + attributes + ">" + tree
                   + "</Expression></Container>");
}

TEST_F(CalcPersistenceTest, RoundTripKeepsTextsIdsDependenciesAndLoadOrder)
{
    // The first slot uses symbols that later slots define.
    ASSERT_GE(Save("a = 2", -1), 0);
    ASSERT_GE(Save("b = a * 3", -1), 0);
    ASSERT_GE(Save("total = a + b", -1), 0);
    ASSERT_GE(Save("r = 2π", -1), 0);
    // Turns the order a, b, total, r into total, a, b, r. From here on slot 1 is a = 2, slot 2 is
    // b = 2 * 3 = 6 and slot 0 is total = 2 + 6 = 8, which the indices used after reopening rely
    // on.
    ASSERT_EQ(container->MoveExpression(2, 0), 0);
    ASSERT_EQ(Text(0), "total= a + b");
    ASSERT_DOUBLE_EQ(Value(0), 8.0);
    const QStringList texts = Texts();
    QList<ExperimentUID> ids;
    for (int i = 0; i < container->NumExpressions(); ++i)
        ids << Slot(i)->GetExpressionDataSourceID();
    // A null id in the list would let the later id comparison succeed without showing that an id
    // had been stored.
    ASSERT_FALSE(ids.contains(ExperimentUID()));
    const QDomDocument document = SaveSection();

    ResetManager();
    // Opening the repository brings its data sources back before the calculator reads its section.
    for (const ExperimentUID& id : ids)
        repository.RecoverDataSource(id);
    OpenSection(document);

    ASSERT_EQ(container->NumExpressions(), 4);
    EXPECT_EQ(Texts(), texts);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(i)->GetExpressionDataSourceID(), ids.at(i)) << i;
        EXPECT_TRUE(IsValidExpression(Slot(i)->GetExpressionValidity())) << i;
        // The data source is bound to the reopened slot, not to a freed one.
        EXPECT_EQ(repository.Active(ids.at(i))->GetCalculationExpression(), Slot(i)) << i;
    }
    EXPECT_DOUBLE_EQ(Value(0), 8.0);
    EXPECT_DOUBLE_EQ(Value(2), 6.0);
    EXPECT_NEAR(Value(3), 6.283185307179586, 1e-12);
    // Reopening has to rebuild the links between slots as well as the texts: b reads a, and total
    // reads b although its slot is loaded before b's.
    EXPECT_TRUE(Slot(2)->OwnsDirectDependency(Sym("a")));
    EXPECT_TRUE(Slot(0)->OwnsDirectDependency(Sym("b")));
    EXPECT_EQ(Sym("a")->dataSourceId, ids.at(1));
    // The loaded scope keeps working: a change of a reaches its dependents.
    ASSERT_GE(Save("a = 4", 1, nullptr, true), 0);
    // Neither dependent is saved again: b becomes 4 * 3 = 12 and total becomes 4 + 12 = 16. If the
    // links had not been restored, they would still show 6 and 8.
    EXPECT_DOUBLE_EQ(Value(2), 12.0);
    EXPECT_DOUBLE_EQ(Value(0), 16.0);
}

TEST_F(CalcPersistenceTest, SavedSectionHasTheDocumentedShape)
{
    ASSERT_GE(Save("a = 2.5", -1), 0);
    // The closing parenthesis is left out on purpose. Save still has to accept the text into a
    // slot, so an expression with a syntax error takes part in the saved section too.
    ASSERT_GE(Save("f(1, 2", -1), 0);
    // Pushes the faulty expression from slot 1 to slot 2, giving a = 2.5, an empty slot and "f(1,
    // 2". That explains the Count of 3 with elements for the indices 0 and 2.
    ASSERT_EQ(container->InsertEmptyExpression(1), 0);
    const QDomDocument document = SaveSection();
    const QDomElement section = document.documentElement();
    QStringList scopes;
    for (QDomElement c = section.firstChildElement("Container"); !c.isNull(); c = c.nextSiblingElement("Container"))
        scopes << c.attribute("Scope");
    // The global scope (2) is written ahead of the calculation scope (1), which is why the
    // calculation container is fetched as the second one below.
    EXPECT_EQ(scopes, QStringList({"2", "1"}));
    const QDomElement calc = section.firstChildElement("Container").nextSiblingElement("Container");
    EXPECT_EQ(calc.attribute("Count"), "3");
    // Compared as a number, so the test does not depend on how the version is formatted. Opening
    // uses the version too: trees read under 1.0 have their smoothing spans adjusted.
    EXPECT_DOUBLE_EQ(calc.attribute("RulesVersion").toDouble(), 1.1);
    const QDomElement first = calc.firstChildElement("Expression");
    EXPECT_EQ(first.attribute("Index"), "0");
    EXPECT_EQ(first.attribute("UsesDeg"), "FALSE");
    EXPECT_EQ(first.attribute("UsesDC"), "FALSE");
    EXPECT_EQ(ExperimentUID(first.attribute("EUID")), Slot(0)->GetExpressionDataSourceID());
    const QDomElement root = first.firstChildElement("ASTNode");
    // Node types are stored as plain numbers, so these numbers are part of the file format: giving
    // a node type another number would change the meaning of existing documents.
    EXPECT_EQ(root.attribute("Type"), "27");
    EXPECT_EQ(root.attribute("Name"), "a");
    EXPECT_EQ(root.firstChildElement("ASTNode").attribute("String"), "2.5");
    // The empty slot writes nothing; the slot after it keeps its number.
    const QDomElement second = first.nextSiblingElement("Expression");
    EXPECT_EQ(second.attribute("Index"), "2");
}

TEST_F(CalcPersistenceTest, MissingAttributesTakeTheirDefaults)
{
    // No Count, RulesVersion, flags or EUID; the second element has no Index and is skipped;
    // index 2 leaves a placeholder at 1.
    OpenText(Section("<Container Scope=\"1\">"
                     "<Expression Index=\"0\"><ASTNode Type=\"27\" Name=\"x\"><ASTNode Type=\"1\"/></ASTNode></Expression>"
                     "<Expression><ASTNode Type=\"1\" Value=\"9\"/></Expression>"
                     "<Expression Index=\"2\"><ASTNode Type=\"7\"><ASTNode Type=\"3\" Name=\"x\"/>"
                     "<ASTNode Type=\"1\" Value=\"3\" String=\"3\"/></ASTNode></Expression>"
                     "</Container>"));
    // Without a Count, the highest accepted Index decides the size: index 2 gives three slots.
    ASSERT_EQ(container->NumExpressions(), 3);
    EXPECT_TRUE(container->IsExpressionEmpty(1));
    const ExpressionConfigurationInfo* config = Slot(0)->GetExpressionConfigInfo();
    EXPECT_FALSE(config->usesDegrees || config->usesDecimalComma || config->usesTimerMode);
    // Two outcomes are accepted for a slot stored without an EUID: it has no id, or it has one
    // that the repository does not list as deleted.
    EXPECT_TRUE(Slot(0)->GetExpressionDataSourceID().isNull() || !repository.IsDeleted(Slot(0)->GetExpressionDataSourceID()));
    // The literal has neither Value nor String, and its number reads as 0. Slot 2 multiplies it by
    // 3, so the result there is 0 * 3 = 0 and the expression still counts as valid.
    EXPECT_DOUBLE_EQ(Sym("x")->value, 0.0);
    EXPECT_EQ(Slot(2)->GetExpressionValidity(), ValidExpression);
    EXPECT_DOUBLE_EQ(Value(2), 0.0);
}

// A slot number no workbook reaches is skipped instead of filling memory with
// the placeholders before it; the expressions around it open as saved.
TEST_F(CalcPersistenceTest, ASlotNumberBeyondWhatAScopeHoldsIsSkipped)
{
    OpenText(Section("<Container Scope=\"1\" Count=\"300000001\">"
                     "<Expression Index=\"0\"><ASTNode Type=\"1\" Value=\"4\" String=\"4\"/></Expression>"
                     "<Expression Index=\"300000000\"><ASTNode Type=\"1\" Value=\"9\" String=\"9\"/></Expression>"
                     "<Expression Index=\"2\"><ASTNode Type=\"1\" Value=\"3\" String=\"3\"/></Expression>"
                     "</Container>"));
    // The oversized Count must not size the container, and the skipped element must not end the
    // loading: the element after it still reaches slot 2, with a placeholder at slot 1.
    ASSERT_EQ(container->NumExpressions(), 3);
    EXPECT_EQ(Texts(), (QStringList{"4", "<empty>", "3"}));

    // The last slot number a scope holds still opens in its place.
    ResetManager();
    OpenText(Section("<Container Scope=\"1\">"
                     "<Expression Index=\"65535\"><ASTNode Type=\"1\" Value=\"7\" String=\"7\"/></Expression>"
                     "</Container>"));
    // Slots count from 0, so index 65535 needs 65536 of them, with 65535 placeholders in front.
    ASSERT_EQ(container->NumExpressions(), 65536);
    EXPECT_EQ(Text(65535), "7");
}

// A damaged file can store a built-in function as a user function's call: the
// expression opens invalid instead of reading the function's argument count as
// a parameter list.
TEST_F(CalcPersistenceTest, ABuiltInFunctionStoredAsAUserFunctionCallOpensInvalid)
{
    OpenText(OneExpression("", "<ASTNode Type=\"27\" Name=\"s\"><ASTNode Type=\"22\" Name=\"smooth\">"
                               "<ASTNode Type=\"25\"><ASTNode Type=\"1\" Value=\"3\" String=\"3\"/>"
                               "<ASTNode Type=\"1\" Value=\"5\" String=\"5\"/></ASTNode></ASTNode></ASTNode>"));
    ASSERT_EQ(container->NumExpressions(), 1);
    // The slot itself is kept. The mismatch is reported through its validity instead of by
    // dropping the expression.
    EXPECT_EQ(Slot(0)->GetExpressionValidity(), ValidityWrongArgumentCount);
}

// Validation does not look into a statement list, which only a user
// function's body holds, so there the same damaged call reaches the evaluator.
TEST_F(CalcPersistenceTest, ABuiltInFunctionCalledAsAUserFunctionInAStatementListGivesNoValue)
{
    OpenText(OneExpression("", "<ASTNode Type=\"27\" Name=\"s\"><ASTNode Type=\"26\"><ASTNode Type=\"22\" Name=\"sin\">"
                               "<ASTNode Type=\"1\" Value=\"30\" String=\"30\"/></ASTNode></ASTNode></ASTNode>"));
    ASSERT_EQ(container->NumExpressions(), 1);
    // Angles are in radians by default, so a working sin(30) would give about -0.988. The value 0
    // therefore shows that the function was not evaluated through this call.
    EXPECT_DOUBLE_EQ(Value(0), 0.0);
}

TEST_F(CalcPersistenceTest, TreeElementsReadBackAsStored)
{
    // The version passed here selects the treatment of the smoothing spans in the cases below. The
    // helper is used directly, so no section, container or slot is involved.
    ZCalcSaveOpenHelper helper(parser, ScopeCalculation, 1.0);
    struct Case
    {
        // Pairs a tree element with a short description of what it should become: "null" for a
        // dropped tree, "name(a;b)" for a function call with two literals, or "Args(x,Empty)" for
        // a padded argument list.
        const char* xml;
        std::string shape;
    };
    // In the third case an unknown child takes its parent with it, so the surviving sibling is not
    // left in half an operation. In the version-1.0 spans 3 and 4 become 5, 6 becomes 7 and 5
    // stays, while the second argument is left alone.
    const Case cases[] = {
        // Unknown node types drop their subtree.
        {"<ASTNode Type=\"0\"><ASTNode Type=\"1\" Value=\"1\"/></ASTNode>", "null"},
        {"<ASTNode Type=\"39\"/>", "null"},
        {"<ASTNode Type=\"5\"><ASTNode Type=\"1\" String=\"1\"/><ASTNode Type=\"39\"/></ASTNode>", "null"},
        // Smoothing spans of version-1.0 files.
        {"<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\"><ASTNode Type=\"25\"><ASTNode Type=\"1\" Value=\"3\" "
         "String=\"3\"/><ASTNode Type=\"1\" Value=\"1\" String=\"1\"/></ASTNode></ASTNode>",
         "smooth(5;1)"},
        {"<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\"><ASTNode Type=\"25\"><ASTNode Type=\"1\" Value=\"6\" "
         "String=\"6\"/><ASTNode Type=\"1\" Value=\"1\" String=\"1\"/></ASTNode></ASTNode>",
         "smooth(7;1)"},
        {"<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\"><ASTNode Type=\"25\"><ASTNode Type=\"1\" Value=\"5\" "
         "String=\"5\"/><ASTNode Type=\"1\" Value=\"1\" String=\"1\"/></ASTNode></ASTNode>",
         "smooth(5;1)"},
        // The written literal is replaced as a whole: "6.0" and "4.0" do not become "6.1" and "5.0".
        {"<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\"><ASTNode Type=\"25\"><ASTNode Type=\"1\" Value=\"6\" "
         "String=\"6.0\"/><ASTNode Type=\"1\" Value=\"1\" String=\"1\"/></ASTNode></ASTNode>",
         "smooth(7;1)"},
        {"<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\"><ASTNode Type=\"25\"><ASTNode Type=\"1\" Value=\"4\" "
         "String=\"4.0\"/><ASTNode Type=\"1\" Value=\"1\" String=\"1\"/></ASTNode></ASTNode>",
         "smooth(5;1)"},
        // An argument list with one child gets an empty parameter.
        {"<ASTNode Type=\"25\"><ASTNode Type=\"1\" String=\"4\"/></ASTNode>", "Args(4,Empty)"},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QString("<Expression>") + c.xml + "</Expression>")) << c.xml;
        QDomElement element = document.documentElement();
        // Starts as a non-null marker, so the helper has to write the output pointer even when it
        // drops the tree. If it left the pointer alone, the checks below would read through
        // address 1.
        ASTNode* root = reinterpret_cast<ASTNode*>(1);
        helper.OpenAbstractSyntaxTree(element, &root);
        std::string shape = "null";
        if (root && root->nodeType == NodeFunctionCall) {
            const ASTNode* args = root->right.node;
            // For a call, left.sym is the function and right.node its argument list. A literal
            // keeps its written text in right.text and its number in left.number.
            shape = std::string(root->left.sym->name) + "(" + args->left.node->right.text + ";"
                + args->right.node->right.text + ")";
            // Text and number have to change together. For "6.0" with Value 6 both must end up as
            // 7; otherwise the expression would display one span and calculate with another.
            EXPECT_DOUBLE_EQ(args->left.node->left.number, std::stod(args->left.node->right.text)) << c.xml;
        } else if (root && root->nodeType == NodeArgumentList) {
            shape = std::string("Args(") + root->left.node->right.text + ","
                + (root->right.node->nodeType == NodeEmptyParameter ? "Empty" : "?") + ")";
        }
        EXPECT_EQ(shape, c.shape) << c.xml;
        // The caller owns the tree that the helper builds. Dropped trees reach this call as a null
        // root, so it has to accept null.
        ZCalcNodeHelper::DestroyCalcNode(root, true);
    }
}

TEST_F(CalcPersistenceTest, CallsOfOneArgumentOrNoneReopen)
{
    // A call of one argument is written with that argument as its only child.
    ASSERT_GE(Save("b = sin(30)", -1), 0);
    ASSERT_GE(Save("c = max(1, 2)", -1), 0);
    // Covers a call of one argument nested inside a larger expression. sin(30) is about -0.988, so
    // the + 2 keeps the root's argument positive, at about 1.012, and d comes to about 3.006.
    ASSERT_GE(Save("d = 2 + sqrt(b + 2)", -1), 0);
    const QStringList texts = Texts();
    const QDomDocument document = SaveSection();
    ResetManager();
    OpenSection(document);
    EXPECT_EQ(Texts(), texts);
    EXPECT_NEAR(Value(0), std::sin(30.0), 1e-12);
    EXPECT_NEAR(Value(2), 2 + std::sqrt(std::sin(30.0) + 2), 1e-12);
}

TEST_F(CalcPersistenceTest, FunctionTypeOutsideTheTypesKeepsTheNamedFunction)
{
    ZCalcSaveOpenHelper helper(parser, ScopeCalculation, 1.1);
    // Absent, negative, too large for an int, or past the last type: the call keeps its name.
    for (const char* type : {"", "FuncType=\"-1\"", "FuncType=\"4294967295\"", "FuncType=\"999\""}) {
        QDomDocument document;
        // The empty entry leaves the attribute out altogether. 4294967295 is 2^32 - 1, which would
        // turn into -1 if it were squeezed into a 32-bit int instead of being rejected.
        ASSERT_TRUE(document.setContent(QString("<E><ASTNode Type=\"21\" Name=\"sin\" %1>"
                                                "<ASTNode Type=\"1\" Value=\"1\" String=\"1\"/></ASTNode></E>")
                                            .arg(type)))
            << type;
        QDomElement element = document.documentElement();
        ASTNode* node = nullptr;
        helper.OpenAbstractSyntaxTree(element, &node);
        ASSERT_NE(node, nullptr) << type;
        EXPECT_EQ(node->nodeType, NodeFunctionCall) << type;
        ASSERT_NE(node->left.sym, nullptr) << type;
        EXPECT_STREQ(node->left.sym->name, "sin") << type;
        ZCalcNodeHelper::DestroyCalcNode(node, true);
    }
}

TEST_F(CalcPersistenceTest, DataSetSelectorDefaultsAndDecimalCommaConversion)
{
    ZCalcSaveOpenHelper helper(parser, ScopeCalculation, 1.1);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString("<E><ASTNode Type=\"37\"/></E>")));
    QDomElement element = document.documentElement();
    ASTNode* node = nullptr;
    helper.OpenAbstractSyntaxTree(element, &node);
    ASSERT_NE(node, nullptr);
    // A selector without attributes must still get definite values: group 0 and group number 4095.
    EXPECT_EQ(node->left.dataGroup, 0);
    EXPECT_EQ(node->right.dataGroupNumber, 4095u);
    ZCalcNodeHelper::DestroyCalcNode(node, true);

    // Written with the decimal comma, read by an application that uses the point.
    OpenText(OneExpression("UsesDC=\"TRUE\"",
                           "<ASTNode Type=\"27\" Name=\"q\"><ASTNode Type=\"1\" Value=\"2.5\" String=\"2,5\"/></ASTNode>"));
    ASSERT_EQ(container->NumExpressions(), 1);
    // The stored flag describes how the file was written, not how the slot works afterwards. The
    // slot takes the application's setting, and the literal's text is rewritten from "2,5" to
    // "2.5" to match it. Without the rewrite the comma would remain in a text that is now read
    // with the decimal point.
    EXPECT_FALSE(Slot(0)->GetExpressionConfigInfo()->usesDecimalComma);
    EXPECT_EQ(Text(0), "q=2.5");
    EXPECT_DOUBLE_EQ(Value(0), 2.5);
}

TEST_F(CalcPersistenceTest, DataReferencesResolveByIdOrKeepTheirDisplayText)
{
    const ExperimentUID known = ExperimentUID(QString("{6d3c61a4-2f0e-4a59-9a57-4d0d8c1b7e01}"));
    // The source has to be registered before a tree is opened, since the reference is resolved by
    // id at that moment. The name is given without brackets, while the resulting symbol is called
    // "[Temp]".
    ASSERT_TRUE(parser->GetContainerManager()->AddDataMeasurement("Temp", known, SymbolSensorMeasurement));
    ZCalcSaveOpenHelper helper(parser, ScopeCalculation, 1.1);
    struct Case
    {
        QString xml;
        const char* text; // null: resolved to the data-source symbol
    };
    // Selects group 1, number 3. When the source is not found, this selection has to survive
    // inside the kept text, which turns "[Gone]" into "[Gone, 1:3]".
    const QString selector = "<ASTNode Type=\"4\" BaseUnit=\"\"><ASTNode Type=\"37\" DataGroup=\"1\" "
                             "DataGroupNumber=\"3\"/></ASTNode>";
    // Replacing each 6 by 7 changes the start of the id from 6d3c61a4 to 7d3c71a4, which is still
    // well formed but belongs to no registered source. The last case has no id to look up at all.
    const Case cases[] = {
        {"<ASTNode Type=\"3\" Name=\"[Temp]\" EUID=\"" + known.toString() + "\"/>", nullptr},
        {"<ASTNode Type=\"3\" Name=\"[Gone]\" EUID=\"" + known.toString().replace('6', '7') + "\">" + selector
             + "</ASTNode>",
         "[Gone, 1:3]"},
        {"<ASTNode Type=\"3\" Name=\"[Gone]\"/>", "[Gone]"},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent("<E>" + c.xml + "</E>"));
        QDomElement element = document.documentElement();
        ASTNode* node = nullptr;
        helper.OpenAbstractSyntaxTree(element, &node);
        ASSERT_NE(node, nullptr) << c.xml.toStdString();
        if (c.text) {
            // An unresolved reference has a null symbol and carries its display text instead, so
            // code that handles these nodes must check left.sym before using it.
            EXPECT_EQ(node->left.sym, nullptr);
            EXPECT_STREQ(node->right.text, c.text);
        } else {
            ASSERT_NE(node->left.sym, nullptr);
            EXPECT_STREQ(node->left.sym->name, "[Temp]");
        }
        ZCalcNodeHelper::DestroyCalcNode(node, true);
    }
}

TEST_F(CalcPersistenceTest, ContainerWithoutOrWithUnknownScopeLeavesContainersAlone)
{
    ASSERT_GE(Save("a = 1", -1), 0);
    const QString tree = "<ASTNode Type=\"27\" Name=\"z\"><ASTNode Type=\"1\" Value=\"7\"/></ASTNode>";
    for (const char* scope : {"", " Scope=\"7\"", " Scope=\"-3\"", " Scope=\"x\""}) {
        // The manager is not reset between rounds, so the slot holding a = 1 has to outlast all
        // four opens. A scope that is absent, out of range or not a number must not fall back to
        // the calculation scope, where this tree would land in slot 0.
        OpenText(Section(QString("<Container") + scope + "><Expression Index=\"0\">" + tree + "</Expression></Container>"));
        ASSERT_EQ(container->NumExpressions(), 1) << scope;
        EXPECT_EQ(Text(0), "a= 1") << scope;
        EXPECT_EQ(Sym("z"), nullptr) << scope;
    }
}

TEST_F(CalcPersistenceTest, OpeningRecreatesTheConstants)
{
    // Fetched before the open and used after it, so the global container object itself must stay
    // in place while its symbols are recreated.
    ZCalcScopeContainer* global = parser->GetCalculationScopeContainer(ScopeGlobal);
    // The section of an older document: a global scope without any symbol in it.
    OpenText(Section("<Container Scope=\"2\" Count=\"0\"/>"
                     "<Container Scope=\"1\"><Expression Index=\"0\"><ASTNode Type=\"27\" Name=\"c\">"
                     "<ASTNode Type=\"7\"><ASTNode Type=\"3\" Name=\"π\"/><ASTNode Type=\"3\" Name=\"e\"/></ASTNode>"
                     "</ASTNode></Expression></Container>"));
    ASSERT_NE(global->LookupSymbol("π"), nullptr);
    ASSERT_NE(global->LookupSymbol("e"), nullptr);
    EXPECT_DOUBLE_EQ(global->LookupSymbol("π")->value, 3.141592653589793);
    EXPECT_DOUBLE_EQ(global->LookupSymbol("e")->value, 2.718281828459045);
    // The product, about 8.54, shows that the expression found the recreated constants by name,
    // not merely that they exist in the global scope.
    EXPECT_NEAR(Value(0), 3.141592653589793 * 2.718281828459045, 1e-12);
}

TEST_F(CalcPersistenceTest, MalformedDocumentsNeverCrash)
{
    std::string deep;
    // Builds 3000 nested elements around one literal, so that code which follows the tree by
    // recursion is tried at depth. The closing tags match, keeping the XML itself well formed.
    for (int i = 0; i < 3000; ++i)
        deep += "<ASTNode Type=\"28\">";
    deep += "<ASTNode Type=\"1\" Value=\"1\"/>";
    for (int i = 0; i < 3000; ++i)
        deep += "</ASTNode>";
    // These are all well-formed XML, so setContent accepts them and the faults reach the tree
    // reader: absent names or children, types outside the range, and positions or counts that do
    // not fit.
    const QString trees[] = {
        "<ASTNode Type=\"27\"/>",
        "<ASTNode Type=\"27\" Name=\"a\"/>",
        "<ASTNode Type=\"5\"/>",
        "<ASTNode Type=\"5\"><ASTNode Type=\"1\"/></ASTNode>",
        "<ASTNode Type=\"21\" Name=\"nosuch\"><ASTNode Type=\"25\"/></ASTNode>",
        "<ASTNode Type=\"21\" Name=\"sin\" FuncType=\"99999\"><ASTNode Type=\"1\"/></ASTNode>",
        "<ASTNode Type=\"21\" Name=\"sin\"/>",
        "<ASTNode Type=\"3\" Name=\"[gone]\" EUID=\"junk\"><ASTNode Type=\"4\" BaseUnit=\"3\">"
        "<ASTNode Type=\"37\" DataGroup=\"1\" DataGroupNumber=\"3\"/></ASTNode></ASTNode>",
        "<ASTNode Type=\"3\"><ASTNode Type=\"7\"/></ASTNode>",
        "<ASTNode Type=\"4\" DataSetID=\"12\"/>",
        "<ASTNode Type=\"30\"><ASTNode Type=\"1\"/></ASTNode>",
        "<ASTNode Type=\"30\"><ASTNode Type=\"29\" String=\"a = (\" ErrCol=\"-5\" ErrLen=\"999\"/></ASTNode>",
        "<ASTNode Type=\"31\"><ASTNode Type=\"32\"/></ASTNode>",
        "<ASTNode Type=\"34\" WSCount=\"1,2,3,4,5\"><ASTNode Type=\"38\"/><ASTNode Type=\"38\"/></ASTNode>",
        "<ASTNode Type=\"23\" Name=\"g\"><ASTNode Type=\"26\"><ASTNode Type=\"1\"/></ASTNode></ASTNode>",
        "<ASTNode Type=\"24\" Name=\"avg\" FuncType=\"5\"/>",
        "<ASTNode Type=\"36\" Value=\"400\" String=\"∞\"/>",
        "<ASTNode Type=\"25\" ArgSep=\"\"/>",
        "<ASTNode Type=\"38\"/>",
        "<ASTNode Type=\"26\"/>",
        QString::fromStdString(deep),
    };
    for (const QString& tree : trees) {
        // The attributes are irregular as well: an empty UnknownChar, a flag of "1" where saving
        // writes words such as FALSE, and an id that is not a valid one. One slot has to be there
        // afterwards whatever the tree was.
        OpenText(OneExpression("ExpValidity=\"32\" UnknownChar=\"\" UsesDeg=\"1\" EUID=\"{bad}\"", tree));
        ASSERT_EQ(container->NumExpressions(), 1) << tree.left(200).toStdString();
        // The results of this call and the next two are ignored on purpose. They make the text,
        // the MathML and the save code each walk the tree that was opened, which is where a bad
        // node would cause a crash.
        Text(0);
        Slot(0)->GetExpressionMMLString(false, false, false);
        SaveSection();
    }
    // Negative, duplicate and far indices.
    OpenText(Section("<Container Scope=\"1\"><Expression Index=\"-4\"/><Expression Index=\"1\"/>"
                     "<Expression Index=\"1\"><ASTNode Type=\"1\" Value=\"2\" String=\"2\"/></Expression>"
                     "<Expression Index=\"0\"/></Container>"));
    // Index -4 is skipped, and the two elements for index 1 share one slot, so slots 0 and 1
    // remain. The content comes from the second of the two, as the first has no tree.
    ASSERT_EQ(container->NumExpressions(), 2);
    EXPECT_EQ(Text(1), "2");
}

} // namespace

TEST_F(CalcPersistenceTest, ReopenedCalculationKnowsTheDataItReads)
{
    FakeDataMeasurement temp(1);
    temp.mName = "Temp";
    repository.AddMeasurement(&temp);
    ASSERT_TRUE(parser->GetContainerManager()->AddDataMeasurement("Temp", temp.mID, SymbolSensorMeasurement));
    ASSERT_GE(Save("f = [Temp] * 2", -1), 0);
    // Read before the reset, because the slot is not to be used afterwards and the id is needed to
    // recover the data source.
    const ExperimentUID id = Slot(0)->GetExpressionDataSourceID();
    const QDomDocument document = SaveSection();

    ResetManager();
    // The measurement's symbol is registered again before the section is opened. Otherwise the
    // stored id would find no source, and [Temp] would be kept as display text without a symbol.
    ASSERT_TRUE(parser->GetContainerManager()->AddDataMeasurement("Temp", temp.mID, SymbolSensorMeasurement));
    repository.RecoverDataSource(id);
    OpenSection(document);

    ASSERT_EQ(container->NumExpressions(), 1);
    EXPECT_EQ(Slot(0)->GetExpressionDataSourceID(), id);
    QList<ZExpressionDataDependencyInfo> dependencies;
    Slot(0)->GetExpressionDataDependencies(dependencies);
    // Must stop the test on a wrong size, since the next line reads element 0. The one dependency
    // expected is the measurement; the constant 2 adds none.
    ASSERT_EQ(dependencies.size(), 1);
    EXPECT_EQ(dependencies[0].mDataSourceID, temp.mID);
}
