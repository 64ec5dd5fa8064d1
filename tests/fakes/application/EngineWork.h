#pragma once

// Work handed to the data-engine thread from another thread and waited for.
#include "Callbacks/ICallback.h"
#include "lifecycle/DataEngineController.h"

#include "Threads/ZSemaphore.h"

#include <functional>
#include <memory>

namespace EngineTest {

// A callback that runs a function; copies share it.
class FunctionCallback : public ICallback
{
public:
    explicit FunctionCallback(std::function<void()> function)
        : mFunction(std::make_shared<std::function<void()>>(std::move(function)))
    {
    }
    void Invoke() override { (*mFunction)(); }
    ICallback* Clone() const override { return new FunctionCallback(*this); }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<std::function<void()>> mFunction;
};

// Runs the function on the data-engine thread; false when it has not run within the wait.
inline bool RunOnEngine(const std::function<void()>& function, int waitMilliseconds = 10000)
{
    auto done = std::make_shared<ZSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new FunctionCallback([function, done] {
        function();
        done->release();
    })));
    return done->tryAcquire(1, waitMilliseconds);
}

} // namespace EngineTest
