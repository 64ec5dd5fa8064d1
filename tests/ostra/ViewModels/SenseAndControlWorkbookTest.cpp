// The block-coding view model's section of the experiment XML, its comment
// rewrite on opening, and its life in the view-model registry.
#include "PageText.h"
#include "SenseAndControlFixture.h"

#include "viewmodels/ViewModelHandler.h"

#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

using SenseTest::Braced;

namespace {

// The helpers turn a saved section into something comparable: Saved produces it, ChildNames shows
// its structure and Text its full content. The model is used on the engine, so the tests wrap that
// work in RunOnEngine.
class SenseAndControlWorkbookTest : public SenseAndControlFixture
{
protected:
    // The view model's "ViewModel" element after Save.
    QDomElement Saved(SenseAndControlViewModel& model, QDomDocument& document)
    {
        // The caller supplies the document, so the returned element belongs to a document that
        // outlives this call.
        QDomElement element = document.createElement(QStringLiteral("ViewModel"));
        document.appendChild(element);
        model.Save(element);
        return element;
    }
    static QString Text(const QDomElement& element)
    {
        QString text;
        QTextStream stream(&text);
        // An indent of -1 adds no white space, so two elements with the same content give
        // comparable text whatever their depth.
        element.save(stream, -1);
        return text;
    }
    static QStringList ChildNames(const QDomElement& element)
    {
        QStringList names;
        // Only direct child elements are listed, in document order and with repeats kept, so the
        // tests can check order and number at once.
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            names << child.tagName();
        return names;
    }
};

TEST_F(SenseAndControlWorkbookTest, AFreshModelSavesAnEmptyWorkspaceTheSwitchOnAndTwoEmptyContainers)
{
    // The assertions run inside the lambda; a fatal one leaves only the lambda, and the outer
    // check covers the result of RunOnEngine.
    ASSERT_TRUE(RunOnEngine([this] {
        EXPECT_TRUE(mModel->IsExecutionEnabled());
        EXPECT_FALSE(mModel->IsLuaRunning());
        EXPECT_FALSE(mModel->IsPersistent());
        EXPECT_EQ(mModel->GetViewModelType(), ViewModelType::SenseAndControl);
        QDomDocument document;
        const QDomElement element = Saved(*mModel, document);
        ASSERT_EQ(ChildNames(element), QStringList({"XTagSenseAndControl"}));
        const QDomElement section = element.firstChildElement();
        // Checked separately because attribute() also returns an empty string for an attribute
        // that does not exist.
        EXPECT_TRUE(section.hasAttribute(QStringLiteral("XTagSenseAndControlXML")));
        EXPECT_EQ(section.attribute(QStringLiteral("XTagSenseAndControlXML")), QString());
        EXPECT_EQ(section.attribute(QStringLiteral("ExecutionEnabled")), QStringLiteral("TRUE"));
        EXPECT_EQ(section.attributes().count(), 2);
        // Both containers are written even when they have no entries, whereas images have no
        // container and leave no trace when there are none.
        EXPECT_EQ(ChildNames(section), QStringList({"XTagSenseAndControlSprites", "XTagSenseAndControlGroupSprite"}));
        for (const QString& name : {QStringLiteral("XTagSenseAndControlSprites"),
                                    QStringLiteral("XTagSenseAndControlGroupSprite")}) {
            const QDomElement container = section.firstChildElement(name);
            EXPECT_FALSE(container.hasChildNodes()) << name.toStdString();
            EXPECT_EQ(container.attributes().count(), 0) << name.toStdString();
        }
    }));
}

TEST_F(SenseAndControlWorkbookTest, ASavedModelOpensWithItsTextSwitchAndListsInOrder)
{
    // One comment is pinned and one is not, and the text holds an escaped ampersand and quotes, so
    // it also tests that markup survives being stored inside an attribute.
    const QString workspace = QStringLiteral(
            "<xml><block type=\"a\" id=\"1\"><comment pinned=\"true\" h=\"80\">one</comment></block>"
            "<block type=\"b\" id=\"2\"><comment pinned=\"false\">two &amp; \"three\"</comment></block></xml>");
    // The text expected after opening. Only the first comment changes, as the second is already
    // unpinned.
    const QString unpinned = QString(workspace).replace(QStringLiteral("pinned=\"true\""),
                                                        QStringLiteral("pinned=\"false\""));
    ASSERT_EQ(Function(26, "\"BlocklyXML\":" + Json(workspace)), "{}");
    EXPECT_EQ(Function(37, "\"enabled\":false"), "{}");
    // The names are added against alphabetical order, so a list that came back sorted would fail
    // the comparison below.
    EXPECT_EQ(Function(60, "\"fileName\":\"b.png\""), "{\"result\":true}");
    EXPECT_EQ(Function(60, "\"fileName\":\"a.gif\""), "{\"result\":true}");
    // 5000000000 is larger than 4294967295, the most 32 bits can hold, so the id must stay 64 bits
    // wide from the request through the saved text and back. The negative id of the next sprite
    // tests the sign.
    EXPECT_EQ(Function(65, "\"name\":\"cat\",\"id\":5000000000"), "{\"result\":true}");
    EXPECT_EQ(Function(65, "\"name\":\"dog\",\"id\":-7"), "{\"result\":true}");
    EXPECT_EQ(Function(66, "\"name\":\"herd\",\"id\":42"), "{\"result\":true}");

    ASSERT_TRUE(RunOnEngine([&] {
        QDomDocument document;
        QDomElement element = Saved(*mModel, document);
        const QDomElement section = element.firstChildElement();
        // Each image is an element of its own directly under the section, ahead of the two
        // containers.
        EXPECT_EQ(ChildNames(section),
                  QStringList({"XTagSenseAndControlImage", "XTagSenseAndControlImage", "XTagSenseAndControlSprites",
                               "XTagSenseAndControlGroupSprite"}));
        // Saving keeps the workspace as it was given, with the first comment still pinned; the
        // rewrite happens on opening.
        EXPECT_EQ(section.attribute(QStringLiteral("XTagSenseAndControlXML")), workspace);
        EXPECT_EQ(section.attribute(QStringLiteral("ExecutionEnabled")), QStringLiteral("FALSE"));
        const QDomElement sprite = section.firstChildElement(QStringLiteral("XTagSenseAndControlSprites")).firstChildElement();
        EXPECT_EQ(sprite.tagName(), QStringLiteral("XTagSenseAndControlSprite"));
        EXPECT_EQ(sprite.attribute(QStringLiteral("XTagSenseAndControlName")), QStringLiteral("cat"));
        EXPECT_EQ(sprite.attribute(QStringLiteral("XTagSenseAndControlId")), QStringLiteral("5000000000"));
        EXPECT_EQ(section.firstChildElement(QStringLiteral("XTagSenseAndControlGroupSprite")).firstChildElement().tagName(),
                  QStringLiteral("XTagSenseAndControlGroup"));

        // Through the text form, as a workbook stores it.
        QDomDocument reread;
        // Writing the document out and parsing it again makes the attribute go through real
        // escaping, which passing the element straight to Open would not do.
        ASSERT_TRUE(reread.setContent(document.toString()));
        QDomElement again = reread.documentElement();
        // Opened under a new id, so what is compared comes from the section and not from the first
        // model.
        SenseAndControlViewModel opened{ExperimentUID(QUuid::createUuid())};
        opened.Open(again);
        EXPECT_EQ(opened.GetBlocklyXML(), unpinned);
        EXPECT_FALSE(opened.IsExecutionEnabled());
        EXPECT_EQ(opened.GetImageList(), QList<QString>({"b.png", "a.gif"}));
        EXPECT_EQ(opened.GetSpriteList(),
                  QList<SenseAndControlViewModel::Sprite>({{"cat", Q_INT64_C(5000000000)}, {"dog", -7}}));
        EXPECT_EQ(opened.GetGroupSpriteList(), QList<SenseAndControlViewModel::Sprite>({{"herd", 42}}));

        // Opened again: the same section.
        QDomDocument second;
        const QDomElement secondElement = Saved(opened, second);
        const QDomElement secondSection = secondElement.firstChildElement();
        // The second save holds the rewritten text, so the first and second sections differ in
        // this attribute while the elements below stay the same.
        EXPECT_EQ(secondSection.attribute(QStringLiteral("XTagSenseAndControlXML")), unpinned);
        EXPECT_EQ(ChildNames(secondSection), ChildNames(section));
        EXPECT_EQ(Text(secondSection.firstChildElement(QStringLiteral("XTagSenseAndControlSprites"))),
                  Text(section.firstChildElement(QStringLiteral("XTagSenseAndControlSprites"))));
    }));
}

TEST_F(SenseAndControlWorkbookTest, OpeningSkipsIncompleteEntriesAndKeepsTheSwitchWithoutAValue)
{
    // Each case gives the inside of a ViewModel element and the full state expected after opening
    // it.
    struct Case
    {
        const char* what;
        const char* section;
        // The switch stays on when the attribute is missing or empty. "1" also means on, while
        // another text such as "yes" turns it off.
        bool enabled;
        // An entry needs both name and id and the right tag, so three of the five are dropped. An
        // id that is not a number does not drop the entry: "ten" is kept as 0. The id -9000000000
        // is beyond 32 bits and comes back whole.
        QList<SenseAndControlViewModel::Sprite> sprites;
        // An image without a FileName attribute is skipped, but one with an empty name is kept as
        // an empty string. Names are taken over as they are written.
        QList<QString> images;
        // Empty unless the section has the text attribute; the same attribute on an element with
        // another tag is ignored.
        QString xml;
    };
    const Case cases[] = {
            {"no section", "<Other XTagSenseAndControlXML=\"x\" ExecutionEnabled=\"FALSE\"/>", true, {}, {}, {}},
            {"no attributes", "<XTagSenseAndControl/>", true, {}, {}, {}},
            {"switch 1", "<XTagSenseAndControl ExecutionEnabled=\"1\"/>", true, {}, {}, {}},
            {"switch other text", "<XTagSenseAndControl ExecutionEnabled=\"yes\"/>", false, {}, {}, {}},
            {"switch empty", "<XTagSenseAndControl ExecutionEnabled=\"\"/>", true, {}, {}, {}},
            {"sprites",
             "<XTagSenseAndControl><XTagSenseAndControlSprites>"
             "<XTagSenseAndControlSprite XTagSenseAndControlName=\"no id\"/>"
             "<XTagSenseAndControlSprite XTagSenseAndControlId=\"3\"/>"
             "<XTagSenseAndControlSprite XTagSenseAndControlName=\"word\" XTagSenseAndControlId=\"ten\"/>"
             "<Other XTagSenseAndControlName=\"other\" XTagSenseAndControlId=\"4\"/>"
             "<XTagSenseAndControlSprite XTagSenseAndControlName=\"big\" XTagSenseAndControlId=\"-9000000000\"/>"
             "</XTagSenseAndControlSprites></XTagSenseAndControl>",
             true, {{"word", 0}, {"big", Q_INT64_C(-9000000000)}}, {}, {}},
            {"images",
             "<XTagSenseAndControl><XTagSenseAndControlImage/><XTagSenseAndControlImage FileName=\"\"/>"
             "<XTagSenseAndControlImage FileName=\"../x.png\"/></XTagSenseAndControl>",
             true, {}, {"", "../x.png"}, {}},
            {"text without comments", "<XTagSenseAndControl XTagSenseAndControlXML=\"&lt;xml/&gt;\"/>", true, {}, {},
             "<xml/>"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RunOnEngine([&] {
            QDomDocument document;
            ASSERT_TRUE(document.setContent(QStringLiteral("<ViewModel>%1</ViewModel>").arg(QLatin1String(c.section))));
            QDomElement element = document.documentElement();
            // A new model for each case, so nothing read from the previous section can carry over.
            SenseAndControlViewModel model{ExperimentUID(QUuid::createUuid())};
            model.Open(element);
            EXPECT_EQ(model.IsExecutionEnabled(), c.enabled) << c.what;
            EXPECT_EQ(model.GetSpriteList(), c.sprites) << c.what;
            // No case has a group container, so this list must stay empty even where sprites are
            // read.
            EXPECT_TRUE(model.GetGroupSpriteList().isEmpty()) << c.what;
            EXPECT_EQ(model.GetImageList(), c.images) << c.what;
            EXPECT_EQ(model.GetBlocklyXML(), c.xml) << c.what;
        }));
    }
}

// The rewrite works on the text and not on parsed XML, which is why the table can hold rows that
// are not well formed.
TEST_F(SenseAndControlWorkbookTest, TheCommentRewriteUnpinsTheFirstPinnedOfEachCommentUntilOneHasNone)
{
    const struct
    {
        // A comment counts only from "<comment" to "</comment>". The row without the closing tag
        // is left alone, and so is the one where the word comment appears without its opening
        // bracket.
        const char* before;
        // Where the rewrite applies, only the value changes: pinned="true" becomes pinned="false"
        // and the text around it stays the same, character for character.
        const char* after;
    } cases[] = {
            {"<x><comment pinned=\"true\">a</comment></x>", "<x><comment pinned=\"false\">a</comment></x>"},
            {"<x><comment pinned=\"true\">a</comment><comment pinned=\"false\">b</comment></x>",
             "<x><comment pinned=\"false\">a</comment><comment pinned=\"false\">b</comment></x>"},
            {"<x><comment pinned=\"true\"/>c</comment><comment pinned=\"true\">d</comment>",
             "<x><comment pinned=\"false\"/>c</comment><comment pinned=\"false\">d</comment>"},
            // At the very start the text is left as it is.
            {"<comment pinned=\"true\">a</comment>", "<comment pinned=\"true\">a</comment>"},
            // Only the double-quoted word true.
            {"<x><comment pinned='true'>a</comment></x>", "<x><comment pinned='true'>a</comment></x>"},
            {"<x><comment pinned=\"TRUE\">a</comment></x>", "<x><comment pinned=\"TRUE\">a</comment></x>"},
            // A comment without pinned ends the rewrite.
            {"<x><comment>a</comment><comment pinned=\"true\">b</comment></x>",
             "<x><comment>a</comment><comment pinned=\"true\">b</comment></x>"},
            // Only the first pinned after a comment start.
            {"<x><comment pinned=\"false\" pinned=\"true\">a</comment></x>",
             "<x><comment pinned=\"false\" pinned=\"true\">a</comment></x>"},
            {"<x><comment pinned=\"true\">a</x>", "<x><comment pinned=\"true\">a</x>"},
            {"<x>no comment pinned=\"true\"</comment></x>", "<x>no comment pinned=\"true\"</comment></x>"},
    };
    ASSERT_TRUE(RunOnEngine([&] {
        for (const auto& c : cases) {
            QDomDocument document;
            QDomElement element = document.createElement(QStringLiteral("ViewModel"));
            QDomElement section = document.createElement(QStringLiteral("XTagSenseAndControl"));
            // Set through the DOM, so the row needs no escaping and reaches Open exactly as
            // written in the table.
            section.setAttribute(QStringLiteral("XTagSenseAndControlXML"), QString::fromUtf8(c.before));
            element.appendChild(section);
            SenseAndControlViewModel model{ExperimentUID(QUuid::createUuid())};
            model.Open(element);
            // Compared as std::string so that a failure prints readable text.
            EXPECT_EQ(model.GetBlocklyXML().toStdString(), std::string(c.after)) << c.before;
        }
    }));
}

// Follows one model through the handler: created by a page request, found by id, saved, opened in
// a new handler and deleted by request. The same id is expected all the way.
TEST_F(SenseAndControlWorkbookTest, TheRegistryMakesKindFifteenFindsItAndDeletesItOnRequest)
{
    std::string id;
    ASSERT_TRUE(RunOnEngine([&] {
        {
            // A handler without models answers with a null id. The inner block ends its life
            // before the requests below begin.
            const ViewModelHandler fresh;
            EXPECT_TRUE(fresh.GetSenseAndControlViewModelEUID().isNull());
        }
        OstraTest::CompletionRecord record;
        PageText::Send(&ViewModelHandler::handle,
                       R"({"id":"1","object":"ViewModelHandler","method":"CreateViewModel","params":{"Type":15}})",
                       record.Completion());
        // Fatal, because the next lines read the first call; the answer must already be there when
        // Send returns.
        ASSERT_EQ(record.Calls().size(), 1u);
        rapidjson::Document reply;
        ASSERT_TRUE(JSONText::Parse(reply, record.Calls()[0].response));
        id = JSONText::StringMember(reply["result"], "ViewModelID");
        const ExperimentUID created{QString::fromStdString(id)};
        EXPECT_EQ(ViewModelHandler::sInstance->GetSenseAndControlViewModelEUID(), created);
        // The cast also proves the kind of model that type 15 produced. The handler keeps the
        // object, so this pointer must not be used once DeleteInstance has run.
        auto* model = dynamic_cast<SenseAndControlViewModel*>(ViewModelHandler::sInstance->Find(created));
        ASSERT_NE(model, nullptr);

        // Requests reach it through the handler.
        OstraTest::CompletionRecord answer;
        // Function 38 reads the execution switch, which is on in a new model, so the answer shows
        // that the request reached this object.
        PageText::Send(&ViewModelHandler::handle,
                       "{\"id\":\"2\",\"object\":\"ViewModelHandler\",\"method\":\"ViewModelRequest\",\"params\":"
                       "{\"ViewModelID\":\"" + id + "\",\"Function\":38}}",
                       answer.Completion());
        ASSERT_EQ(answer.Calls().size(), 1u);
        rapidjson::Document answered;
        ASSERT_TRUE(JSONText::Parse(answered, answer.Calls()[0].response));
        EXPECT_EQ(SenseTest::ResultText(answered), "{\"enabled\":true}");

        // Saved and opened as a workbook does: the section comes back.
        QDomDocument given;
        ASSERT_TRUE(given.setContent(QStringLiteral(
                "<ViewModel><XTagSenseAndControl XTagSenseAndControlXML=\"&lt;xml/&gt;\"/></ViewModel>")));
        QDomElement givenElement = given.documentElement();
        // Gives the model a text of its own, so that finding it again after reopening cannot be
        // confused with a model in its starting state.
        model->Open(givenElement);
        QDomDocument document;
        QDomElement section = document.createElement(QStringLiteral("ViewModels"));
        ViewModelHandler::Save(section);
        // The handler is removed between saving and opening, so the model found afterwards can
        // only come from the saved section. It is looked up under the old id, which must therefore
        // be part of what is saved.
        ViewModelHandler::DeleteInstance();
        ViewModelHandler::Open(section);
        auto* reopened = dynamic_cast<SenseAndControlViewModel*>(ViewModelHandler::sInstance->Find(created));
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->GetBlocklyXML(), QStringLiteral("<xml/>"));

        OstraTest::CompletionRecord deleted;
        PageText::Send(&ViewModelHandler::handle,
                       "{\"id\":\"3\",\"object\":\"ViewModelHandler\",\"method\":\"DeleteViewModel\",\"params\":"
                       "{\"ViewModelID\":\"" + id + "\"}}",
                       deleted.Completion());
        // The model is gone from both lookups while the handler itself is still there, since
        // sInstance is used for the check.
        EXPECT_EQ(ViewModelHandler::sInstance->Find(created), nullptr);
        EXPECT_TRUE(ViewModelHandler::sInstance->GetSenseAndControlViewModelEUID().isNull());
        // The handler is static, so it is removed here and the next test starts without it.
        ViewModelHandler::DeleteInstance();
    }));
}

// The Lua program loops forever, so the deletion can finish only if the model stops the program
// itself.
TEST_F(SenseAndControlWorkbookTest, DeletingTheModelWhileAProgramRunsStopsTheProgram)
{
    EXPECT_EQ(Function(24, "\"Lua\":\"while true do end\""), "{\"started\":true}");
    LuaThread* thread = nullptr;
    // Fetched on the engine while the model exists; the pointer is not used again after the model
    // is reset.
    ASSERT_TRUE(RunOnEngine([&] { thread = mModel->GetLuaThread(); }));
    QElapsedTimer clock;
    clock.start();
    // The answer "started" can come before the thread is really running, so the test waits for it,
    // up to ten seconds. Deleting too early would not test a running program.
    while (!thread->IsRunning() && clock.elapsed() < 10000)
        QThread::msleep(1);
    // Tells a thread that came up from a wait that ran out of time.
    ASSERT_TRUE(thread->IsRunning());
    ASSERT_TRUE(RunOnEngine([this] { mModel.reset(); }, 20000));
}

} // namespace
