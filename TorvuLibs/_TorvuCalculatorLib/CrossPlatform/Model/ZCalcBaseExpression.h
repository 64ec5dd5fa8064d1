#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Language/ZCalcParserLib.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Values/ZDataValue.h"

#include <QList>
#include <QVector>

class IDiagramScene;
class ZCalcEvaluator;
class ZCalcResultData;
struct ZCalcPointsOutput;
class ZCalcWorkerState;
class ZCalcTransformHelper;

struct ZDataPoint2D;

namespace ZData {
class IDataBundlenD;
class IDataSource;
namespace CurveFit {
struct Params;
}
} // namespace ZData

// The evaluating core every expression object shares: tree, data source, the data it reads and
// the evaluator. Objects are destroyed through their concrete type.
class ZCalcBaseExpression
{
public:
    // Evaluation status codes beyond the evaluator's own.
    enum { StatusNoEvaluator = 4, StatusBeyondData = 5 };

    explicit ZCalcBaseExpression(ASTNode* root);
    ZCalcBaseExpression(const ZCalcBaseExpression&) = delete;
    ZCalcBaseExpression& operator=(const ZCalcBaseExpression&) = delete;

    virtual void OnEvaluate(ZDataValue& value);
    virtual int OnEvaluate(ZDataValue x, ZDataValue& result);
    virtual int OnEvaluate(ZDataValue x, const QVector<ZData::CurveFit::Params>& params, ZDataValue& result);
    virtual int OnEvaluate(const ExperimentUID& dataSetID, unsigned index, ZData::IDataBundlenD* bundle,
                           QVector<ZDataValue>* values, bool noIndependent, ZDataPoint2D& point);
    // The worker's run over consecutive points (ICalculationExpression::OnEvaluatePoints).
    unsigned OnEvaluatePoints(const ExperimentUID& dataSetID, unsigned first, unsigned count,
                              ZData::IDataBundlenD* bundle, QVector<ZDataValue>* values, bool noIndependent,
                              ZCalcWorkerState& worker, const ZCalcPointsOutput& out);
    // On the thread that owns the expression, before the worker starts: the constant subtrees cached, and
    // the worker given a copy of the dependency list and the independent input as they are now, and the
    // program compiled from the tree as it is now; its runs then read none of them here.
    void PrepareEvaluationForWorkers(ZCalcWorkerState& worker);
    virtual ZCalcTransformHelper* GetTransformHelper() const { return nullptr; }

    bool RequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned index, unsigned& fromIndex);
    bool ShowExpressionBundleDiagram(IDiagramScene* scene);

    ASTNode* GetRootNode() const { return mRootNode; }
    ExperimentUID GetCalcDataSourceID() const { return mCalcDataSourceID; }
    // Read by the tests; the core never asks.
    int GetIndependentInputIndex() const { return mIndependentInputIndex; }

    // The data-dependency list.
    const QList<ZExpressionDataDependencyInfo>& GetDataDependencies() const { return mDataDependencies; }
    // Part of the operations this class offers; only the tests call it today.
    bool GetExpressionDataDependency(unsigned index, ZExpressionDataDependencyInfo& out) const;
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) const;
    void GetExpressionDataSetDependencies(QList<ZExpressionDataDependencyInfo>& list) const;
    void IndependentDataDependencyIdentified(int index, const ExperimentUID& dataSourceID, unsigned inputIndex);
    void ClearIndependentDataDependency(int index, const ExperimentUID& dataSourceID, unsigned inputIndex);
    void DataDependencyDataSetChanged(int index, const ExperimentUID& dataSourceID, const ExperimentUID& oldSetID,
                                      const ExperimentUID& newSetID);
    void DataDependencyInputIndicesReady(const QList<ZExpressionDataDependencyInfo>& list);

protected:
    ~ZCalcBaseExpression() = default;

    ASTNode* mRootNode;
    ZData::IDataSource* mCalcDataSource = nullptr;
    ExperimentUID mCalcDataSourceID;
    int mIndependentInputIndex = -1;
    ZCalcEvaluator* mEvaluator = nullptr;
    QList<ZExpressionDataDependencyInfo> mDataDependencies;
};
