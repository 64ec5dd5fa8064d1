#pragma once

#include "Sources/AxisFixture.h"

#include "Bundles/ZDataInput.h"
#include "RecordingInputOwner.h"

#include <memory>
#include <vector>

// A started repository with a measurement whose set holds n values at the
// times 0, 1, ... and the values 0, 2, 4, ...
class InputTest : public AxisTest
{
protected:
    ZDataSet* FilledSet(SourceMeasurement& source, unsigned int n)
    {
        ZDataSet* set = source.AddRun(source.GetNumberOfDataSets(ZData::DataSetFilter::AllSets) + 1);
        std::vector<double> times;
        for (unsigned int i = 0; i < n; ++i)
            times.push_back(double(i));
        AppendTimes(*set, times);
        return set;
    }
    // An input of the recording owner on a new set of n values.
    ZDataInput& Connected(unsigned int n)
    {
        mSource = AddSource();
        mSet = FilledSet(*mSource, n);
        mInput = std::make_unique<ZDataInput>(&mOwner);
        mInput->ConnectToData(mSource, mSet->GetSetID(), false);
        return *mInput;
    }
    void TearDown() override
    {
        if (mInput)
            mInput->ConnectToData(nullptr, ZData::NullSetID, false);
        mInput.reset();
        AxisTest::TearDown();
    }

    RecordingInputOwner mOwner;
    SourceMeasurement* mSource = nullptr;
    ZDataSet* mSet = nullptr;
    std::unique_ptr<ZDataInput> mInput;
};
