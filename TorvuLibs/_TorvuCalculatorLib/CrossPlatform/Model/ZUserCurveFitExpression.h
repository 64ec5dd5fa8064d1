#pragma once

#include "Model/IUserCurveFitExpression.h"
#include "Model/IUserCurveFitExpressionAccess.h"

#include <QList>
#include <QString>

class ZCalcParser;
class ZCalcScopeContainer;
namespace ZCalcParserLib {
class ICalculationParser;
class ICalculationParserConfiguration;
} // namespace ZCalcParserLib
class ZCalcScopedExpression;
struct symbol;

// One curve-fit model the user writes, e.g. A*exp(-B*t)+C: its names are fit parameters except the one
// named as independent variable. The model lives in a private scope of its own.
class ZUserCurveFitExpression : public ZCalculationSupport::IUserCurveFitExpression,
                                public ZCalcParserLib::IUserCurveFitExpressionAccess
{
public:
    ZUserCurveFitExpression();
    ~ZUserCurveFitExpression() override;
    ZUserCurveFitExpression(const ZUserCurveFitExpression&) = delete;
    ZUserCurveFitExpression& operator=(const ZUserCurveFitExpression&) = delete;

    // IUserCurveFitExpression
    int QueryVariableCount(bool includeIndependent) const override { return GetVariableCount(includeIndependent); }
    bool EvaluateExpression(double x, const QVector<ZData::CurveFit::Params>& params, double& y) override;

    // IUserCurveFitExpressionAccess
    // Part of the operations this class offers; only the tests call it today.
    bool ParseExpression(const QString& text) override;
    QString GetExpression(bool html) override;
    // Part of the operations this class offers; only the tests call it today.
    QString GetExpressionFormatString() override;
    ZCalcParserLib::ExpressionValidity GetExpressionValidity(QChar& unrecognized) override;
    int GetVariableCount(bool includeIndependent) const override;
    // Part of the operations this class offers; only the tests call it today.
    bool GetVariableNames(bool includeIndependent, QStringList& names) const override;
    int IdentifyIndependentVariable(const QString& name) override;
    // Part of the operations this class offers; only the tests call it today.
    int ReplaceIndependentVariable(const QString& oldName, const QString& newName) override;

    bool PrepareScopeContainer();
    void OrganizeParameters();
    symbol* GetVariableSymbol(const QString& name);
    int IdentifyIndependentVariable(int index);

    // The model's tree refers to the parser's functions and constants. Before that parser goes, the model
    // keeps only its text and the name of its independent variable; a new parser rebuilds it from them.
    void DetachFromParser();
    void AttachToParser(ZCalcParser* parser);

private:
    bool Parse(ZCalcParserLib::ICalculationParser* parser,
               ZCalcParserLib::ICalculationParserConfiguration* configuration, const QString& text);
    ZCalcScopedExpression* Model() const;

    bool mTraceEvaluation = false;
    int mExpressionIndex = -1;
    symbol* mIndependentSymbol = nullptr;
    ZCalcScopeContainer* mScopeContainer = nullptr;
    QList<symbol*> mParameters;
    QString mParsedText;
    // Kept while detached from a parser.
    bool mDetached = false;
    QString mDetachedText;
    QString mDetachedIndependentName;
};
