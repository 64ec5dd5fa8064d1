#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Language/ZCalcParserLib.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Transactions/ICalculationTransactionInfo.h"
#include "Trees/ZCalcNodeArray.h"
#include "Values/ZDataValue.h"

#include <QList>
#include <QVector>

class ZCalcEvaluator;
class ZCalcSymbolArray;
class ZCalcValidator;

struct ZDataPoint2D;

namespace ZData {
class IDataBundlenD;
class IDataSource;
namespace CurveFit {
struct Params;
}
} // namespace ZData
namespace ZCalculationSupport {
class ICalculationExpression;
}

// One parsed calculator statement with what validation learned about it.
class ZCalcExpression
{
public:
    ZCalcExpression();
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root,
                    ZCalcParserLib::ExpressionValidity validity);
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, const ExpressionResultInfo& info);
    ZCalcExpression(const ExpressionConfigurationInfo& config, ASTNode* root, const ExpressionResultInfo& info,
                    const ExperimentUID& dataSourceID);
    ~ZCalcExpression();
    ZCalcExpression(const ZCalcExpression&) = delete;
    // Takes a copy of the other's tree and records; the data source stays the other's.
    ZCalcExpression& operator=(const ZCalcExpression& other);

    ASTNode* GetRootNode() const { return mRootNode; }
    void SetRootNode(ASTNode* root) { mRootNode = root; }
    const ExpressionResultInfo& GetResultInfo() const { return mResultInfo; }
    ExpressionResultInfo& ResultInfo() { return mResultInfo; }
    const ExpressionConfigurationInfo& GetConfiguration() const { return mConfigInfo; }
    ExpressionConfigurationInfo* GetConfigInfo() { return &mConfigInfo; }

    void DestroyRootNode();
    symbol* GetAssignmentSymbol() const;
    void SetExpressionFlags(unsigned long flags, unsigned long flags2);
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, bool prepare);
    bool ValidateExpression(ZCalcValidator& validator, ZCalcSymbolArray* symbols, ZCalcSymbolArray* referenced,
                            bool prepare);

    // Symbol dependencies.
    ZCalcSymbolArray* GetDependencies() const { return mDependencies; }
    void ClearDependencies();
    bool DetermineDependencies();
    void RetrieveDependencies(ZCalcSymbolArray& out) const;
    bool OwnsDependencies() const;
    bool ReferencesSingleMeasurement(ExperimentUID& id) const;
    // Data dependencies.
    bool UpdateDataDependency(unsigned index, const ZExpressionDataDependencyInfo& info);

    // Kind of calculation.
    ZCalcParserLib::ResultType GetExpressionType(bool fromDataSource) const;
    ZData::DataParameter::DataGroup::Enum DetermineDataGroup() const;
    bool IsAnImmediateCalculation(bool& valid) const;
    bool IsAModelRange() const;
    bool UsesDataSource() const { return mRootNode != nullptr; }

    // Evaluation.
    ZCalcEvaluator* GetEvaluator() const { return mEvaluator; }
    void CreateEvaluator();
    void OnEvaluate();
    int OnEvaluate(ZDataValue x, ZDataValue& result);
    int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params, ZDataValue& result);
    int OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                   QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point);
    const QList<ZExpressionDataDependencyInfo>& GetDataDependencies() const { return mDataDependencies; }
    void IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID, unsigned inputIndex);
    void ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID, unsigned inputIndex);
    void DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID, const ExperimentUID& oldSetID,
                                      const ExperimentUID& newSetID);
    void DataDependencyInputIndicesReady(const QList<ZExpressionDataDependencyInfo>& list);

    bool SetConfiguration(const ExpressionConfigurationInfo& config, bool isReversal, bool& reevaluate,
                          bool& valueChanged);
    void DeleteExpression(bool forgetDataSource);
    void ConvertToBadAssignmentExpression(bool keepParameterType);
    void InvalidateExpression(symbol* sym, bool keepState);

    // The calculation data source.
    ExperimentUID GetCalcDataSourceID() const { return mCalcDataSourceID; }
    ZData::IDataSource* GetCalcDataSource() const { return mCalcDataSource; }
    bool ShouldCreateDataSource() const { return mRootNode != nullptr; }
    bool CreateCalcDataSource(bool commit);
    void AdoptCalcDataSource(const ExperimentUID& id, bool recover);
    bool CommitCalcDataSource();
    void DecoupleDataSource();
    void RemoveDataSource(bool recoverable);
    QString GetCalcName() const;
    void SetCalculationMeasurementExpression(ZCalculationSupport::ICalculationExpression* owner);
    void HandleResultInfoChange(const ExpressionResultInfo& previous);
    void RefreshExpression(ZCalculationSupport::ICalculationExpression* owner);
    bool RestoreExpressionEvaluationState();
    bool PrepareForMorphing(const ExperimentUID& newID);
    void NotifyDataSourceNameChanged();
    void NotifyMorphedDataSource(const ExperimentUID& oldID, ZCalcParserLib::PreferredSourceBehavior behavior,
                                 bool deleteOld, bool keepName);
    void DeleteMorphedDataSource(const ExperimentUID& oldID, ZCalcParserLib::PreferredSourceBehavior behavior);

private:
    ASTNode* mRootNode = nullptr;
    ExpressionResultInfo mResultInfo;
    ExpressionConfigurationInfo mConfigInfo;
    ZData::IDataSource* mCalcDataSource = nullptr;
    ExperimentUID mCalcDataSourceID;
    ZCalcSymbolArray* mDependencies = nullptr;
    ZCalcNodeArray mReferenceNodes;
    ZCalcEvaluator* mEvaluator = nullptr;
    QList<ZExpressionDataDependencyInfo> mDataDependencies;
    int mIndependentInputIndex = -1;
};
