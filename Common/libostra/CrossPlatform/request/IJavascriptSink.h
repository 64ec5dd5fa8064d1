#pragma once

#include <QString>

// Where the core hands a script for the page to run. The web page implements
// it; a sink must accept calls from any thread.
class IJavascriptSink
{
public:
    virtual void ExecuteInJavascript(const QString& script) = 0;
    virtual ~IJavascriptSink() = default;
};

// The sink the web page registered, or null while there is no page.
IJavascriptSink* GetJavascriptSink();
// The web page registers itself when it is created.
void SetJavascriptSink(IJavascriptSink* sink);
// Unregisters the sink, unless another has taken its place meanwhile.
void ClearJavascriptSink(IJavascriptSink* sink);
