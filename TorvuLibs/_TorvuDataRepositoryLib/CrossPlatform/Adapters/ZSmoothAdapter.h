#pragma once

#include "Adapters/ZDataAdapter.h"

// The smoothing of an input's values, known by its span. Values pass
// unchanged until the smoothing calculation is in place.
class ZSmoothAdapter : public ZDataAdapter
{
public:
    explicit ZSmoothAdapter(unsigned int rank);

    unsigned int GetSpan() const { return mSpan; }
    void SetSpan(unsigned int span) { mSpan = span; }

    ZDataAdapter* CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::Smooth; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 1; }
    bool PreservesRegularInterval() override { return true; }
    // The span, as an unsigned number.
    void SetAdapterParameter1(const QVariant& value) override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    unsigned int mSpan = 0;
};
