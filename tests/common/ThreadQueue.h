#pragma once

#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QThread>

#include <memory>

namespace OstranaTest {

// A message queue on the test's own thread, for code that posts its results
// back to the queue of the thread that called it. The fixture keeps it until
// what posts to it is gone.
inline std::unique_ptr<_ThreadWithMessageQueueQT> QueueOnThisThread()
{
    auto queue = std::make_unique<_ThreadWithMessageQueueQT>();
    queue->AdoptThread(QThread::currentThread());
    return queue;
}

} // namespace OstranaTest
