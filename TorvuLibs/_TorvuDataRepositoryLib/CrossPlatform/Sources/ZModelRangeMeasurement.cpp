/*
 * Turns the range described by a calculation expression into one data set with a computed value
 * column and a matching index column. SetCalculationExpression stores and watches the expression,
 * UpdateModelRange reads start, end and step or count from it, and the SetModelRange variants
 * build a pair of storages that SetModelRangeStorage puts into the set. The set is found through
 * mRangeDataSetID, so that id has to match the set in the list at all times. Save keeps just the
 * set's attributes; after Open, placeholder storages stand in until the expression supplies the
 * range again.
 */
#include "Sources/ZModelRangeMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Model/ICalculationExpression.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

using ExpressionDelegate = ZTwoArgDelegate<ZModelRangeMeasurement, ZModelRangeMeasurement,
                                           ZCalculationSupport::ICalculationExpression&,
                                           ZCalculationSupport::ZExpressionChangedEventArgs&>;

// Save and Open share these two names; changing one makes the matching part of existing documents
// unreadable.
const QString kDataGroup = QStringLiteral("DataGroup");
const QString kDataSetAttributes = QStringLiteral("DataSetAttributes");
constexpr unsigned int kRangeChange = 4;
constexpr int kNaturalIndependentGroup = 7;

} // namespace

// Shared by all model ranges and read when a set is first created, so a later change does not
// rename sets that exist.
QString ZModelRangeMeasurement::sRangeDataSetDefaultName = QStringLiteral("!Range!");

// The id of the range set is drawn before there is a set, so the first SetModelRangeStorage finds
// nothing under it and creates the set with it.
ZModelRangeMeasurement::ZModelRangeMeasurement(const ExperimentUID& id)
    : ZDataMeasurementInterfaceOf(id),
      mRangeDataSetID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
{
    mNumberFormatter.SetFixedPrecision(2);
    mDataGroup = kNaturalIndependentGroup;
}

ZModelRangeMeasurement::~ZModelRangeMeasurement()
{
    // Queued events are dropped; the removals below are told at once.
    mEventFiringSuspended = false;
    // The expression is not owned, merely watched. Without this it would go on calling a destroyed
    // object; it must also stay alive until it is replaced here or this destructor has run.
    if (mExpression)
        mExpression->ExpressionChanged.Unsubscribe(ExpressionDelegate(this, &ZModelRangeMeasurement::OnExpressionChanged));
    ClearDataSetList();
}

bool ZModelRangeMeasurement::IsDiscreteData() const
{
    if (!mExpression)
        return true;
    bool boundsOnly = false;
    bool second = false;
    // A range given by its two bounds alone is continuous; one with a step or a count is discrete.
    // When IsModelRange says no, boundsOnly is not looked at and the answer is true.
    return !(mExpression->IsModelRange(boundsOnly, second) && boundsOnly);
}

void ZModelRangeMeasurement::SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool,
                                                      bool)
{
    // Passing the same expression again must not subscribe twice, yet the range is still reread
    // and the events are still raised below. Passing null ends the watching but leaves the last
    // range in the data set.
    if (expression != mExpression) {
        if (mExpression)
            mExpression->ExpressionChanged.Unsubscribe(
                ExpressionDelegate(this, &ZModelRangeMeasurement::OnExpressionChanged));
        mExpression = expression;
        if (mExpression)
            mExpression->ExpressionChanged.Subscribe(
                ExpressionDelegate(this, &ZModelRangeMeasurement::OnExpressionChanged));
    }
    UpdateModelRange();
    if (mExpression)
        mExpression->GetNumberFormatterHint(mNumberFormatter);
    // Raised after the storages are in place, so listeners that read the set in response see the
    // new range.
    if (SourceExpressionChangedEvent.HasDelegates())
        SourceExpressionChangedEvent.Raise(*this);
    if (ModelRangeExpressionChangedEvent.HasDelegates())
        ModelRangeExpressionChangedEvent.Raise(*this);
}

void ZModelRangeMeasurement::UpdateModelRange()
{
    if (!mExpression)
        return;
    bool boundsOnly = false;
    bool second = false;
    mExpression->IsModelRange(boundsOnly, second);
    bool byStep = false;
    double start = 0.0, end = 0.0, step = 0.0;
    int count = 0;
    if (!mExpression->GetExpressionModelRangeInfo(byStep, start, end, step, count))
        return;
    if (boundsOnly) {
        SetModelRangeBounds(start, end);
        return;
    }
    if (byStep)
        SetModelRange(start, end, step);
    else
        SetModelRange(start, end, count);
    // Looked up after SetModelRange because the first call is what creates the set.
    mCurrentDataSet = GetDataSet(mRangeDataSetID);
}

void ZModelRangeMeasurement::OnExpressionChanged(ZCalculationSupport::ICalculationExpression&,
                                                 ZCalculationSupport::ZExpressionChangedEventArgs& args)
{
    if (args.mChangeType != kRangeChange || !mExpression)
        return;
    bool byStep = false;
    double start = 0.0, end = 0.0, step = 0.0;
    int count = 0;
    if (!mExpression->GetExpressionModelRangeInfo(byStep, start, end, step, count))
        return;
    // A change that keeps the form of the range arrives through UpdateModelRange.
    if (byStep == mByStep)
        return;
    // Reached only when the form flips: with mByStep true and an expression now giving a count,
    // byStep is false and the count variant below rebuilds the range.
    if (byStep)
        SetModelRange(start, end, step);
    else
        SetModelRange(start, end, count);
}

IDataStorage* ZModelRangeMeasurement::NewIndexStorage(unsigned int count) const
{
    IDataStorage* index = ZDataRepository::CreateIndexDataStorage();
    index->InsertDataAtIndex(count, ZDataValue());
    return index;
}

void ZModelRangeMeasurement::SetModelRange(double start, double end, double step)
{
    // The range comes first because its number of points follows from the step, and the index
    // column needs that number.
    IDataStorage* range = ZDataRepository::CreateRangeDataStorage(start, end, step);
    mByStep = true;
    SetModelRangeStorage(NewIndexStorage(range->GetDataSize()), range);
}

void ZModelRangeMeasurement::SetModelRange(double start, double end, int count)
{
    // A count of 0 or less would become billions of points once unsigned.
    if (count <= 0)
        return;
    // The unsigned argument selects the form that takes a number of points; a double in this place
    // would be taken as a step.
    IDataStorage* range = ZDataRepository::CreateRangeDataStorage(start, end, unsigned(count));
    mByStep = false;
    SetModelRangeStorage(NewIndexStorage(unsigned(count)), range);
}

void ZModelRangeMeasurement::SetModelRangeBounds(double start, double end)
{
    // Zero asks for no points in between, and the index gets length 2 for the two ends. Building
    // the storages here also bypasses the count check above, which would reject the zero.
    IDataStorage* range = ZDataRepository::CreateRangeDataStorage(start, end, 0u);
    mByStep = false;
    SetModelRangeStorage(NewIndexStorage(2), range);
}

void ZModelRangeMeasurement::SetModelRangeStorage(IDataStorage* independent, IDataStorage* dependent)
{
    if (ZDataSet* set = GetDataSet(mRangeDataSetID)) {
        // Swapping storages keeps the set's id, name and attributes, so references to it survive a
        // new range. Mind the order: dependent comes first here, independent first in the
        // constructor below.
        set->ReplaceStorage(dependent, independent);
        return;
    }
    auto* set = new ZDataSet(mRangeDataSetID, mRangeGroupNumber, GetDataGroup(), true, IndependentType(2),
                             independent, dependent, this);
    set->SetName(sRangeDataSetDefaultName);
    AddDataSetToList(set);
}

void ZModelRangeMeasurement::NotifyCalculationMorphing(const ExperimentUID& newID, bool replaced)
{
    // Stays silent unless the new source is already in the repository, since its token supplies
    // the type the event has to announce.
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(newID) : nullptr;
    if (!source)
        return;
    const ZDataToken token = source->GetDataToken();
    Q_UNUSED(replaced);
    ZData::ZDataSourceTypeChangingArgs args(GetDataSourceType(), token.GetDataSourceType());
    RaiseDataSourceTypeChangingEvent(args);
}

void ZModelRangeMeasurement::NotifyExpressionTextChanged()
{
    if (SourceExpressionTextChangedEvent.HasDelegates())
        SourceExpressionTextChangedEvent.Raise(*this);
}

void ZModelRangeMeasurement::DeleteDataSet(const ExperimentUID& id, bool) { DeleteDataSetFromList(id, false); }

// Used by the tests; nothing in the core calls it.
void ZModelRangeMeasurement::SetInternal(bool internal)
{
    ZDataSource::SetInternal(internal);
    // Switching internal off turns saving on again, whatever the flag was before.
    SetSaveFlag(!internal);
}

void ZModelRangeMeasurement::Save(QDomElement& element)
{
    ZDataSource::Save(element);
    element.setAttribute(kDataGroup, QString::number(mDataGroup));
    // Without a set no attributes element is written, and Open takes its absence to mean that
    // there is no set to build.
    if (ZDataSet* set = GetDataSet(mRangeDataSetID)) {
        QDomElement attributes = element.ownerDocument().createElement(kDataSetAttributes);
        set->SaveAttributes(attributes);
        element.appendChild(attributes);
    }
}

void ZModelRangeMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // Read before the set is built, which takes its group from here. A missing or non-numeric
    // attribute gives 0 and replaces the constructor's group.
    mDataGroup = element.attribute(kDataGroup).toInt();
    ClearDataSetList();
    QDomElement attributes = element.firstChildElement(kDataSetAttributes);
    if (attributes.isNull())
        return;
    // Placeholder storages until the calculator connects the expression.
    auto* set = new ZDataSet(mRangeDataSetID, mRangeGroupNumber, GetDataGroup(), true, IndependentType(2),
                             ZDataRepository::CreateIndexDataStorage(),
                             ZDataRepository::CreateRangeDataStorage(0.0, 10.0, 1.0), this);
    set->OpenAttributes(attributes);
    AddDataSetToList(set);
    // The stored attributes can bring their own id and number. Without copying them back,
    // GetDataSet would miss this set and the next range would add a second one beside it.
    mRangeDataSetID = set->GetSetID();
    mRangeGroupNumber = set->GetDataGroupNumber();
}
