#include "request/EventManager.h"

#include "request/IJavascriptSink.h"

#include <atomic>
#include <cmath>

const QString EventManager::sHardcodedHostID = QStringLiteral("{79D688F9-CD03-4608-B4C9-7E14E6A8985B}");

namespace {

// Installed on the data-engine thread, read on any thread that raises.
std::atomic<EventManager::CoreSource> sCoreSource{nullptr};

bool FindCoreSource(ExperimentUID& sourceId)
{
    const EventManager::CoreSource source = sCoreSource.load();
    return source && source(sourceId);
}

void Run(const QString& script)
{
    if (IJavascriptSink* sink = GetJavascriptSink())
        sink->ExecuteInJavascript(script);
}

} // namespace

void EventManager::Raise(const QString& sourceId, const QString& eventName, const QString& arguments)
{
    // One pass over the template: no filled-in text is read for markers again.
    Run(QStringLiteral("(new EventManager()).Raise('%1','%2',{%3});").arg(sourceId, eventName, arguments));
}

void EventManager::Raise(const QString& eventName, const QString& arguments)
{
    Raise(sHardcodedHostID, eventName, arguments);
}

// Used by the tests; nothing in the core calls it.
void EventManager::Create()
{
    Run(QStringLiteral("new EventManager()"));
}

void EventManager::SetCoreSource(CoreSource source)
{
    sCoreSource.store(source);
}

bool EventManager::HasCoreSource()
{
    ExperimentUID sourceId;
    return FindCoreSource(sourceId);
}

QString EventManager::CoreSourceId()
{
    ExperimentUID sourceId;
    if (!FindCoreSource(sourceId))
        sourceId = ExperimentUID();
    return sourceId.toString();
}

void EventManager::RaiseFromCore(const QString& eventName, const QString& arguments)
{
    ExperimentUID sourceId;
    if (FindCoreSource(sourceId))
        Raise(sourceId.toString(), eventName, arguments);
}

QString EventManager::EscapeJavascriptString(const QString& text)
{
    static const char kHex[] = "0123456789abcdef";
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '\'' || u == '"') {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (u < 0x20 || u == 0x2028 || u == 0x2029) {
            escaped += QLatin1String("\\u");
            escaped += QLatin1Char(kHex[(u >> 12) & 0xF]);
            escaped += QLatin1Char(kHex[(u >> 8) & 0xF]);
            escaped += QLatin1Char(kHex[(u >> 4) & 0xF]);
            escaped += QLatin1Char(kHex[u & 0xF]);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString EventManager::FormatJavascriptNumber(double value, char format, int precision)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, format, precision);
}
