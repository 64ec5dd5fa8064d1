/*
 * Diverts Qt's process-wide message handler into one static list, guarded by one static mutex
 * because any thread may log. Captured messages are not passed on to the previous handler.
 */
#pragma once

#include "Threads/ZMutex.h"
#include <QStringList>
#include <QtGlobal>

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        {
            // A thread still logging may be in the handler.
            ZMutexLocker locker(&sMutex());
            sLines().clear();
        }
        mPrevious = qInstallMessageHandler(&LogCapture::Handler);
    }
    // The handler found at construction comes back here, so nested captures must end in reverse
    // order. The lines stay until the next capture clears them.
    ~LogCapture() { qInstallMessageHandler(mPrevious); }

    QStringList Lines() const
    {
        ZMutexLocker locker(&sMutex());
        return sLines();
    }
    int Count(const QString& line) const { return Lines().count(line); }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        ZMutexLocker locker(&sMutex());
        sLines().append(message);
    }
    static QStringList& sLines()
    {
        static QStringList lines;
        return lines;
    }
    static ZMutex& sMutex()
    {
        static ZMutex mutex;
        return mutex;
    }
    QtMessageHandler mPrevious;
};
