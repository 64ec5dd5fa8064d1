/*
 * Passes the error settings of a bundle through to its inputs: the position is resolved with
 * GetInput and the call goes on to the input found there, so no error state is kept at this level.
 * A position without an input is tolerated, with setters doing nothing and getters answering a
 * neutral value. Two methods do more than forward. SetErrorUncertaintyDataToken settles the data
 * set of a token before passing it on, and InitializeUncertainty resets an input and then sends
 * both of its tokens through that setter.
 */
#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"

// The error settings of an input by its position; the input reports every
// change to the bundle itself, so nothing here raises an event.

void ZDataBundle::InitializeUncertainty(unsigned int position)
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return;
    // The reset has to come first, because the loop reads back the tokens it leaves in the input.
    input->InitializeUncertainty();
    // Reading a token and setting it again is not redundant: the bundle's setter fills in a data
    // set ID where the token has none.
    for (ZData::ErrorUncertaintyValue::Enum side : {ZData::ErrorUncertaintyValue::Upper,
                                                     ZData::ErrorUncertaintyValue::Lower})
        SetErrorUncertaintyDataToken(position, side, input->GetErrorUncertaintyDataToken(side));
    // The token changes cleared it.
    input->mUsingGlobalDefaultAccuracy = true;
}

ZData::ErrorUncertaintyType::Enum ZDataBundle::GetDefaultErrorUncertaintyType(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetDefaultErrorUncertaintyType() : ZData::ErrorUncertaintyType::DefaultAccuracy;
}

double ZDataBundle::GetDefaultErrorUncertainty(unsigned int position, ZData::ErrorUncertaintyType::Enum type,
                                               ZData::ErrorUncertaintyValue::Enum side) const
{
    ZDataInput* input = GetInput(position);
    // A missing input gives 0.0, which a caller cannot tell from a real error of zero.
    return input ? input->GetDefaultErrorUncertainty(type, side) : 0.0;
}

ZDataToken ZDataBundle::GetDefaultErrorUncertaintyDataToken(unsigned int position,
                                                            ZData::ErrorUncertaintyValue::Enum side) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetDefaultErrorUncertaintyDataToken(side) : ZDataToken::EMPTY_TOKEN;
}

ZData::ErrorUncertaintyType::Enum ZDataBundle::GetErrorUncertaintyType(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetErrorUncertaintyType() : ZData::ErrorUncertaintyType::DefaultAccuracy;
}

void ZDataBundle::SetErrorUncertaintyType(unsigned int position, ZData::ErrorUncertaintyType::Enum type)
{
    if (ZDataInput* input = GetInput(position))
        input->SetErrorUncertaintyType(type);
}

double ZDataBundle::GetErrorUncertainty(unsigned int position, ZData::ErrorUncertaintyValue::Enum side) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetErrorUncertainty(side) : 0.0;
}

void ZDataBundle::SetErrorUncertainty(unsigned int position, ZData::ErrorUncertaintyValue::Enum side, double value)
{
    if (ZDataInput* input = GetInput(position))
        input->SetErrorUncertainty(side, value);
}

ZDataToken ZDataBundle::GetErrorUncertaintyDataToken(unsigned int position,
                                                     ZData::ErrorUncertaintyValue::Enum side) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetErrorUncertaintyDataToken(side) : ZDataToken::EMPTY_TOKEN;
}

void ZDataBundle::SetErrorUncertaintyDataToken(unsigned int position, ZData::ErrorUncertaintyValue::Enum side,
                                               ZDataToken token)
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return;
    // The token is a private copy, so filling in its data set ID leaves the caller's token as it
    // was. The chosen ID is used only when the token carries NullSetID; a token that already names
    // a data set keeps it.
    const ExperimentUID chosen = GetDataSetForErrorInput(position, side, token);
    if (token.GetDataSetID() == ZData::NullSetID)
        token.SetDataSetID(chosen);
    // The input takes the token first and the side second, the reverse of this method's own order.
    input->SetErrorUncertaintyDataToken(token, side);
}

double ZDataBundle::GetErrorUncertaintyValueAtIndexFromInput(unsigned int position, unsigned int row,
                                                             ZData::ErrorUncertaintyValue::Enum side) const
{
    ZDataInput* input = GetInput(position);
    // The row is handed on unchecked; only the position is tested here.
    return input ? input->GetErrorValueAtIndex(row, side) : 0.0;
}

ZNumberFormatter ZDataBundle::GetNumberFormatterForInputError(unsigned int position) const
{
    // Without a side, the upper error speaks for the input.
    return GetNumberFormatterForInputError(position, ZData::ErrorUncertaintyValue::Upper);
}

ZNumberFormatter ZDataBundle::GetNumberFormatterForInputError(unsigned int position,
                                                              ZData::ErrorUncertaintyValue::Enum side) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetNumberFormatterForError(side) : ZNumberFormatter();
}

void ZDataBundle::SetNumberFormatterForInputError(unsigned int position, ZNumberFormatter formatter)
{
    // Unlike the getter, the setter has no side to pass, so the input receives one formatter for
    // its errors.
    if (ZDataInput* input = GetInput(position))
        input->SetNumberFormatterForError(formatter);
}

void ZDataBundle::SetErrorVisibility(unsigned int position, bool visible)
{
    if (ZDataInput* input = GetInput(position))
        input->SetErrorVisibility(visible);
}

bool ZDataBundle::GetErrorVisibility(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    // A missing input reads as having its errors hidden.
    return input && input->GetErrorVisibility();
}
