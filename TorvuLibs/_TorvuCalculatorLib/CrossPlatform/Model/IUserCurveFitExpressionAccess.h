#pragma once

#include "Language/ZCalcParserLib.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace ZCalcParserLib {

// A user-written curve-fit model as the page's requests edit it.
class IUserCurveFitExpressionAccess
{
public:
    virtual ~IUserCurveFitExpressionAccess() = default;
    virtual bool ParseExpression(const QString& text) = 0;
    virtual QString GetExpression(bool html) = 0;
    // The model text with "%1" where the independent variable stands; empty without one.
    virtual QString GetExpressionFormatString() = 0;
    virtual ExpressionValidity GetExpressionValidity(QChar& unrecognized) = 0;
    virtual int GetVariableCount(bool includeIndependent) const = 0;
    virtual bool GetVariableNames(bool includeIndependent, QStringList& names) const = 0;
    // The parameter position of the name, now the independent variable; -1 when it is no parameter.
    virtual int IdentifyIndependentVariable(const QString& name) = 0;
    virtual int ReplaceIndependentVariable(const QString& oldName, const QString& newName) = 0;
};

} // namespace ZCalcParserLib
