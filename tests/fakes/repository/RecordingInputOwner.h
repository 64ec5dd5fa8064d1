/*
 * A test double that stands in for the owner of data inputs. Each notification appends a line to
 * one shared list in order of arrival, and a few also keep a copy of their arguments or part of
 * them. The questions are answered from public fields, which a test sets before it drives the
 * input, or with fixed values. The input that sent a notification is not recorded, so the lines of
 * several inputs sharing one owner cannot be told apart.
 */
#pragma once

#include "Bundles/IInputOwner.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QList>
#include <QStringList>

// An input's owner that writes down every notification ("DataValuesChanged 3 7"
// and the like) and answers its questions from its fields.
class RecordingInputOwner : public IInputOwner
{
public:
    // Nothing here empties this list; a test interested only in later steps has to clear it or
    // compare counts.
    QStringList calls;
    // Plain pointers that this class never deletes, so the measurements must outlive their use
    // through the list.
    QList<ZData::IIndependentMeasurement*> independents;
    bool alignmentComplete = true;
    ExperimentUID errorDataSet;
    // Copies, so a test can still read the arguments after the notification has returned.
    QList<ZData::ZInputNumberFormatterChangedEventArgs> formatterChanges;
    QList<ZData::ZErrorOptionsChangedEventArgs> errorChanges;
    QList<ZStatisticsInfo> statistics;

    // Matches by prefix, case-sensitively: "DataSet" counts additions and deletions together, and
    // "DataValuesChanged 3 1" also counts a line starting "DataValuesChanged 3 10". An empty
    // prefix counts every line.
    int Count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }

    void NotifyDataSetAdded(ZDataInput&, ZData::ZDataSetAddedEventArgs& args) override
    {
        calls << "DataSetAdded " + args.mDataSetID.toString();
    }
    void NotifyDataSetDeleted(ZDataInput&, ZData::ZDataSetDeletedEventArgs& args) override
    {
        calls << "DataSetDeleted " + args.mDataSetID.toString();
    }
    void NotifyBaseUnitChanged(ZDataInput&, ZData::ZUnitChangedEventArgs&) override { calls << "BaseUnitChanged"; }
    void NotifyDataSourceDeleted(ZDataInput&, ZData::ZDataSourceDeletedEventArgs&) override
    {
        calls << "DataSourceDeleted";
    }
    void NotifyDataSourceTypeChanging(ZDataInput&, ZData::ZDataSourceTypeChangingArgs&) override
    {
        calls << "DataSourceTypeChanging";
    }
    void NotifyDataValuesChanged(ZDataInput&, ZData::ZDataChangedEventArgs& args) override
    {
        // The action follows the two indexes, so a prefix that stops after the last index matches
        // any action.
        calls << QString("DataValuesChanged %1 %2 %3").arg(args.mFirstIndex).arg(args.mLastIndex).arg(args.mAction);
    }
    void NotifyDataAttributeChanged(ZDataInput&, ZData::ZDataChangedEventArgs&) override
    {
        // The index range is left out here, although the argument type is the same as for changed
        // values.
        calls << "DataAttributeChanged";
    }
    void NotifyFrameStarted(ZDataInput&) override { calls << "FrameStarted"; }
    void NotifyFrameDone(ZDataInput&) override { calls << "FrameDone"; }
    void NotifyUsageDataTypeChanged(ZDataInput&, ZData::ZDataTypeChangedEventArgs&) override
    {
        calls << "UsageDataTypeChanged";
    }
    void NotifyStatisticsChanged(ZDataInput&, ZData::ZDataStatsEventArgs& args) override
    {
        calls << "StatisticsChanged";
        // Added together with its line, so the entries here follow the order of the
        // "StatisticsChanged" lines.
        statistics << args.mInfo;
    }
    void NotifyNumberFormatterChanged(ZDataInput&, ZData::ZInputNumberFormatterChangedEventArgs& args) override
    {
        calls << "NumberFormatterChanged";
        formatterChanges << args;
    }
    void NotifyMeasurementDataSetSingletonValueChanged(ZDataInput&,
                                                       ZData::ZDataSetSingletonValueChangedEventArgs&) override
    {
        calls << "SingletonValueChanged";
    }
    void NotifyMeasurementIndependentVariableTypeChanged(ZDataInput&,
                                                         ZData::ZIndependentVariableTypeChangedEventArgs&) override
    {
        calls << "IndependentVariableTypeChanged";
    }
    void NotifyErrorOptionsChanged(ZDataInput&, ZData::ZErrorOptionsChangedEventArgs& args) override
    {
        calls << "ErrorOptionsChanged";
        errorChanges << args;
    }
    void GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement*>& list) const override
    {
        // Replaces what the caller's list held instead of adding to it.
        list = independents;
    }
    int GetGenericTokenMode() const override { return 0; }
    bool IsAlignmentComplete() const override { return alignmentComplete; }
    bool AnyInputHasSelections() const override { return false; }
    ExperimentUID GetDataSetForErrorInput(unsigned int, ZData::ErrorUncertaintyValue::Enum, ZDataToken) const override
    {
        // The same answer for any index, error value and token.
        return errorDataSet;
    }
};
