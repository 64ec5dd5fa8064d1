/*
 * Runs a spectrum display on top of the oscilloscope view model: two request codes are answered
 * here and the rest go to ScopeViewModel. The state it adds is one normalisation flag. A request
 * or an opened document sets it, Save writes it, NormalizeData applies it to the spectra already
 * present, and ConfigureSpecificBundle hands it to new ones. Calls for a trigger or frame mode
 * ignore the mode they are given. The anchor point of a tool is read from a single row of the
 * bundle.
 */
#include "viewmodels/FFTViewModel.h"

#include "request/JSONRPCInterface.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Bundles/IDataBundleFFT.h"
#include "Events/ZDelegate.h"
#include "Repository/IRepository.h"
#include "Xml/DomUtils.h"
#include "Zelka/IFrameMode.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>

const char* const FFTViewModel::JSONKey_FFTNormalizeData = "FFTNormalizeData";

namespace {

using DataChangedDelegate = ZTwoArgDelegate<GraphViewModel, GraphViewModel, ZData::IDataBundle&,
                                            ZData::ZBundleDataChangedEventArgs&>;

const int kSpectrumBundle = 3;

// The type number is checked before the static_cast, which checks nothing itself. Null and bundles
// of another type give null, so callers can test the result alone.
ZData::IDataBundleFFT* SpectrumOf(ZData::IDataBundle* bundle)
{
    return bundle && bundle->GetBundleType() == kSpectrumBundle ? static_cast<ZData::IDataBundleFFT*>(bundle)
                                                                : nullptr;
}

} // namespace

FFTViewModel::FFTViewModel(ExperimentUID id) : ScopeViewModel(id, ViewModelType::FFT)
{
    // Only explicit bound requests move the frequency axis.
    mXAxisInfo.mHoldBounds = true;
    mDisableInitialScaleToFit = true;
}

FFTViewModel::~FFTViewModel() = default;

// A request whose function code cannot be read ends here and is not passed on to the oscilloscope.
void FFTViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    int function = 0;
    if (!RequestFunction(params, reply, function))
        return;
    // The code may have no enumerator here. The cast is still well defined because the enum is
    // based on int, and such a code, 27 for instance, falls out of the switch to the base class.
    switch (FFTViewModelFunction(function)) {
    case FFTViewModelFunction::NormalizeData: return HandleNormalizeData(params, reply);
    case FFTViewModelFunction::GetMeasurementSamplePeriod: return HandleGetMeasurementSamplePeriod(params, reply);
    }
    ScopeViewModel::HandleRequest(params, reply);
}

// A missing or wrongly typed flag is an error and leaves the spectra as they were. Success is
// answered with an empty result object.
void FFTViewModel::HandleNormalizeData(const rapidjson::Value& params, JSONDocument& reply)
{
    bool normalize = false;
    if (!ParamReader(params).RequireBool(JSONKey_NormalizeData, normalize)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    NormalizeData(normalize);
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

// Has three outcomes: a readable ID is answered by the helper, a refused one sets the error code,
// and an absent one leaves the reply untouched.
void FFTViewModel::HandleGetMeasurementSamplePeriod(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID id;
    if (read.Id(DataEngineHelper::JSONKey_MeasurementEUID, id))
        DataEngineHelper::GetMeasurementSamplePeriod(id, reply);
    else if (read.Refused())
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
}

void FFTViewModel::NormalizeData(bool normalize)
{
    // Set before the walk, so that a spectrum configured during the events below already takes the
    // new value.
    mNormalize = normalize;
    // A copy: a recalculation raises data events while the walk goes on.
    const QMap<ExperimentUID, ZData::IDataBundle*> bundles = mBundles;
    for (ZData::IDataBundle* bundle : bundles)
        if (ZData::IDataBundleFFT* spectrum = SpectrumOf(bundle))
            spectrum->SetFFTNormalization(normalize);
}

// The base class writes its content first, then one child is appended whose element and attribute
// share a name. The flag is stored as 1 or 0.
void FFTViewModel::Save(QDomElement& element)
{
    ScopeViewModel::Save(element);
    QDomElement normalize = element.ownerDocument().createElement(QLatin1String(JSONKey_FFTNormalizeData));
    normalize.setAttribute(QLatin1String(JSONKey_FFTNormalizeData), mNormalize ? 1 : 0);
    element.appendChild(normalize);
}

// Replaces the current flag in any case: a document without the child, or with an attribute that
// cannot be read, gives false.
void FFTViewModel::Open(QDomElement& element)
{
    ScopeViewModel::Open(element);
    QDomElement normalize = element.firstChildElement(QLatin1String(JSONKey_FFTNormalizeData));
    bool value = false;
    // The spectra take it when the page connects them again.
    mNormalize = !normalize.isNull() && DomUtils::ReadBool(normalize, QLatin1String(JSONKey_FFTNormalizeData), value)
                 && value;
}

// Null without a repository; ConfigureSpecificBundle accepts that and does nothing.
ZData::IDataBundle* FFTViewModel::CreateSpecificBundle()
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->CreateDataBundleFFT(this) : nullptr;
}

void FFTViewModel::ConfigureSpecificBundle(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    if (ZData::IDataBundleFFT* spectrum = SpectrumOf(bundle))
        spectrum->SetFFTNormalization(mNormalize);
    bundle->SetLockAllInputs(true);
    // Without the graph's scope no selection could be made on the spectrum.
    bundle->SetSelectionScopeID(mSelectionScopeID);
    bundle->BundleDataChangedEvent.Subscribe(DataChangedDelegate(this, &GraphViewModel::OnBundleDataChanged));
}

// The map is ordered by ID, so the first entry is the one with the lowest ID and not the oldest.
// The emptiness test is needed because first() must not be called on an empty map.
void FFTViewModel::SetBundleFrameMode(ZData::FrameMode::Enum)
{
    if (mBundles.isEmpty())
        return;
    if (ZData::IDataBundle* first = mBundles.first())
        first->SetFrameMode(ZData::FrameMode::Off);
}

void FFTViewModel::SetTriggerMode(ZData::TriggerMode::Enum)
{
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        if (Zelka::IFrameMode* trigger = hardware->GetTriggerState())
            trigger->SetMode(ZData::TriggerMode::None);
}

ZData::FrameMode::Enum FFTViewModel::GetFrameMode(const TriggerOptions&)
{
    return ZData::FrameMode::CompleteFrame;
}

// Answers with the values and formatted texts of one row, input 0 for X and input 1 for Y. If the
// check yields no bundle, nothing more is added to the reply here.
void FFTViewModel::GetAnchorPoint(ExperimentUID axisID, ExperimentUID dataInterfaceID, bool getSlope,
                                  JSONDocument& reply)
{
    ZData::IDataBundle* bundle = CheckedToolBundle(GraphViewModelFunction::GetAnchorPoint, axisID, dataInterfaceID,
                                                   reply);
    if (!bundle)
        return;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    const unsigned int n = bundle->GetAlignedDataSize();
    // No rows gives an empty result. The early return also protects n - 1 below, which would wrap
    // round to a huge unsigned number.
    if (n == 0) {
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    unsigned int row = n / 2;
    if (!bundle->GetSelectionList(1).isEmpty()) {
        // There may be selections on the bundle but none recorded under this ID; the anchor is
        // then 0 and so is the row.
        const GraphSelection* selection = mSelections.value(dataInterfaceID, nullptr);
        const double anchor = selection ? selection->mAnchorIndex : 0.0;
        // Clamps the anchor to the rows before converting it, since casting NaN or an out-of-range
        // double to unsigned is undefined. With 100 rows, 12.8 gives row 12, 250.7 gives 99, and
        // -3, NaN or infinity give 0.
        row = std::isfinite(anchor) && anchor > 0.0 ? (anchor < double(n - 1) ? unsigned(anchor) : n - 1) : 0u;
    }
    ZDataValue x;
    ZDataValue y;
    ZStringValue xText;
    ZStringValue yText;
    bundle->GetDataFromInput(0, row, x);
    bundle->GetDataFromInput(1, row, y);
    bundle->GetDataFromInput(0, row, xText);
    bundle->GetDataFromInput(1, row, yText);
    result.AddMember(rapidjson::StringRef(JSONKey_DataIndex), row, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointX), x.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointY), y.GetValue(), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointXStr), JSONText::Text(xText.GetText(), allocator),
                     allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_AnchorPointYStr), JSONText::Text(yText.GetText(), allocator),
                     allocator);
    // Has to come before the result is added to the reply, because AddMember moves the value and
    // leaves result null.
    if (getSlope)
        CalculateAndAddSlopeValue(dataInterfaceID, row, x.GetValue(), y.GetValue(), result, reply);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}
