#pragma once

#include "request/IJavascriptSink.h"

#include "Threads/ZInvoke.h"
#include "Threads/ZMutex.h"
#include <QObject>
#include <QStringList>

// Stands in for the web page: scripts handed over on the sink's own thread are
// recorded at once, those from other threads are queued to it, as the page's
// signal does. Registers itself as the page sink while it lives.
class RecordingJavascriptSink : public IJavascriptSink
{
public:
    RecordingJavascriptSink() { SetJavascriptSink(this); }
    ~RecordingJavascriptSink() override { ClearJavascriptSink(this); }

    void ExecuteInJavascript(const QString& script) override
    {
        ZInvokeMethod(
                &mContext,
                [this, script] {
                    ZMutexLocker lock(&mMutex);
                    mScripts.append(script);
                },
                Qt::AutoConnection);
    }

    QStringList Scripts() const
    {
        ZMutexLocker lock(&mMutex);
        return mScripts;
    }
    int Count() const
    {
        ZMutexLocker lock(&mMutex);
        return mScripts.size();
    }

private:
    QObject mContext;
    mutable ZMutex mMutex;
    QStringList mScripts;
};
