#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QString>

// Page events: each becomes one script line that the page runs,
// "(new EventManager()).Raise('<source id>','<event name>',{<arguments>});".
// Callable from any thread; the page sink brings the script to the GUI thread
// in the order each thread raised its events. Without a page the event is
// dropped.
class EventManager
{
public:
    // The host's own source id.
    static const QString sHardcodedHostID;

    // arguments is the body of an object literal ("EUID:'...', done:true"),
    // possibly empty. Source id and event name hold no quote of their own.
    static void Raise(const QString& sourceId, const QString& eventName, const QString& arguments);
    // With sHardcodedHostID as the source id.
    static void Raise(const QString& eventName, const QString& arguments);
    // Has the page run "new EventManager()".
    static void Create();

    // The core's own page events (the engine's, the hardware shim's, the
    // handlers': those no view model raises) go out under one source, the
    // experiment-control view model's id, and only while the view models'
    // registry exists. The registry sets the id (the null id while it has no
    // experiment-control view model) and clears it when it goes; the first
    // registry that sets it holds it until it clears it.
    static void SetCoreSource(const void* registry, const ExperimentUID& sourceId);
    static void ClearCoreSource(const void* registry);
    // There is a source for the core's own events now.
    static bool HasCoreSource();
    // The source id of the core's own events; the null id without a source.
    static QString CoreSourceId();
    // Raises the event under the core's source; dropped without one.
    static void RaiseFromCore(const QString& eventName, const QString& arguments);

    // Text made safe inside a script string literal of either quote: quotes
    // and backslashes get a backslash; characters below U+0020 and the line
    // and paragraph separators U+2028, U+2029 become \u escapes with
    // lower-case hexadecimal digits. Every text value of an event argument
    // goes through it.
    static QString EscapeJavascriptString(const QString& text);

    // A number for an event argument: finite values as QString::number gives
    // them with that format and precision, NaN and the infinities as the
    // script words NaN, Infinity and -Infinity (Qt's "nan" and "inf" would
    // stop the page's script). Every numeric value of an event argument that
    // may be fractional goes through it.
    static QString FormatJavascriptNumber(double value, char format = 'g', int precision = 6);
};
