/*
 * Stores a new number and redraws its text with the decimals, exponent and notation read from the
 * old text.
 */
#include "Properties/ZPropertyTypes.h"

#include "Formatting/ZNumberFormatter.h"

// Offered with ZDoubleType's interface; only the tests ask for it.
void ZDoubleType::SetValue(double value, ZNumberFormatter& formatter)
{
    mValue = value;
    // An empty text has no style to copy, so it stays empty.
    if (mText.isEmpty())
        return;
    bool error = false;
    int decimals = 0;
    int exponent = 0;
    ScientificNotationExponentFormatMode notation = NoExponent;
    ZNumberFormatter::StringToNumber(mText, &error, &decimals, &exponent, nullptr, nullptr, nullptr, &notation);
    // Styling a copy leaves the caller's formatter as it was.
    ZNumberFormatter styled(formatter);
    styled.SetFixedPrecision(decimals);
    styled.SetFixedExponent(exponent);
    styled.SetExponentFormat(notation);
    styled.SetSuperscriptExponent(false);
    mText = styled.GetTextualRepresentation(value);
}
