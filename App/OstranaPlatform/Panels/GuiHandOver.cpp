/*
 * Hands work to the application's thread and waits for it, or reports false when there is no
 * application.
 */
#include "Panels/GuiHandOver.h"
#include "Threads/ZInvoke.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool RunOnGuiThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // A blocking queued call from this thread to itself would never return.
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    return ZInvokeMethod(app, work, Qt::BlockingQueuedConnection);
}
