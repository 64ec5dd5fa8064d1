#pragma once

#include "Settings/IDerivativeSettings.h"
#include "Xml/ISavable.h"

// The saved choice of derivative computation. Values are kept as given; the
// calculator forces them into range when they are applied.
class ZDerivativeSettings : public IDerivativeSettings, public ISavable
{
public:
    ZDerivativeSettings();
    ~ZDerivativeSettings() override;

    ZDerivativeAlgorithm::Enum GetAlgorithm() const override { return mAlgorithm; }
    void SetAlgorithm(ZDerivativeAlgorithm::Enum algorithm) override { mAlgorithm = algorithm; }
    int GetSpan() const override { return mSpan; }
    void SetSpan(int span) override { mSpan = span; }
    bool GetIsAdaptive() const override { return mIsAdaptive; }
    void SetIsAdaptive(bool adaptive) override { mIsAdaptive = adaptive; }

    // Reads the first child "Derivative" (or, from older documents,
    // "Derivatives"); without either nothing changes.
    void Open(QDomElement& parent) override;
    // Appends a child "Derivative" to parent.
    void Save(QDomElement& parent) override;

private:
    ZDerivativeAlgorithm::Enum mAlgorithm;
    int mSpan;
    bool mIsAdaptive;
};
