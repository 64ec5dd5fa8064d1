#pragma once

#include "Sources/AxisFixture.h"

#include "Bundles/ZDataInput.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "FakeDataBundle.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include <QThread>

#include <memory>
#include <vector>

// A measurement whose values are naturally measured over time.
class TimedMeasurement : public SourceMeasurement
{
public:
    using SourceMeasurement::SourceMeasurement;
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Time;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID&,
                                                                           ExperimentUID&) const override
    {
        return ZData::IndependentVariableType::Time;
    }
};

// A started repository, a recording bundle and helpers that make measurement
// sets of regular or listed times. The test thread stands for the data-engine
// thread: workers (statistics, nearest point) post their results to its queue
// instead of writing them from their own thread.
class BundleTest : public AxisTest
{
protected:
    void SetUp() override
    {
        AxisTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        mBundle = std::make_unique<FakeDataBundle>();
    }
    void TearDown() override
    {
        mBundle.reset();
        AxisTest::TearDown();
        mQueue.reset();
    }
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;

    ZDataBundle& B() { return mBundle->Base(); }

    TimedMeasurement* AddTimed()
    {
        auto* source = new TimedMeasurement();
        mRepository->AddDataSource(source);
        return source;
    }

    // A measurement whose run holds the times start, start + interval, ... (count values, value = 2 t).
    SourceMeasurement* Regular(double interval, unsigned int count, double start = 0.0,
                               ZDataSet** setOut = nullptr)
    {
        SourceMeasurement* source = AddTimed();
        ZDataSet* set = source->AddRun(1);
        std::vector<double> times;
        times.reserve(count);
        for (unsigned int i = 0; i < count; ++i)
            times.push_back(start + interval * double(i));
        AppendTimes(*set, times);
        if (setOut)
            *setOut = set;
        return source;
    }
    // Appends the times to a set (value = 2 t).
    static void Append(ZDataSet& set, double from, double interval, unsigned int count)
    {
        std::vector<double> times;
        for (unsigned int i = 0; i < count; ++i)
            times.push_back(from + interval * double(i));
        AppendTimes(set, times);
    }
    unsigned int Add(ZData::IDataSource* source)
    {
        return B().AddDataInput(source ? source->GetDataToken() : ZDataToken());
    }
    std::vector<double> Column(unsigned int input)
    {
        std::vector<double> out;
        ZDataInput* in = B().GetInput(input);
        for (unsigned int r = 0; r < B().GetAlignedDataSize(); ++r) {
            ZDataValue v;
            if (in->GetDataAtIndex(r, v) != ZData::DataError::NoError || v.IsEmpty())
                out.push_back(-1.0);
            else
                out.push_back(v.GetValue());
        }
        return out;
    }

    std::unique_ptr<FakeDataBundle> mBundle;
};
