/*
 * Translates the calculator's requests into calls on the data repository, addressing sources by
 * id. A request usually looks up the source, checks its type, casts it to the needed interface and
 * forwards the call; a failed step ends in false, null, zero or no action. Questions about set
 * counts and types also go to the import repositories when the main repository lacks the source. A
 * new source may be created first and committed later, and its expression is detached before it is
 * removed or morphed.
 */
#include "Model/ZCalcExpressionHelper.h"

#include "Formatting/ZNumberFormatter.h"
#include "Model/ICalculationExpression.h"
#include "Model/ICalculationManager.h"
#include "Repository/ICalculationMeasurement.h"
#include "Repository/ICommonCalculationSource.h"
#include "Repository/IImmediateCalculation.h"
#include "Repository/IRepository.h"
#include "Sources/IDataControl.h"
#include "Sources/IDataSource.h"
#include "Sources/IModelRangeMeasurement.h"
#include "Validation/ZCalcExpressionInfoFlags.h"

using namespace ZCalcParserLib;
using ZData::DataSourceType;

namespace {
// Null covers a missing repository and the null id as well as a failed lookup, so callers need one
// test for all three.
ZData::IDataSource* SourceOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && !(id == ZData::NullDataSourceID) ? repository->GetDataSource(id) : nullptr;
}

// Without a manager the list is empty and the loops over it simply do not run.
QList<IImportRepository*> ImportRepositories()
{
    ICalculationManager* manager = CalculationManager();
    return manager ? manager->GetImportRepositories() : QList<IImportRepository*>();
}

// ReevaluateMeasurementExpression spells out the same three types, so a new calculated type has to
// be added in both places.
bool IsCalculatedMeasurementType(DataSourceType::Enum type)
{
    return type == DataSourceType::CalculationMeasurement || type == DataSourceType::RunParameterCalculation
        || type == DataSourceType::TrialParameterCalculation;
}

// Null unless both the declared type and the actual interface match, which lets callers use the
// result after a single null check.
ZData::ICalculationMeasurement* CalculatedMeasurementOf(const ExperimentUID& id)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source || !IsCalculatedMeasurementType(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZData::ICalculationMeasurement*>(source);
}
} // namespace

// The main repository takes precedence: if it has the source but no data measurement for it, the
// count is 0 and no import repository is asked. Both outputs are defined on every path.
int ZCalcExpressionHelper::GetNumDataSourceSets(const ExperimentUID& id, bool& tracksRuns)
{
    if (ZData::IDataSource* source = SourceOf(id)) {
        tracksRuns = source->DataSetsTrackRuns();
        ZData::IDataMeasurement* measurement = ZData::Repository()->GetDataMeasurement(id);
        return measurement ? int(measurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets)) : 0;
    }
    // The first import repository that knows the id decides. Local variables receive its answer,
    // so one that reports failure cannot disturb tracksRuns.
    for (IImportRepository* import : ImportRepositories()) {
        int count = 0;
        bool tracks = false;
        if (import && import->GetNumDataSourceSets(id, count, tracks)) {
            tracksRuns = tracks;
            return count;
        }
    }
    tracksRuns = false;
    return 0;
}

// Tells whether an existing source has the type these flags ask for, testing them in the same
// order as CreateCalculationDataSource. With flags 0x82 the 0x80 test wins, so a calculation
// measurement matches and a model range does not.
bool ZCalcExpressionHelper::IsDataSourceSimilar(const ExperimentUID& id, unsigned long flags, unsigned long flags2)
{
    DataSourceType::Enum type = DataSourceType::Undefined;
    if (!GetDataSourceType(id, type))
        return false;
    if ((flags & 0x80) || ZCalcExpressionInfoFlags::OwnsAnyMeasurement(flags2))
        return type == DataSourceType::CalculationMeasurement;
    if (flags & 0x2)
        return type == DataSourceType::ModelRangeMeasurement;
    return type == DataSourceType::ImmediateCalculation;
}

// Accepts null, so the result of a lookup can be passed straight in. The type is tested before the
// cast, and null comes back if either disagrees.
ZData::ICommonCalculationSource* ZCalcExpressionHelper::CalculationPart(ZData::IDataSource* source)
{
    if (!source || !DataSourceType::IsCalculationDerived(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZData::ICommonCalculationSource*>(source);
}

// Asks the main repository first, then the import repositories until one answers. On false the
// caller should not rely on type.
bool ZCalcExpressionHelper::GetDataSourceType(const ExperimentUID& id, DataSourceType::Enum& type)
{
    if (ZData::IDataSource* source = SourceOf(id)) {
        type = source->GetDataSourceType();
        return true;
    }
    for (IImportRepository* import : ImportRepositories())
        if (import && import->GetDataSourceType(id, type))
            return true;
    return false;
}

// Looks in the main repository alone and knows three source types; run and trial parameter
// calculations fall to ResultNone.
ResultType ZCalcExpressionHelper::GetResultType(const ExperimentUID& id, bool assigned)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source)
        return ResultNone;
    // Relies on the enumeration placing each assigned kind three positions after its plain kind:
    // for an assigned immediate calculation the result is ResultSingleValue + 3. Inserting or
    // reordering values there breaks this mapping.
    const int extra = assigned ? 3 : 0;
    switch (source->GetDataSourceType()) {
    case DataSourceType::ImmediateCalculation: return ResultType(ResultSingleValue + extra);
    case DataSourceType::CalculationMeasurement: return ResultType(ResultMultiValue + extra);
    case DataSourceType::ModelRangeMeasurement: return ResultType(ResultModelRange + extra);
    default: return ResultNone;
    }
}

// Writes isModelRange just when it returns true, so callers must check the result or initialise
// the variable.
bool ZCalcExpressionHelper::IsMeasurementType(ZData::IDataSource* source, bool& isModelRange)
{
    if (!source || !DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        return false;
    isModelRange = source->GetDataSourceType() == DataSourceType::ModelRangeMeasurement;
    return true;
}

ZData::IDataSource* ZCalcExpressionHelper::GetCalculationDataSource(const ExperimentUID& id) { return SourceOf(id); }

// Recovery reports success or failure but no pointer, hence the second lookup.
ZData::IDataSource* ZCalcExpressionHelper::RestoreCalculationDataSource(const ExperimentUID& id)
{
    return RecoverCalculationDataSource(id) ? SourceOf(id) : nullptr;
}

bool ZCalcExpressionHelper::RecoverCalculationDataSource(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && !(id == ZData::NullDataSourceID) && repository->RecoverDataSource(id);
}

// The flags choose the family of source and, for measurements, resultType chooses the variant. The
// 0x80 test comes before 0x2, so flags 0x82 create a measurement and no model range. The root may
// be null; it supplies a first value for an immediate calculation and the symbol that receives the
// id on commit. With commit false the source is returned without being added to the repository,
// and CommitCalculationDataSource has to follow.
ZData::IDataSource* ZCalcExpressionHelper::CreateCalculationDataSource(const QString& name, ResultType resultType,
                                                                       ASTNode* root, unsigned long flags,
                                                                       unsigned long flags2, bool commit)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return nullptr;
    ZData::IDataSource* source = nullptr;
    if ((flags & 0x80) || ZCalcExpressionInfoFlags::OwnsAnyMeasurement(flags2)) {
        if (resultType == ResultRunParameterValue || resultType == ResultAssignedRunParameterValue)
            source = repository->CreateCalculationMeasurement(name, DataSourceType::RunParameterCalculation,
                                                              ZData::NullDataSourceID);
        else if (resultType == ResultTrialParameterValue || resultType == ResultAssignedTrialParameterValue)
            source = repository->CreateCalculationMeasurement(name, DataSourceType::TrialParameterCalculation,
                                                              ZData::NullDataSourceID);
        else
            source = repository->CreateCalculationMeasurement(name);
    } else if (flags & 0x2) {
        source = repository->CreateModelRange(name, 0.0, 0.0, 0);
    } else {
        source = repository->CreateImmediateCalculation(name);
        // A value the parser already computed is the calculation's first value.
        if (source && root && root->evalState == EvalEvaluated)
            if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(source))
                single->SetDataValueInBaseUnit(ZDataValue(root->value));
    }
    // Passing a null source is fine here, since the commit tests for it.
    if (commit)
        CommitCalculationDataSource(source, root);
    return source;
}

// Adds the source, then reads its id and stores it in the assigned symbol, which is how later
// references find the data. A bad assignment keeps its symbol in the same place and is treated
// alike. A null id is returned but not written to the symbol.
ExperimentUID ZCalcExpressionHelper::CommitCalculationDataSource(ZData::IDataSource* source, ASTNode* root)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!source || !repository)
        return ZData::NullDataSourceID;
    repository->AddDataSource(source);
    const ExperimentUID id = source->GetID();
    if (!(id == ZData::NullDataSourceID) && root
        && (root->nodeType == NodeAssignment || root->nodeType == NodeBadAssignment) && root->left.sym)
        root->left.sym->dataSourceId = id;
    return id;
}

// A null expression detaches the source from its present one. Visibility changes in one direction
// here: an expression that prefers to be hidden hides the source, but no call shows it again.
void ZCalcExpressionHelper::SetCalculationMeasurementExpression(ZData::IDataSource* source,
                                                                ZCalculationSupport::ICalculationExpression* expression)
{
    if (!source)
        return;
    if (ZData::ICommonCalculationSource* part = CalculationPart(source))
        part->SetCalculationExpression(expression, true, false);
    if (expression && !expression->PrefersToBeVisible())
        source->SetVisible(false);
}

// Sources that are not calculated measurements are passed over silently.
void ZCalcExpressionHelper::AbortExpressionEvaluation(const ExperimentUID& id)
{
    if (ZData::ICalculationMeasurement* measurement = CalculatedMeasurementOf(id))
        measurement->AbortExpressionEvaluation();
}

// True means a calculated measurement was found and asked to draw; the drawing itself reports
// nothing back.
bool ZCalcExpressionHelper::ShowBundleDiagram(IDiagramScene* scene, const ExperimentUID& id)
{
    ZData::ICalculationMeasurement* measurement = CalculatedMeasurementOf(id);
    if (!measurement)
        return false;
    measurement->ShowBundleDiagram(scene);
    return true;
}

// Does nothing for other source types, so callers need not check the type first.
void ZCalcExpressionHelper::ReevaluateModelRangeExpression(const ExperimentUID& id)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source || source->GetDataSourceType() != DataSourceType::ModelRangeMeasurement)
        return;
    if (auto* range = dynamic_cast<ZData::IModelRangeMeasurement*>(source))
        range->UpdateModelRange();
}

// True requires a data control whose RemoveAllDataSets returns 0; any other return value counts as
// failure, as do a null id and a missing repository.
bool ZCalcExpressionHelper::RemoveCalculationDataSets(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataControl* control = repository && !id.isNull() ? repository->GetDataControl(id) : nullptr;
    return control && control->RemoveAllDataSets() == 0;
}

// Uses the source's own number format. On false, text is left as the caller passed it.
bool ZCalcExpressionHelper::FormatCalculationValue(const ExperimentUID& id, double value, QString& text)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source)
        return false;
    text = source->GetNumberFormatter().GetTextualRepresentation(value);
    return true;
}

// On false the caller's formatter keeps its previous settings, so a default can be prepared
// beforehand.
bool ZCalcExpressionHelper::GetSourceNumberFormatter(const ExperimentUID& id, ZNumberFormatter& formatter)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source)
        return false;
    formatter = source->GetNumberFormatter();
    return true;
}

// The expression is detached while the source can still be looked up, so the removed source no
// longer refers to it. After a recoverable removal and a later recovery, an expression therefore
// has to be attached again.
bool ZCalcExpressionHelper::RemoveCalculationDataSource(const ExperimentUID& id, bool recoverable)
{
    ZData::IRepository* repository = ZData::Repository();
    if (id == ZData::NullDataSourceID || !repository)
        return false;
    if (ZData::ICommonCalculationSource* part = CalculationPart(repository->GetDataSource(id)))
        part->SetCalculationExpression(nullptr, true, false);
    return repository->RemoveDataSource(id, recoverable);
}

// Sets the long name of the source, and returns false if the id finds none in the main repository.
bool ZCalcExpressionHelper::NotifyNameChanged(const ExperimentUID& id, const QString& name)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source)
        return false;
    source->SetLongName(name);
    return true;
}

// Hands over from the old source to the new one. Run and trial parameter calculations are refused
// with false before anything is changed.
bool ZCalcExpressionHelper::NotifyCalculationIsMorphing(const ExperimentUID& oldID, const ExperimentUID& newID,
                                                        const char* name, bool replaced, bool keepName)
{
    ZData::IDataSource* old = SourceOf(oldID);
    if (!old)
        return false;
    const DataSourceType::Enum type = old->GetDataSourceType();
    if (type != DataSourceType::ImmediateCalculation && type != DataSourceType::ModelRangeMeasurement
        && type != DataSourceType::CalculationMeasurement)
        return false;
    // The old source learns of its successor first and loses its expression afterwards.
    if (ZData::ICommonCalculationSource* part = CalculationPart(old)) {
        part->NotifyCalculationMorphing(newID, replaced);
        part->SetCalculationExpression(nullptr, true, false);
    }
    // A missing new source merely skips the renaming; the result is still true because the old
    // source was dealt with.
    if (name && !keepName)
        if (ZData::IDataSource* source = SourceOf(newID))
            source->SetLongName(QString::fromUtf8(name));
    return true;
}

// False means the id leads to no source with a calculation part, so nothing was notified.
bool ZCalcExpressionHelper::NotifyExpressionTextChanged(const ExperimentUID& id)
{
    ZData::ICommonCalculationSource* part = CalculationPart(SourceOf(id));
    if (!part)
        return false;
    part->NotifyExpressionTextChanged();
    return true;
}

// Gives the current source the generic type and unit of the source it is about to become. False
// means one of the two is missing.
bool ZCalcExpressionHelper::PrepareForMorphing(const ExperimentUID& newID, ZData::IDataSource* current)
{
    ZData::IDataSource* next = SourceOf(newID);
    if (!current || !next)
        return false;
    // A source that cannot take a type or a unit is left alone, and this counts as success. True
    // is therefore no proof that anything changed.
    if (!current->CanSetGenericType() || !current->CanSetBaseUnit())
        return true;
    const ZData::GenericMeasurementType::Enum generic = next->GetGenericMeasurementType();
    const ZData::UnitType::Enum unit = next->GetBaseUnit();
    const QString unitText = next->GetDefaultUnitString();
    // Decides whether the unit is passed on as text or as an enumeration value. Generic type 1000
    // uses the text, and so does None with a custom unit. None with a built-in unit uses the
    // value, as does every other generic type, even if its unit is custom.
    if (generic == ZData::GenericMeasurementType::Enum(1000))
        current->SetGenericTypeAndCustomUnit(generic, unitText, false);
    else if (generic != ZData::GenericMeasurementType::None)
        current->SetGenericTypeAndBaseUnit(generic, unit, true, false);
    else if (ZData::UnitType::IsCustomUnitType(unit))
        current->SetGenericTypeAndCustomUnit(generic, unitText, false);
    else
        current->SetGenericTypeAndBaseUnit(generic, unit, true, false);
    return true;
}

// Ignores unknown ids and sources outside the three calculated measurement types. Model ranges
// have their own route in ReevaluateModelRangeExpression.
void ZCalcExpressionHelper::ReevaluateMeasurementExpression(const ExperimentUID& id,
                                                            ZCalculationSupport::ICalculationExpression*)
{
    ZData::IDataSource* source = SourceOf(id);
    if (!source)
        return;
    const DataSourceType::Enum type = source->GetDataSourceType();
    if (type != DataSourceType::CalculationMeasurement && type != DataSourceType::RunParameterCalculation
        && type != DataSourceType::TrialParameterCalculation)
        return;
    if (auto* measurement = dynamic_cast<ZData::ICalculationMeasurement*>(source))
        measurement->ReevaluateExpression(false);
}
