#pragma once

// Helpers of the fuzzers that read and write XML.
#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace OstranaFuzz {

// The element tree as text with the attributes sorted, so two documents that
// differ only in the order QDom keeps attributes in compare equal.
inline QString CanonicalText(const QDomElement& element, int depth = 0)
{
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes << attribute.name() + "=\"" + attribute.value() + "\"";
    }
    attributes.sort();
    QString text = QString(depth, ' ') + element.tagName() + ' ' + attributes.join(' ') + '\n';
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        text += CanonicalText(child, depth + 1);
    return text;
}

// Library diagnostics would slow the run down and bury the fuzzer's own report.
inline void QuietMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// The document is read once; what it became is written, and that document is
// written again after each reopening. Reading a written document may still
// settle what the input left open, so the second written document must reopen
// as itself. reopen(section) opens a section and returns what was written.
template <typename Reopen>
void CheckReopensAsItself(const QDomDocument& document, Reopen reopen)
{
    QDomDocument written = document;
    QString previous;
    for (int round = 0; round < 3; ++round) {
        QDomElement section = written.documentElement();
        const QDomDocument saved = reopen(section);
        const QString text = CanonicalText(saved.documentElement());
        if (round == 2 && text != previous) {
            std::fprintf(stderr, "written:\n%s\nwritten after reopening:\n%s\n", qPrintable(previous),
                         qPrintable(text));
            std::abort();
        }
        previous = text;
        // Reopened through text, as from a file.
        written = QDomDocument();
        if (!written.setContent(saved.toString()))
            std::abort();
    }
}

} // namespace OstranaFuzz
