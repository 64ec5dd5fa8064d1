#pragma once

#include "Callbacks/ZThreadCompletionArgs.h"
#include "Selections/ZSelection.h"
#include "Threads/ZThreadCompletionCallback.h"

#include "Threads/ZMutex.h"
#include <QThread>
#include "Threads/ZWaitCondition.h"

namespace ZData {
class IDataInfo;
class IDataRead;
} // namespace ZData

// Finds the points of two inputs whose x lies in the first value range and
// whose y lies in the second, turns each run of them into an internal
// index-range selection and hands the summary back to the thread that asked.
// The worker thread only reads; the sets change and events are raised on the
// requesting thread.
class ZDataInput;

class ZSelectionThread : public QThread
{
public:
    static constexpr unsigned int kBlockSize = 10000;
    static constexpr unsigned long kStopWaitMs = 5000;

    class ZUpdateSelectionArgs : public ZThreadCompletionArgs
    {
    public:
        ZSelection mFirst;
        ZSelection mSecond;
        ZSelectionResult mResult;
    };

    // Results go back to the constructing thread's queue.
    ZSelectionThread();
    // Never returns while the thread still runs.
    ~ZSelectionThread() override;

    void UpdateSelections(const ZSelection& first, const ZSelection& second, ZData::IDataRead* firstRead,
                          ZData::IDataRead* secondRead);
    // False when the thread had not finished after the bounded wait.
    bool StopWorkerThread();

    void CheckForSelections();
    unsigned int FindSelectionMidpoint(int count, unsigned int lastIndex, const ZDataValue& lastX,
                                       const ZDataValue& lastY, ZDataValue& anchorX, ZDataValue& anchorY);
    void OnUpdateSelection(ZUpdateSelectionArgs args);
    void DoUpdateSelection(ZSelection first, ZSelection second, ZSelectionResult result);

    // The runs of the last complete scan.
    // Read by the tests; the core never asks.
    ZSelectionList GetFoundRuns() const;

protected:
    void run() override;

private:
    bool Abandoned();
    void RebuildSet(ZSelection& selection, ZDataInput* input, const ZDataToken& runToken,
                    const ZSelectionList& runs);

    ZSelection mFirst;
    ZSelection mSecond;
    ZData::IDataRead* mFirstRead = nullptr;
    ZData::IDataRead* mSecondRead = nullptr;
    mutable ZMutex mMutex;
    ZWaitCondition mCondition;
    bool mQuit = false;
    bool mPending = false;
    ZSelectionList mFoundRuns;
    ZMutex mCallbackMutex;
    ZThreadCompletionCallback<ZUpdateSelectionArgs>* mCallback;
};
