/*
 * Declares the abstract view through which callers read one calculation, and the arguments of the
 * two events it raises. Text, MathML, value, validity and data source are all asked of the same
 * object, and a few calls change it, such as those for the reference count and the origin index.
 * Subscribers learn through the events that the data source ID has changed or that the expression
 * is gone.
 */
#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParserLib.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace ZCalculationSupport {
class ICalculationExpression;
}

class ZExpressionMorphedEventArgs : public ZEventArgs
{
public:
    ZExpressionMorphedEventArgs(const ExperimentUID& oldID, const ExperimentUID& newID, bool replaced)
        : mOldDataSourceID(oldID), mNewDataSourceID(newID), mReplaced(replaced)
    {
    }
    // Both IDs are held by value, so a subscriber can find its entry under the old one and file it
    // under the new one.
    ExperimentUID mOldDataSourceID;
    ExperimentUID mNewDataSourceID;
    bool mReplaced;
};

class ZExpressionRemovedEventArgs : public ZEventArgs
{
public:
    ZExpressionRemovedEventArgs(const ExperimentUID& id, ZCalcParserLib::ScopeType scope, bool kept)
        : mDataSourceID(id), mScopeType(scope), mDataSourceKept(kept)
    {
    }
    ExperimentUID mDataSourceID;
    ZCalcParserLib::ScopeType mScopeType;
    // Tells a subscriber whether the data source outlives the expression; if so, the ID above
    // still names something.
    bool mDataSourceKept;
};

namespace ZCalcParserLib {

// A calculation as the page and the importers read it.
class ICalculationExpressionAccess
{
public:
    virtual ~ICalculationExpressionAccess() = default;

    ZEvent<ICalculationExpressionAccess&, ZExpressionMorphedEventArgs&> ExpressionMorphed;
    ZEvent<ICalculationExpressionAccess&, ZExpressionRemovedEventArgs&> ExpressionRemoved;

    // Returns the slot and, through the reference, the scope; a slot number means nothing without
    // its scope.
    virtual int GetExpressionIndex(ScopeType& scope) = 0;
    virtual QString GetExpressionName(bool delimit) = 0;
    virtual QString GetExpressionString(bool html, bool omitAssignedName, bool showCurrentRun,
                                        bool directionMarks) = 0;
    virtual QString GetExpressionMMLString(bool tableRow, bool appendResult, bool officeCompatible) = 0;
    // Differs from the four-flag form by argument count alone: GetExpressionString(true) compiles,
    // but lands here with options equal to 1.
    virtual QString GetExpressionString(unsigned options) = 0;
    virtual QString GetExpressionMMLString(unsigned options) = 0;
    virtual symbol* GetExpressionAssignmentSymbol() = 0;
    virtual ExpressionConfigurationInfo* GetExpressionConfigInfo() = 0;
    virtual ExperimentUID GetExpressionDataSourceID() = 0;
    virtual ZData::DataParameter::DataGroup::Enum GetExpressionDataGroup() = 0;
    virtual ResultType GetExpressionResultType() = 0;
    virtual ExpressionValidity GetExpressionValidity() = 0;
    virtual double GetExpressionValue() = 0;
    virtual QChar GetUnrecognizedCharacter() = 0;
    virtual QString GetUnrecognizedString() = 0;
    virtual bool GetFunctionTypeHint(FuncType& type) = 0;
    // Pair each increment with one decrement, or the count goes on reporting a user that has left.
    virtual void IncrementExpressionReferenceCount() = 0;
    virtual void DecrementExpressionReferenceCount() = 0;
    virtual int GetExpressionReferenceCount() = 0;
    virtual bool FixSmoothingSpanArgument() = 0;
    virtual bool FixDerivativeOrIntegralMissingArgs(QStringList& oldNames, QStringList& newNames) = 0;
    virtual void SetOriginIndex(int index) = 0;
    virtual int GetOriginIndex() const = 0;
    virtual ZCalculationSupport::ICalculationExpression* GetCalculationExpression() = 0;
};

} // namespace ZCalcParserLib
