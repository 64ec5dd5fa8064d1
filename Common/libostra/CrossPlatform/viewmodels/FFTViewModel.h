#pragma once

#include "viewmodels/ScopeViewModel.h"

// The spectrum's own "Function" codes; every other code is the oscilloscope's.
enum class FFTViewModelFunction : int
{
    NormalizeData = 26,
    GetMeasurementSamplePeriod = 34
};

// A spectrum display (view-model kind 8): an oscilloscope whose data
// interfaces are spectrum bundles of their measurements, all normalised or
// none. The hardware trigger and the framing of its bundles stay off whatever
// the trigger options say. Lives on the data-engine thread.
class FFTViewModel : public ScopeViewModel
{
public:
    explicit FFTViewModel(ExperimentUID id);
    ~FFTViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // The oscilloscope's element content and an "FFTNormalizeData" child.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // The recorded selection row, or the middle row without selections.
    void GetAnchorPoint(ExperimentUID axisID, ExperimentUID dataInterfaceID, bool getSlope,
                        JSONDocument& reply) override;
    ZData::IDataBundle* CreateSpecificBundle() override;
    void ConfigureSpecificBundle(ZData::IDataBundle* bundle) override;
    // Frame mode Off on the first data interface, whatever the mode.
    void SetBundleFrameMode(ZData::FrameMode::Enum mode) override;
    // The hardware trigger None, whatever the mode.
    void SetTriggerMode(ZData::TriggerMode::Enum mode) override;
    ZData::FrameMode::Enum GetFrameMode(const TriggerOptions& options) override;

    // Every spectrum, present and to come, normalised or not.
    void NormalizeData(bool normalize);
    // Read by the tests; the core never asks.
    bool IsNormalizing() const { return mNormalize; }

    static const char* const JSONKey_FFTNormalizeData;

private:
    void HandleNormalizeData(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetMeasurementSamplePeriod(const rapidjson::Value& params, JSONDocument& reply);

    bool mNormalize = false;
};
