#include "Evaluation/ZCalcEvaluationData.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/ZDataBlock.h"
#include "Model/ZExpressionDataDependencyInfo.h"

#include <algorithm>

unsigned int ZCalcEvaluationData::GetDataSize() const
{
    return mBundle ? mBundle->GetAlignedDataSize() : 0;
}

int ZCalcEvaluationData::ReadBundle(unsigned int input, ZDataValue& value) const
{
    return mBundle->GetDataFromInput(input, mIndex, value);
}

namespace {

// The input's values from first on into values, as its block read gives them; how many it gave, or -1 when the
// read answered an error. A bundle of the repository hands over its records where they lie, and they are decoded
// straight into values: no copy of them through the file, no cleared vector to fill.
int ReadInputRange(const ZData::IDataBundlenD& bundle, unsigned int input, unsigned int first, unsigned int count,
                   QVector<ZDataValue>& values)
{
    if (values.size() != int(count))
        values.resize(int(count));
    ZDataValue* out = values.data();
    unsigned int filled = 0;
    auto sink = MakeDataBlockSink([out, count, &filled](const ZDataBlock& block) {
        const ZDataBlock part = block.Part(0, count - filled);
        part.CopyTo(out + filled);
        filled += part.Size();
        return true;
    });
    unsigned int wanted = count;
    if (bundle.ReadDataBlocksFromInput(input, first, wanted, sink) != 0)
        return -1;
    return int(filled);
}

} // namespace

void ZCalcInputBlock::Read(const ZData::IDataBundlenD& bundle, unsigned int first, unsigned int count)
{
    mFirstIndex = first;
    mCount = count;
    const size_t inputs = mInputs.size();
    if (mValues.size() < inputs) {
        mValues.resize(inputs);
        mStatuses.resize(inputs);
    }
    mAllRead.assign(inputs, true);
    for (size_t k = 0; k < inputs; ++k) {
        QVector<ZDataValue>& values = mValues[k];
        // One read takes the input's lock once for the whole range.
        const int read = ReadInputRange(bundle, mInputs[k], first, count, values);
        const unsigned int got = read < 0 ? 0u : unsigned(read);
        if (got == count && values.size() == int(count))
            continue;
        // Rows the range did not give answer as a single read answers them.
        mAllRead[k] = false;
        values.resize(int(count));
        std::vector<int>& statuses = mStatuses[k];
        statuses.assign(count, 0);
        ZDataValue* data = values.data();
        for (unsigned int i = got; i < count; ++i) {
            data[i] = ZDataValue();
            statuses[i] = bundle.GetDataFromInput(mInputs[k], first + i, data[i]);
        }
    }
}

int ZCalcEvaluationData::GetDependencyData(unsigned int dependency, unsigned int secondIndex,
                                           ZDataValue& value) const
{
    const int input = MapMeasurementIndexToInputIndex(dependency);
    if (input == -1)
        return ZCalcEvalStatus::NotFound;
    if (input == -2) {
        if (!mDependencyValues || dependency >= unsigned(mDependencyValues->size()))
            return ZCalcEvalStatus::NotOffered;
        value = mDependencyValues->at(int(dependency));
        return ZCalcEvalStatus::Value;
    }
    return GetDataAtInputIndex(unsigned(input), secondIndex, value);
}

bool ZCalcEvaluationData::FindBoundParameter(const symbol* sym, double& value) const
{
    // The innermost binding wins (a user function calling another).
    for (int i = mBoundParameters.size() - 1; i >= 0; --i) {
        if (mBoundParameters.at(i).first == sym) {
            value = mBoundParameters.at(i).second;
            return true;
        }
    }
    return false;
}
