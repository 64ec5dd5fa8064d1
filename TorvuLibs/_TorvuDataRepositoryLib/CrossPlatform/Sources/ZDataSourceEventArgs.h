#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZGenericMeasurementType.h"
#include "Events/ZEventArgs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Tokens/ZDataToken.h"
#include "Units/ZUnitType.h"

#include <QString>

namespace ZData {

class IDataSource;

// A source's kind code is about to change. The token names the source it
// turns into; reversal is set when the change undoes an earlier one.
class ZDataSourceTypeChangingArgs : public ZEventArgs
{
public:
    ZDataSourceTypeChangingArgs(DataSourceType::Enum oldType, DataSourceType::Enum newType,
                                const ZDataToken& newSourceToken = ZDataToken::EMPTY_TOKEN, bool reversal = false)
        : mOldType(oldType), mNewType(newType), mNewSourceToken(newSourceToken), mReversal(reversal)
    {
    }
    DataSourceType::Enum mOldType;
    DataSourceType::Enum mNewType;
    ZDataToken mNewSourceToken;
    bool mReversal;
};

// A name of a source changed; which: 1 short, 2 long, 3 symbol.
class ZNameChangedEventArgs : public ZEventArgs
{
public:
    enum Which { Short = 1, Long = 2, Symbol = 3 };
    ZNameChangedEventArgs(const QString& oldName, const QString& newName, int which)
        : mOldName(oldName), mNewName(newName), mWhich(which)
    {
    }
    QString mOldName;
    QString mNewName;
    int mWhich;
};

class ZVisibilityChangedEventArgs : public ZEventArgs
{
public:
    ZVisibilityChangedEventArgs(bool oldVisible, bool newVisible) : mOldVisible(oldVisible), mNewVisible(newVisible) {}
    bool mOldVisible;
    bool mNewVisible;
};

class ZDataSourceDeletedEventArgs : public ZEventArgs
{
public:
    ZDataSourceDeletedEventArgs(IDataSource* source, bool recoverable) : mSource(source), mRecoverable(recoverable) {}
    IDataSource* mSource;
    bool mRecoverable;
};

class ZDataSourceUndeletedEventArgs : public ZEventArgs
{
public:
    explicit ZDataSourceUndeletedEventArgs(IDataSource* source) : mSource(source) {}
    IDataSource* mSource;
};

// A base or default unit changed; the flag is passed through from the caller of the setter.
class ZUnitChangedEventArgs : public ZEventArgs
{
public:
    ZUnitChangedEventArgs(int oldUnit, int newUnit, bool callerFlag)
        : mOldUnit(oldUnit), mNewUnit(newUnit), mCallerFlag(callerFlag)
    {
    }
    int mOldUnit;
    int mNewUnit;
    bool mCallerFlag;
};

class ZNumberFormatterChangedEventArgs : public ZEventArgs
{
public:
    ZNumberFormatterChangedEventArgs(const ZNumberFormatter& oldFormatter, const ZNumberFormatter& newFormatter)
        : mOldFormatter(oldFormatter), mNewFormatter(newFormatter)
    {
    }
    ZNumberFormatter mOldFormatter;
    ZNumberFormatter mNewFormatter;
};

class ZNamingConventionEventArgs : public ZEventArgs
{
public:
    ZNamingConventionEventArgs(int newConvention, int oldConvention)
        : mNewConvention(newConvention), mOldConvention(oldConvention)
    {
    }
    int mNewConvention;
    int mOldConvention;
};

class ZMeasurementShowUnitsArgs : public ZEventArgs
{
public:
    explicit ZMeasurementShowUnitsArgs(bool showUnits) : mShowUnits(showUnits) {}
    bool mShowUnits;
};

class ZShowMeasurementSymbolArgs : public ZEventArgs
{
public:
    explicit ZShowMeasurementSymbolArgs(bool showSymbol) : mShowSymbol(showSymbol) {}
    bool mShowSymbol;
};

class ZErrorChangedEventArgs : public ZEventArgs
{
};

// Raised by the repository after a source's generic type and base unit were set.
class ZDataSourceGenericTypeUnitChangedArgs : public ZEventArgs
{
public:
    ZDataSourceGenericTypeUnitChangedArgs(IDataSource* source, int oldGenericType, int oldBaseUnit)
        : mSource(source), mOldGenericType(oldGenericType), mOldBaseUnit(oldBaseUnit)
    {
    }
    IDataSource* mSource;
    int mOldGenericType;
    int mOldBaseUnit;
};

} // namespace ZData
