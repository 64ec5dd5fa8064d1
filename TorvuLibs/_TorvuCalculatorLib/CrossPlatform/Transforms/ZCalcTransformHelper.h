/*
 * Declares the object that a NodeTransform node carries in place of its function symbol. It is
 * built from a function call, asked through IsComplete() whether that worked, and then serves
 * queries and evaluation for the lifetime of the node. It owns the prototype and the clones made
 * from it, while symbols and argument nodes are borrowed from the tree.
 */
#pragma once

#include "Language/ZCalcParserLib.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Language/ZCalcFunctionInfo.h"

#include <QMap>
#include "Threads/ZMutex.h"
#include <QString>
#include <QVector>

class ZCalcEvaluator;
class ZCalcFunctionBaseTransform;

// What a transform node holds: the call's function, its y and x arguments, a
// prototype transform and one instance per data set.
class ZCalcTransformHelper
{
public:
    // callNode may be null or of another type; the helper then stays incomplete.
    ZCalcTransformHelper(ZCalcParserLib::ResultType resultType, ASTNode* callNode);
    ~ZCalcTransformHelper();
    // Copying is ruled out because two helpers would delete the same raw transform pointers.
    ZCalcTransformHelper(const ZCalcTransformHelper&) = delete;
    ZCalcTransformHelper& operator=(const ZCalcTransformHelper&) = delete;

    // Check this before putting the helper into a node; an incomplete one has no transform to
    // evaluate.
    bool IsComplete() const { return mYArgumentNode && mTransform; }
    // Drops the clones but keeps the prototype, so the next evaluation for a data set clones
    // afresh. Pointers obtained earlier from GetOrCreateTransform for a data set become invalid.
    void FreeDataSetTransforms();

    int GetFunctionType() const;
    QString GetFunctionName() const;
    uint16_t GetFunctionLanguageID() const;

    bool TransformIsImmediate() const;
    bool TransformRequiresDataSpan() const;
    bool TransformAlsoRequiresIndependentData() const;
    bool TransformRequiresRecalculationFromIndex(const ExperimentUID& dataSetID, unsigned int index,
                                                 unsigned int& from);
    // The result stays owned by the helper and is null when no transform was built.
    ZCalcFunctionBaseTransform* GetOrCreateTransform(const ExperimentUID& dataSetID);

    int EvaluateTransform(const ExperimentUID& dataSetID, unsigned int index, const ZDataPoint2D& in,
                          ZDataPoint2D& out);
    int EvaluateTransform(const ExperimentUID& dataSetID, unsigned int index, const ZDataValue& independent,
                          const ZDataPoint2D& in, ZDataPoint2D& out);
    int EvaluateTransform(const ExperimentUID& dataSetID, ZCalcEvaluator* evaluator, ZCalcEvaluationData* data,
                          const ZDataPoint2D& in, ZDataPoint2D& out);

    static bool QuickEvaluateNumberArgument(const ASTNode* node, double& value);
    static void RecCacheArgumentNodes(ASTNode* node, QVector<ASTNode*>& nodes);

    symbol* GetFunctionSymbol() const { return mFunctionSymbol; }
    ASTNode* GetYArgumentNode() const { return mYArgumentNode; }
    ASTNode* GetXArgumentNode() const { return mXArgumentNode; }
    // Read by the tests; the core never asks.
    ZCalcFunctionBaseTransform* GetPrototype() const { return mTransform; }
    const ExperimentUID& GetDataSourceID() const { return mDataSourceID; }
    void SetDataSourceID(const ExperimentUID& id) { mDataSourceID = id; }
    // The data-source symbol of the transform's own data source; null without one.
    symbol* GetDataSourceSymbol() const;
    uint64_t GetMeasurementFlags() const { return mMeasurementFlags; }
    void SetMeasurementFlags(uint64_t flags) { mMeasurementFlags = flags; }
    ZCalcParserLib::ResultType GetResultType() const { return mResultType; }

private:
    void CreatePrototype(ZCalcParserLib::FuncType type, const QVector<ASTNode*>& arguments);

    // Once the node's left slot holds the helper, this is how the original function symbol is
    // still reached, for example when a transform is cloned back into a call.
    symbol* mFunctionSymbol = nullptr;
    // Points into the call's argument tree and isn't freed here.
    ASTNode* mYArgumentNode = nullptr;
    ASTNode* mXArgumentNode = nullptr;
    ZCalcFunctionBaseTransform* mTransform = nullptr;
    // Owned clones, keyed by data set; access goes through mMapMutex.
    QMap<ExperimentUID, ZCalcFunctionBaseTransform*> mDataSetTransforms;
    ExperimentUID mDataSourceID;
    uint64_t mMeasurementFlags = 0;
    ZCalcParserLib::ResultType mResultType;
    // Calculation threads of different data sets share the map.
    ZMutex mMapMutex;
};
