/*
 * Stores an input's number formatter and tells the owner only when it differs, with the default
 * taken from the data source if there is one.
 */
#include "Bundles/ZDataInput.h"

#include "Adapters/ZUnitConverterAdapter.h"

#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"

// ---- number formatter ----

void ZDataInput::SetNumberFormatter(const ZNumberFormatter& formatter, bool isDefault)
{
    if (formatter != mNumberFormatter) {
        const ZNumberFormatter previous = mNumberFormatter;
        mNumberFormatter = formatter;
        if (mOwner) {
            ZData::ZInputNumberFormatterChangedEventArgs args(mBundleIndex, previous, mNumberFormatter, isDefault);
            mOwner->NotifyNumberFormatterChanged(*this, args);
        }
    }
    // Set even when the formatter is equal, and only after the owner was told, so a handler must
    // read isDefault from the args.
    mUsingDefaultFormatter = isDefault;
}

void ZDataInput::SetDefaultNumberFormatter()
{
    ZNumberFormatter formatter;
    formatter.SetDefaultPrecision();
    if (mDataSource)
        formatter = mDataSource->GetNumberFormatter();
    SetNumberFormatter(formatter, true);
}
