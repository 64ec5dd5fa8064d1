#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Collects the log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        sLines().clear();
        mPrevious = qInstallMessageHandler(&LogCapture::Handler);
    }
    ~LogCapture() { qInstallMessageHandler(mPrevious); }

    QStringList Lines() const
    {
        QMutexLocker locker(&sMutex());
        return sLines();
    }
    int Count(const QString& line) const { return Lines().count(line); }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker locker(&sMutex());
        sLines().append(message);
    }
    static QStringList& sLines()
    {
        static QStringList lines;
        return lines;
    }
    static QMutex& sMutex()
    {
        static QMutex mutex;
        return mutex;
    }
    QtMessageHandler mPrevious;
};
