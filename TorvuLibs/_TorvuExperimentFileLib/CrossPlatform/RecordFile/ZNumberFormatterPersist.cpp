/*
 * Copies a number formatter's settings to and from the records tagged 2 to 22 of a number-format
 * compartment. Opening from an owner fetches the child at tag 23 and reads the members from it;
 * saving fills a new child and then adds it to the owner. The tags in ReadMembers and WriteMembers
 * must match pair by pair, as nothing else ties a record to its member. A record that cannot be
 * read leaves its member as it was, so the formatter's current settings act as defaults.
 */
#include "RecordFile/ZNumberFormatterPersist.h"

#include "Formatting/ZNumberFormatter.h"

namespace {

// Answers false only for an empty holder, not for a missing record. The value is read into a local
// first, so a failed read cannot touch the member.
template <typename T>
bool Read(ZCompartment& holder, short tag, T& member)
{
    Compartment* c = holder.GetCompartment();
    if (c == nullptr)
        return false;
    T value{};
    if (c->GetRecord(tag, &value) == 0)
        member = value;
    return true;
}

// An enumeration member takes only one of its own values: any other would be
// a value the formatter's switches do not know.
template <typename Enum>
bool ReadEnum(ZCompartment& holder, short tag, Enum& member, int lowest, int highest)
{
    Compartment* c = holder.GetCompartment();
    if (c == nullptr)
        return false;
    int value = 0;
    // Each number from lowest to highest is accepted, so the enumerators between them must have no
    // gaps. Any other number is dropped and the member stays, as after a failed read.
    if (c->GetRecord(tag, &value) == 0 && value >= lowest && value <= highest)
        member = static_cast<Enum>(value);
    return true;
}

// False means an empty holder; nothing else stops the writing of the members that follow.
template <typename T>
bool Write(ZCompartment& holder, short tag, T value)
{
    Compartment* c = holder.GetCompartment();
    if (c == nullptr)
        return false;
    c->AddRecord(tag, value);
    return true;
}

} // namespace

ZNumberFormatterPersist::ZNumberFormatterPersist(ZNumberFormatter& formatter)
    : mFormatter(formatter)
{
}

void ZNumberFormatterPersist::ReadMembers(ZCompartment& holder)
{
    ZNumberFormatter& f = mFormatter;
    // The state is read as an int and turned back to unsigned, the reverse of the save. Starting
    // from the current state keeps it when tag 21 cannot be read.
    int rangeState = static_cast<int>(f.mRangeState);
    // The chain stops only on an empty holder, so one missing or rejected record does not keep the
    // later ones from being read.
    const bool read = Read(holder, 2, f.mSettingsModified) &&
                      ReadEnum(holder, 3, f.mMode, Scientific, DateTimeAlt) &&
                      Read(holder, 4, f.mSignificantFigures) && Read(holder, 5, f.mFixedDecimals) &&
                      Read(holder, 6, f.mScientificDigits) && Read(holder, 7, f.mEngineeringDecimals) &&
                      Read(holder, 8, f.mAllowAutoTransition) && Read(holder, 9, f.mLowerTransitionExponent) &&
                      Read(holder, 10, f.mUpperTransitionExponent) &&
                      ReadEnum(holder, 11, f.mExponentFormat, EToThe, NoExponent) &&
                      Read(holder, 12, f.mNegativeNumberFormat) && Read(holder, 13, f.mAllowZeroThresholdDetection) &&
                      Read(holder, 14, f.mLowerZeroThreshold) && Read(holder, 15, f.mUpperZeroThreshold) &&
                      Read(holder, 16, f.mPerformRangeValidation) &&
                      ReadEnum(holder, 17, f.mRangeValidationAction, NoRangeAction, ClampToRange) &&
                      Read(holder, 18, f.mAllowedRangeLower) && Read(holder, 19, f.mAllowedRangeUpper) &&
                      Read(holder, 20, f.mAccuracy) && Read(holder, 21, rangeState) &&
                      Read(holder, 22, f.mDisplayedValue);
    (void)read;
    f.mRangeState = static_cast<unsigned>(rangeState);
    // The cached text was made with the settings before.
    f.mTextStale = true;
}

void ZNumberFormatterPersist::WriteMembers(ZCompartment& holder)
{
    const ZNumberFormatter& f = mFormatter;
    // The enumerations and the range state go out as int, the type ReadMembers reads for them.
    const bool written = Write(holder, 2, f.mSettingsModified) && Write(holder, 3, static_cast<int>(f.mMode)) &&
                         Write(holder, 4, f.mSignificantFigures) && Write(holder, 5, f.mFixedDecimals) &&
                         Write(holder, 6, f.mScientificDigits) && Write(holder, 7, f.mEngineeringDecimals) &&
                         Write(holder, 8, f.mAllowAutoTransition) && Write(holder, 9, f.mLowerTransitionExponent) &&
                         Write(holder, 10, f.mUpperTransitionExponent) &&
                         Write(holder, 11, static_cast<int>(f.mExponentFormat)) &&
                         Write(holder, 12, f.mNegativeNumberFormat) &&
                         Write(holder, 13, f.mAllowZeroThresholdDetection) && Write(holder, 14, f.mLowerZeroThreshold) &&
                         Write(holder, 15, f.mUpperZeroThreshold) && Write(holder, 16, f.mPerformRangeValidation) &&
                         Write(holder, 17, static_cast<int>(f.mRangeValidationAction)) &&
                         Write(holder, 18, f.mAllowedRangeLower) && Write(holder, 19, f.mAllowedRangeUpper) &&
                         Write(holder, 20, f.mAccuracy) && Write(holder, 21, static_cast<int>(f.mRangeState)) &&
                         Write(holder, 22, f.mDisplayedValue);
    (void)written;
}

int ZNumberFormatterPersist::Open(Compartment* owner, int occurrence)
{
    if (owner == nullptr)
        return Compartment::kNoCompartment;
    Compartment* child = nullptr;
    if (owner->GetRecord(kOwnerTag, &child, occurrence) != 0 || child == nullptr)
        return owner->GetLastError();
    // The holder owns the child from here on and deletes it on return.
    ZNumberFormatterCompartment holder(child);
    ReadMembers(holder);
    return owner->GetLastError();
}

int ZNumberFormatterPersist::Save(Compartment* owner)
{
    if (owner == nullptr)
        return Compartment::kNoCompartment;
    ZNumberFormatterCompartment holder(true);
    if (holder.GetCompartment() == nullptr)
        return Compartment::kNoCompartment;
    // The child is filled before the owner gets it. The holder still owns it and deletes it when
    // Save returns.
    WriteMembers(holder);
    owner->AddRecord(kOwnerTag, holder.GetCompartment());
    return owner->GetLastError();
}

// With an empty holder no setting changes, though the cached text is still marked stale, and the
// answer is kNoCompartment.
int ZNumberFormatterPersist::Open(ZNumberFormatterCompartment& compartment)
{
    ReadMembers(compartment);
    return compartment.GetLastError();
}

int ZNumberFormatterPersist::Save(ZNumberFormatterCompartment& compartment)
{
    WriteMembers(compartment);
    return compartment.GetLastError();
}
