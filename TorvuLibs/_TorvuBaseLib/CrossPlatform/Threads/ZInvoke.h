#pragma once

#include <QObject>
#include <Qt>

#include <functional>

// Runs function on the thread of context, as QMetaObject::invokeMethod with a
// queued (Qt::QueuedConnection) or a blocking queued connection
// (Qt::BlockingQueuedConnection, which waits until it has run), or at once
// when called on that thread and queued otherwise (Qt::AutoConnection);
// dropped when context is gone by then. Made and posted as an event of our own, and waited
// for on our own semaphore, so that ThreadSanitizer sees the hand-over both
// ways (Qt's invokeMethod goes through its own locks). False when nothing
// was posted: no context, another connection type, or waiting on context's
// own thread.
bool ZInvokeMethod(QObject* context, std::function<void()> function, Qt::ConnectionType type);
