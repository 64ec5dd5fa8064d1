/*
 * Gives the calculator a set of static calls for finding, creating, naming, morphing and removing
 * the data sources behind its expressions. The class has no state: sources are addressed by id and
 * looked up again for each request, so callers can hold ids instead of pointers. The usual course
 * is to create a source, commit it, attach its expression, and later remove it by id.
 */
#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Language/ZCalcParserLib.h"

#include <QList>
#include <QString>

class IDiagramScene;
class ZCalcNodeArray;
class ZNumberFormatter;
struct ZExpressionDataDependencyInfo;

namespace ZData {
class IDataSource;
class ICommonCalculationSource;
} // namespace ZData
namespace ZCalculationSupport {
class ICalculationExpression;
}

// The calculator's door to the data repository, in the calculator's own terms.
class ZCalcExpressionHelper
{
public:
    // Returns 0 both for an unknown id and for a source without data sets; tracksRuns is set in
    // either case.
    static int GetNumDataSourceSets(const ExperimentUID& id, bool& tracksRuns);
    // Part of the operations this class offers; only the tests call it today.
    static bool IsDataSourceSimilar(const ExperimentUID& id, unsigned long flags, unsigned long flags2);
    // Unlike GetDataSourceType, this does not ask the import repositories, so an imported source
    // yields ResultNone.
    static ZCalcParserLib::ResultType GetResultType(const ExperimentUID& id, bool assigned);
    static bool GetDataSourceType(const ExperimentUID& id, ZData::DataSourceType::Enum& type);
    static bool IsMeasurementType(ZData::IDataSource* source, bool& isModelRange);
    static ZData::IDataSource* GetCalculationDataSource(const ExperimentUID& id);
    static ZData::IDataSource* RestoreCalculationDataSource(const ExperimentUID& id);
    static bool RecoverCalculationDataSource(const ExperimentUID& id);
    // With commit false the caller has to pass the result to CommitCalculationDataSource before it
    // can be found by id.
    static ZData::IDataSource* CreateCalculationDataSource(const QString& name, ZCalcParserLib::ResultType resultType,
                                                           ASTNode* root, unsigned long flags, unsigned long flags2,
                                                           bool commit);
    // Also writes the new id into the symbol of an assignment root. Returns the null id if there
    // is no source or no repository.
    static ExperimentUID CommitCalculationDataSource(ZData::IDataSource* source, ASTNode* root);
    // Pass a null expression to detach the source.
    static void SetCalculationMeasurementExpression(ZData::IDataSource* source,
                                                    ZCalculationSupport::ICalculationExpression* expression);
    static void AbortExpressionEvaluation(const ExperimentUID& id);
    static void ReevaluateMeasurementExpression(const ExperimentUID& id,
                                                ZCalculationSupport::ICalculationExpression* expression);
    static void ReevaluateModelRangeExpression(const ExperimentUID& id);
    // A source removed with recoverable set is meant for RecoverCalculationDataSource, but comes
    // back without its expression.
    static bool RemoveCalculationDataSource(const ExperimentUID& id, bool recoverable);
    // Part of the operations this class offers; only the tests call it today.
    static bool RemoveCalculationDataSets(const ExperimentUID& id);
    static bool NotifyNameChanged(const ExperimentUID& id, const QString& name);
    // The name is applied to the new source, unless it is null or keepName is set.
    static bool NotifyCalculationIsMorphing(const ExperimentUID& oldID, const ExperimentUID& newID, const char* name,
                                            bool replaced, bool keepName);
    static bool NotifyExpressionTextChanged(const ExperimentUID& id);
    static bool PrepareForMorphing(const ExperimentUID& newID, ZData::IDataSource* current);
    static ZData::IDataSource* ReconnectToDataSource(const ExperimentUID& id,
                                                     ZCalculationSupport::ICalculationExpression* expression,
                                                     bool reevaluate);
    static int ReconcileExpressionSymbolDataSourceID(const ExperimentUID& id, symbol* sym);
    // Replaces the content of list. Although the array is const, its nodes are changed: those that
    // contribute an entry receive their input index and evaluation state.
    static void ConstructDataDependencyListFromNodes(const ZCalcNodeArray& nodes,
                                                     QList<ZExpressionDataDependencyInfo>& list);
    static bool FormatCalculationValue(const ExperimentUID& id, double value, QString& text);
    static bool GetSourceNumberFormatter(const ExperimentUID& id, ZNumberFormatter& formatter);
    // A debugging view of a calculated measurement's calculation bundle.
    static bool ShowBundleDiagram(IDiagramScene* scene, const ExperimentUID& id);

private:
    // Null for a null source or one that is not derived from a calculation.
    static ZData::ICommonCalculationSource* CalculationPart(ZData::IDataSource* source);
};
