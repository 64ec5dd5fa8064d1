/*
 * Keeps the current sink in one atomic pointer it does not own, swapped and read without a lock.
 */
#include "request/IJavascriptSink.h"

#include <atomic>

namespace {
std::atomic<IJavascriptSink*> gSink{nullptr};
}

IJavascriptSink* GetJavascriptSink()
{
    return gSink.load();
}

void SetJavascriptSink(IJavascriptSink* sink)
{
    gSink.store(sink);
}

void ClearJavascriptSink(IJavascriptSink* sink)
{
    // Swaps in null only while the pointer still equals sink, so a late clear cannot drop a newer
    // page's sink.
    gSink.compare_exchange_strong(sink, nullptr);
}
