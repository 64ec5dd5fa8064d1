/*
 * Builds JavaScript source text that raises events in the page and hands it to the current sink;
 * without a sink the script is dropped. Callers name the event's source themselves, use the fixed
 * host id, or go through RaiseFromCore, which takes the id registered with SetCoreSource.
 * Arguments enter the script as they are, so text and numbers in them should first pass through
 * EscapeJavascriptString and FormatJavascriptNumber.
 */
#include "request/EventManager.h"

#include "request/IJavascriptSink.h"

#include "Threads/ZMutex.h"

#include <cmath>

const QString EventManager::sHardcodedHostID = QStringLiteral("{79D688F9-CD03-4608-B4C9-7E14E6A8985B}");

namespace {

// Set on the data-engine thread, read on any thread that raises.
struct CoreSource
{
    ZMutex lock;
    // Null means that no source is registered; sourceId counts only while this is set.
    const void* registry = nullptr;
    ExperimentUID sourceId;
};

CoreSource& TheCoreSource()
{
    static CoreSource source;
    return source;
}

// Copies the id out under the lock, so that callers can use it after the lock is released. On
// false, sourceId is left untouched.
bool FindCoreSource(ExperimentUID& sourceId)
{
    CoreSource& source = TheCoreSource();
    ZMutexLocker locker(&source.lock);
    if (!source.registry)
        return false;
    sourceId = source.sourceId;
    return true;
}

void Run(const QString& script)
{
    if (IJavascriptSink* sink = GetJavascriptSink())
        sink->ExecuteInJavascript(script);
}

} // namespace

// The arguments become the inside of an object literal: "isZeroable:1" reaches the page as
// {isZeroable:1}.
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

void EventManager::SetCoreSource(const void* registry, const ExperimentUID& sourceId)
{
    CoreSource& source = TheCoreSource();
    ZMutexLocker locker(&source.lock);
    // The first registry keeps the place until it clears it; a second one is ignored, while the
    // same one may change its id.
    if (source.registry && source.registry != registry)
        return;
    source.registry = registry;
    source.sourceId = sourceId;
}

void EventManager::ClearCoreSource(const void* registry)
{
    CoreSource& source = TheCoreSource();
    ZMutexLocker locker(&source.lock);
    // Only the registry that holds the place can clear it, so the late teardown of another one
    // leaves the current source intact.
    if (source.registry != registry)
        return;
    source.registry = nullptr;
    source.sourceId = ExperimentUID();
}

bool EventManager::HasCoreSource()
{
    ExperimentUID sourceId;
    return FindCoreSource(sourceId);
}

QString EventManager::CoreSourceId()
{
    ExperimentUID sourceId;
    // Without a source the result is the text of a default ExperimentUID, not an empty string;
    // HasCoreSource tells the two cases apart.
    if (!FindCoreSource(sourceId))
        sourceId = ExperimentUID();
    return sourceId.toString();
}

void EventManager::RaiseFromCore(const QString& eventName, const QString& arguments)
{
    ExperimentUID sourceId;
    // The lock is already released when the script runs, so the sink may call back into the
    // core-source functions. Without a source the event is dropped.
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

// Qt would write "nan" and "inf", which JavaScript reads as unknown identifiers, so these cases
// are spelled out. Other values use a decimal point whatever the locale: 2.5 with 'f' and 2 gives
// 2.50.
QString EventManager::FormatJavascriptNumber(double value, char format, int precision)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, format, precision);
}
