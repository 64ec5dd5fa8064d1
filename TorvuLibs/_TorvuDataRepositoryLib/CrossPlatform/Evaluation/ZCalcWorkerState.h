#pragma once

#include "Evaluation/ZCalcEvaluationData.h"

#include <atomic>
#include <memory>
#include <vector>

// What one calculation worker keeps for itself while it evaluates the points
// of its data set: its random sequence, the flag that tells it to stop, what
// it reads of the expression, and the block program with the buffers a run
// uses, kept from run to run so that runs allocate nothing. Evaluating with a
// worker state writes nothing into the shared tree or symbols, so several
// workers may evaluate one expression at once.
class ZCalcWorkerState
{
public:
    // What the calculator compiles a tree into for this worker; its type is
    // the calculator's own.
    class Program
    {
    public:
        virtual ~Program() = default;
    };

    ZCalcWorkerState() = default;
    ZCalcWorkerState(const ZCalcWorkerState&) = delete;
    ZCalcWorkerState& operator=(const ZCalcWorkerState&) = delete;

    // The run flag read after every point; once it reads false the run ends
    // early. Without one a run never stops early.
    void WatchRunFlag(const std::atomic<bool>* running) { mRunning = running; }
    bool StopRequested() const { return mRunning && !mRunning->load(std::memory_order_acquire); }

    // The next value of this worker's random sequence, in [0, 1]; the point
    // with index 0 starts the sequence again from the current time.
    double NextRandom(unsigned int index);

    // What the worker reads of the expression, handed over on the thread that
    // owns the expression when the worker is started
    // (ICalculationExpression::PrepareEvaluationForWorkers): that thread
    // rewrites the expression's dependency list and marks its tree while the
    // workers of other data sets evaluate it. Without it the expression's own
    // are read, and the program is compiled at every run.
    bool mPrepared = false;
    bool mEvaluable = false;
    bool mAnglesInDegrees = false;
    int mIndependentInputIndex = -1;
    QList<ZExpressionDataDependencyInfo> mDependencies;
    // Whether the program was compiled then; false leaves the points to the tree.
    bool mCompiled = false;
    // Made by the calculator when the worker is prepared, or at the first run.
    std::unique_ptr<Program> mProgram;
    ZCalcInputBlock mInputBlock;
    std::vector<ZDataValue> mXs;
    std::vector<int> mXStatuses;
    std::vector<ZDataValue> mValues;
    std::vector<ZDataValue> mXArguments;
    std::vector<ZDataPoint2D> mPointsIn;
    std::vector<ZDataPoint2D> mPointsOut;
    std::vector<ZDataValue> mTransformed;
    std::vector<int> mStatuses;

private:
    const std::atomic<bool>* mRunning = nullptr;
    unsigned int mRandomSeed = 1;
};
