/*
 * Works out the size of the error for each row of an input and keeps the settings behind it. The
 * amount comes from a stored lower and upper number, from the source's default accuracy, or from
 * two further ZDataInput objects that read error data sets. Those error inputs are created on
 * demand with copies of this input's adapters, then connected through a data token. Settings start
 * from the data source and can be overridden by the setters, which report changes to the owner.
 * GetErrorValueAtIndex brings the branches together for a single row.
 */
#include "Bundles/ZDataInput.h"

#include "Adapters/ZUnitConverter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"
#include "Units/ZUnitManager.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Type 1 errors are a percentage of the row's value (the source's names of 1 and 2 are only labels).
constexpr auto kPercentOfValue = ZData::ErrorUncertaintyType::FixedValue;

// The enum can hold kinds other than the two sides; those have no stored number.
bool IsSide(ZData::ErrorUncertaintyValue::Enum kind)
{
    return kind == ZData::ErrorUncertaintyValue::Upper || kind == ZData::ErrorUncertaintyValue::Lower;
}

// A value of the source's base unit in its shown unit.
double InShownUnit(const ZData::IDataSource& source, ZDataValue value)
{
    // The value parameter is a copy, so converting it in place leaves the caller's value alone.
    ZUnitConverter converter;
    converter.SetInUnit(source.GetBaseUnit());
    converter.SetOutUnit(source.GetDefaultUnit());
    converter.ConvertDataValueOut(value);
    // Imaginary results have no real size to show and become NaN, while an empty value counts as
    // 0.
    if (value.IsImaginary())
        return kNaN;
    return value.IsEmpty() ? 0.0 : value.GetValue();
}

} // namespace

// ---- error settings ----

void ZDataInput::SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type)
{
    if (type == mErrorUncertaintyType)
        return;
    mErrorUncertaintyType = type;
    if (mOwner) {
        // A type change concerns no single side, so Upper and 0.0 merely fill their argument
        // slots.
        ZData::ZErrorOptionsChangedEventArgs args(mBundleIndex, mErrorVisibility, true,
                                                  ZData::ErrorUncertaintyValue::Upper, 0.0, type);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
}

double ZDataInput::GetErrorUncertainty(ZData::ErrorUncertaintyValue::Enum kind) const
{
    const int type = int(mErrorUncertaintyType);
    // Default accuracy is one number for both sides, so this branch answers before kind is looked
    // at. Without a data source it is skipped.
    if (mDataSource && type == ZData::ErrorUncertaintyType::DefaultAccuracy) {
        ZUnitConverter converter;
        converter.SetInUnit(mDataSource->GetBaseUnit());
        converter.SetOutUnit(mDataSource->GetDefaultUnit());
        ZDataValue value(mDataSource->GetDefaultAccuracy());
        converter.ConvertDataValueOut(value);
        return value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetValue();
    }
    // Types 0 to 2 each own a pair of slots in mErrorUncertainty, lower first. For type 1 the
    // lower number is in slot 2 and the upper in slot 3; other types must not index the array.
    if (type < 0 || type > 2)
        return 0.0;
    if (kind == ZData::ErrorUncertaintyValue::Lower)
        return mErrorUncertainty[2 * type];
    if (kind == ZData::ErrorUncertaintyValue::Upper)
        return mErrorUncertainty[2 * type + 1];
    return 0.0;
}

void ZDataInput::SetErrorUncertainty(ZData::ErrorUncertaintyValue::Enum kind, double value)
{
    const int type = int(mErrorUncertaintyType);
    double previous = 0.0;
    const bool side = kind == ZData::ErrorUncertaintyValue::Lower || kind == ZData::ErrorUncertaintyValue::Upper;
    if (side && type >= 0 && type <= 2) {
        // A reference to the slot lets the old number be saved for the comparison below before it
        // is overwritten.
        double& kept = mErrorUncertainty[2 * type + (kind == ZData::ErrorUncertaintyValue::Upper ? 1 : 0)];
        previous = kept;
        kept = value;
    }
    // Cleared even if the number is the same, because setting it explicitly ends the use of the
    // default.
    mUsingGlobalDefaultAccuracy = false;
    // A NaN on either side always counts as a change.
    if (!(value == previous) && mOwner) {
        ZData::ZErrorOptionsChangedEventArgs args(mBundleIndex, mErrorVisibility, true, kind, value,
                                                  mErrorUncertaintyType);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
}

ZDataToken ZDataInput::GetErrorUncertaintyDataToken(ZData::ErrorUncertaintyValue::Enum kind) const
{
    if (kind == ZData::ErrorUncertaintyValue::Upper)
        return mMaxErrorToken;
    if (kind == ZData::ErrorUncertaintyValue::Lower)
        return mMinErrorToken;
    return ZDataToken::EMPTY_TOKEN;
}

// ---- errors ----

void ZDataInput::UpdateUncertaintyFromDataSource()
{
    if (!mDataSource)
        return;
    // Overwrites the numbers of all three types, not just the active one, so a later change of
    // type finds the source's values in place.
    for (int type = 0; type < 3; ++type)
        mErrorUncertainty[2 * type] = mDataSource->GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum(type));
    mMinErrorToken = mDataSource->GetMinimumErrorUncertaintyDataToken();
    for (int type = 0; type < 3; ++type)
        mErrorUncertainty[2 * type + 1] =
            mDataSource->GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum(type));
    mMaxErrorToken = mDataSource->GetMaximumErrorUncertaintyDataToken();
    mErrorUncertaintyType = mDataSource->GetErrorUncertaintyType();
    // Runs after both tokens are loaded, since reconnecting reads them from the members.
    if (mErrorUncertaintyType == ZData::ErrorUncertaintyType::DataSets)
        ReconnectToErrorInputs();
    // Must follow the reconnect: SetErrorUncertaintyDataToken clears this flag, and setting it
    // earlier would lose the default state.
    mUsingGlobalDefaultAccuracy = true;
    if (mOwner) {
        ZData::ZErrorOptionsChangedEventArgs args(0, mErrorVisibility, false);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
}

// Passes each stored token back through the setter, which looks up its source and data set again
// and connects the error input to them.
void ZDataInput::ReconnectToErrorInputs()
{
    const ZDataToken upper = mMaxErrorToken;
    const ZDataToken lower = mMinErrorToken;
    SetErrorUncertaintyDataToken(upper, ZData::ErrorUncertaintyValue::Upper);
    SetErrorUncertaintyDataToken(lower, ZData::ErrorUncertaintyValue::Lower);
}

ZDataInput* ZDataInput::CreateErrorInput()
{
    // Starts with the same owner as this input. It has no data yet; SetErrorUncertaintyDataToken
    // connects it later.
    auto* errorInput = new ZDataInput(mOwner);
    errorInput->mBundleIndex = 0;
    errorInput->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Locked;
    // Copies of the copyable adapters of this chain, nearest first.
    for (ZDataAdapter* a = GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter()) {
        // CopyAdapter may return null, in which case that adapter is left out of the new chain.
        if (ZDataAdapter* copy = a->CopyAdapter())
            errorInput->AddUpstreamAdapter(copy);
    }
    return errorInput;
}

// An existing error input is kept, so its connection and formatter survive repeated calls.
// Adapters added to this input afterwards are not copied to it here.
void ZDataInput::InitializeUncertaintyInput(const ZData::ErrorUncertaintyValue::Enum& kind)
{
    if (kind == ZData::ErrorUncertaintyValue::Upper && !mMaxErrorInput)
        mMaxErrorInput = CreateErrorInput();
    else if (kind == ZData::ErrorUncertaintyValue::Lower && !mMinErrorInput)
        mMinErrorInput = CreateErrorInput();
}

// Creates the input on first request, so the result is null only for a kind that is neither Upper
// nor Lower.
ZDataInput* ZDataInput::GetErrorInput(ZData::ErrorUncertaintyValue::Enum kind)
{
    InitializeUncertaintyInput(kind);
    if (kind == ZData::ErrorUncertaintyValue::Upper)
        return mMaxErrorInput;
    if (kind == ZData::ErrorUncertaintyValue::Lower)
        return mMinErrorInput;
    return nullptr;
}

void ZDataInput::SetErrorUncertaintyDataToken(ZDataToken token, ZData::ErrorUncertaintyValue::Enum kind)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    // Without a repository the source is null, and the error input is still passed through
    // ConnectToData with it.
    ZData::IDataSource* source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    ZDataToken previous = ZDataToken::EMPTY_TOKEN;
    if (kind == ZData::ErrorUncertaintyValue::Upper || kind == ZData::ErrorUncertaintyValue::Lower) {
        ZDataToken& kept = kind == ZData::ErrorUncertaintyValue::Upper ? mMaxErrorToken : mMinErrorToken;
        previous = kept;
        kept = token;
        // Needs no null check, because the enclosing test has limited kind to the two sides.
        ZDataInput* errorInput = GetErrorInput(kind);
        ExperimentUID setID = token.GetDataSetID();
        // A token without a data set lets the owner choose one. The member was stored before this
        // step and keeps the null set, so the owner is asked again at the next reconnect.
        if (setID == ZData::NullSetID && mOwner) {
            setID = mOwner->GetDataSetForErrorInput(mBundleIndex, kind, token);
            token.SetDataSetID(setID);
        }
        errorInput->ConnectToData(source, setID, false);
        mUsingGlobalDefaultAccuracy = false;
    }
    // Compares with the token after the owner's choice was filled in. The connection above has
    // already been renewed by then, so an equal token skips only the notification.
    if (previous == token)
        return;
    if (mOwner) {
        ZData::ZErrorOptionsChangedEventArgs args(mBundleIndex, mErrorVisibility, true, kind, 0.0,
                                                  mErrorUncertaintyType);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
}

void ZDataInput::SetErrorInputUnit(ZData::UnitType::Enum unit)
{
    // Either pointer can still be null, as error inputs are made only when needed. Units that
    // cannot be converted into each other are skipped too, leaving that error input as it was.
    for (ZDataInput* error : {mMinErrorInput, mMaxErrorInput}) {
        if (!error || !ZUnitManager::UnitsAreConvertable(unit, error->GetCurrentUnit()))
            continue;
        // An error input without a converter keeps its unit.
        ZUnitConverterAdapter* converter = error->UnitConverter();
        if (converter && converter->GetConverter().mOutUnit != unit)
            converter->GetConverter().SetOutUnit(unit);
    }
}

// Loads the same settings as UpdateUncertaintyFromDataSource and makes sure both error inputs
// exist, but does not connect them or notify the owner.
void ZDataInput::InitializeUncertainty()
{
    if (!mDataSource)
        return;
    mErrorUncertaintyType = mDataSource->GetErrorUncertaintyType();
    for (int type = 0; type < 3; ++type)
        mErrorUncertainty[2 * type] = mDataSource->GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum(type));
    mMinErrorToken = mDataSource->GetMinimumErrorUncertaintyDataToken();
    InitializeUncertaintyInput(ZData::ErrorUncertaintyValue::Lower);
    for (int type = 0; type < 3; ++type)
        mErrorUncertainty[2 * type + 1] =
            mDataSource->GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum(type));
    mMaxErrorToken = mDataSource->GetMaximumErrorUncertaintyDataToken();
    InitializeUncertaintyInput(ZData::ErrorUncertaintyValue::Upper);
}

ZData::ErrorUncertaintyType::Enum ZDataInput::GetDefaultErrorUncertaintyType() const
{
    // Asks the source afresh, so an override set on this input does not show; that override is
    // returned only when there is no source.
    return mDataSource ? mDataSource->GetErrorUncertaintyType() : mErrorUncertaintyType;
}

// Reads the source's own bound rather than the stored one, then converts it from the base unit to
// the shown unit.
double ZDataInput::GetDefaultErrorUncertainty(ZData::ErrorUncertaintyType::Enum type,
                                              ZData::ErrorUncertaintyValue::Enum kind) const
{
    if (!mDataSource)
        return 0.0;
    ZDataValue bound;
    if (kind == ZData::ErrorUncertaintyValue::Upper)
        bound = ZDataValue(mDataSource->GetMaximumErrorUncertainty(type));
    else if (kind == ZData::ErrorUncertaintyValue::Lower)
        bound = ZDataValue(mDataSource->GetMinimumErrorUncertainty(type));
    return InShownUnit(*mDataSource, bound);
}

ZDataToken ZDataInput::GetDefaultErrorUncertaintyDataToken(ZData::ErrorUncertaintyValue::Enum kind) const
{
    if (!mDataSource)
        return ZDataToken::EMPTY_TOKEN;
    // Any kind other than Upper gets the lower token.
    return kind == ZData::ErrorUncertaintyValue::Upper ? mDataSource->GetMaximumErrorUncertaintyDataToken()
                                                       : mDataSource->GetMinimumErrorUncertaintyDataToken();
}

// Not const, because it reads rows through GetDataAtIndex, on the error input or on this one.
double ZDataInput::GetErrorValueAtIndex(unsigned int index, ZData::ErrorUncertaintyValue::Enum kind)
{
    double error = 0.0;
    if (mErrorUncertaintyType == ZData::ErrorUncertaintyType::DataSets) {
        // Uses the members directly instead of GetErrorInput, so reading a row never creates an
        // error input.
        ZDataInput* errorInput = kind == ZData::ErrorUncertaintyValue::Upper   ? mMaxErrorInput
                                 : kind == ZData::ErrorUncertaintyValue::Lower ? mMinErrorInput
                                                                               : nullptr;
        ZDataValue value;
        if (errorInput)
            errorInput->GetDataAtIndex(index, value);
        // The error is taken from the same row index in the error data set. An empty cell gives 0
        // and an imaginary one gives NaN.
        error = value.IsImaginary() ? kNaN : value.IsEmpty() ? 0.0 : value.GetValue();
    } else if (IsSide(kind)) {
        error = GetErrorUncertainty(kind);
        if (mErrorUncertaintyType == kPercentOfValue) {
            ZDataValue value;
            GetDataAtIndex(index, value);
            const double own = value.IsImaginary() ? kNaN : value.IsEmpty() ? 0.0 : value.GetValue();
            // With a setting of 5 and a row value of -200 the error is 5 * 0.01 * 200 = 10. The
            // absolute value keeps the sign of the data out of the result.
            error *= 0.01 * std::fabs(own);
        }
    }
    // Both sides come back as sizes without a sign, so a lower setting of -3 gives 3. NaN stays
    // NaN.
    return std::fabs(error);
}

// Only switches the display flag; the stored numbers, tokens and error inputs remain for when
// errors are shown again.
void ZDataInput::SetErrorVisibility(bool visible)
{
    if (visible == mErrorVisibility)
        return;
    mErrorVisibility = visible;
    if (mOwner) {
        ZData::ZErrorOptionsChangedEventArgs args(mBundleIndex, visible, false, ZData::ErrorUncertaintyValue::Upper,
                                                  0.0, mErrorUncertaintyType);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
}

// For an error source that reports a change directly; nothing calls it today.
void ZDataInput::ErrorChanged(ZData::ZErrorOptionsChangedEventArgs& args)
{
    if (mOwner)
        mOwner->NotifyErrorOptionsChanged(*this, args);
}

// Asking for a side's formatter can create its error input, which is why this getter is not const.
// Other kinds fall back to this input's own formatter.
ZNumberFormatter ZDataInput::GetNumberFormatterForError(ZData::ErrorUncertaintyValue::Enum kind)
{
    ZDataInput* errorInput = GetErrorInput(kind);
    return errorInput ? errorInput->GetNumberFormatter() : mNumberFormatter;
}

void ZDataInput::SetNumberFormatterForError(const ZNumberFormatter& formatter)
{
    // Works on both sides or neither: if one error input has not been created yet, the existing
    // one is left unchanged as well.
    if (!mMaxErrorInput || !mMinErrorInput)
        return;
    // False marks the formatter as chosen rather than default on each error input.
    mMaxErrorInput->SetNumberFormatter(formatter, false);
    mMinErrorInput->SetNumberFormatter(formatter, false);
}
