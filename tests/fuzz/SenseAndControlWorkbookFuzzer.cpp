// A block-coding view model's element of the experiment XML opened on the
// started engine, saved, opened by a second view model and saved again.
// Nothing may crash; the second save equals the first in its lists, its switch
// and its sprites, and in its workspace text whenever opening that text again
// leaves it as it is (the comment rewrite of opening need not be idempotent
// on contrived text; a changed text is only checked to come out the same
// from every open of the saved element).
//
// Input: the XML text; its document element stands for the view model's
// "ViewModel" element.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "blockcoding/SenseAndControlViewModel.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTextStream>
#include <QUuid>

#include <cstdint>
#include <cstdlib>

using OstranaFuzz::RunOnEngine;

namespace {

QString Text(const QDomNode& node)
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, -1);
    return text;
}

// The saved section with its workspace attribute taken out.
QString WithoutWorkspace(QDomElement section)
{
    section.removeAttribute(QStringLiteral("XTagSenseAndControlXML"));
    return Text(section);
}

void Check(const QByteArray& bytes)
{
    QDomDocument input;
    if (!input.setContent(bytes))
        return;
    QDomElement element = input.documentElement();
    // One view model for both opens would gather the lists twice; each has its own.
    SenseAndControlViewModel first{ExperimentUID(QUuid::createUuid())};
    first.Open(element);
    const QString opened = first.GetBlocklyXML();

    QDomDocument saved;
    QDomElement firstElement = saved.createElement(QStringLiteral("ViewModel"));
    saved.appendChild(firstElement);
    first.Save(firstElement);

    QDomDocument reread;
    if (!reread.setContent(saved.toString()))
        std::abort(); // a save the reader cannot read
    QDomElement again = reread.documentElement();
    SenseAndControlViewModel second{ExperimentUID(QUuid::createUuid())};
    second.Open(again);
    if (second.GetImageList() != first.GetImageList() || second.GetSpriteList() != first.GetSpriteList()
        || second.GetGroupSpriteList() != first.GetGroupSpriteList()
        || second.IsExecutionEnabled() != first.IsExecutionEnabled())
        std::abort();
    // Another open of the same saved element.
    SenseAndControlViewModel rewrite{ExperimentUID(QUuid::createUuid())};
    rewrite.Open(again);
    if (second.GetBlocklyXML() != rewrite.GetBlocklyXML())
        std::abort(); // opening is a function of the text

    QDomDocument savedAgain;
    QDomElement secondElement = savedAgain.createElement(QStringLiteral("ViewModel"));
    savedAgain.appendChild(secondElement);
    second.Save(secondElement);
    const QDomElement firstSection = firstElement.firstChildElement();
    const QDomElement secondSection = secondElement.firstChildElement();
    if (WithoutWorkspace(firstSection.cloneNode(true).toElement())
        != WithoutWorkspace(secondSection.cloneNode(true).toElement()))
        std::abort();
    if (second.GetBlocklyXML() == opened && Text(firstSection) != Text(secondSection))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\"}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    RunOnEngine([&bytes] { Check(bytes); });
    return 0;
}
