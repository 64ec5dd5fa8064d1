#pragma once

// Helpers of the fuzzers that read and write XML.
#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <QtGlobal>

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

} // namespace OstranaFuzz
