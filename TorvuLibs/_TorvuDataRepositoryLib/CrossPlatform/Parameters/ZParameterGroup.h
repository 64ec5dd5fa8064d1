#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Parameters/ZDataParameterTypes.h"
#include "Parameters/ZParameterColumn.h"
#include "Xml/ISavable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class IGroupParameterOwner;
class QDomElement;
class ZDataParameterRowAccessor;

// The parameter table of one data group (runs or trials): one row per run or
// trial keyed by its id, one column per parameter. The run-number and
// trial-number columns are alternate keys with an index from number to row.
// Deleted rows and columns are kept aside for recovery. Operations report
// 0 on success or a small error code; nothing throws.
class ZParameterGroup : public ISavable
{
public:
    using Row = QMap<ExperimentUID, QVariant>;

    ZParameterGroup(ZData::DataParameter::DataGroup::Enum group, IGroupParameterOwner* owner);
    ~ZParameterGroup() override;
    ZParameterGroup(const ZParameterGroup&) = delete;
    ZParameterGroup& operator=(const ZParameterGroup&) = delete;

    // Persistence of the run table; the trial table has its own pair.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void SaveTrialParameters(QDomElement& element);
    void OpenTrialParameters(QDomElement& element);
    void SaveParameterDefinitions(QDomElement& element, const QString& elementName, const QString& idAttribute,
                                  const QString& attributesAttribute, const QString& nameAttribute);
    void OpenParameterDefinitions(QDomElement& element, const QString& elementName, const QString& idAttribute,
                                  const QString& attributesAttribute, const QString& nameAttribute);
    static void SaveParameterAsBase64(QDomElement& element, const QString& attribute, const QVariant& value);
    static void OpenParameterAsBase64(QDomElement& element, const QString& attribute, QVariant& value);
    void DumpParameterSet(ExperimentUID keyColumn, unsigned int number);

    ZData::DataParameter::DataGroup::Enum GetDataGroup() const { return mDataGroup; }

    // Columns
    int AddColumn(ExperimentUID id, QString name, ZData::DataParameter::Attribute::Enum attributes, bool reset,
                  QVariant value);
    int GetColumnInfo(ExperimentUID id, QString& name, ZData::DataParameter::Attribute::Enum& attributes);
    int SetColumnName(ExperimentUID id, const QString& name);
    int SetColumnAttributes(ExperimentUID id, ZData::DataParameter::Attribute::Enum attributes);
    bool HasColumn(ExperimentUID id) const;
    bool HasDeletedColumn(ExperimentUID id) const;
    bool IsColumnReadOnly(ExperimentUID id) const;
    // Part of the operations this class offers; only the tests call it today.
    bool IsColumnHidden(ExperimentUID id) const;
    bool IsColumnUserParam(ExperimentUID id) const;
    bool GetColumnIDs(QList<ExperimentUID>& ids) const;
    bool GetUserColumnIDs(QList<ExperimentUID>& ids) const;
    bool DeleteColumn(ExperimentUID id, bool keepForRecovery);
    bool RecoverDeletedColumn(ExperimentUID id);
    void DeleteAllColumns();

    // Rows
    bool ContainsRow(ExperimentUID row) const;
    void AddRow(ExperimentUID row);
    void DeleteRow(ExperimentUID row, bool keepForRecovery, bool freeRow);
    void RecoverDeletedRow(ExperimentUID row);
    void DeleteAllRows();
    // A live row and a deleted row kept for recovery may share one id; these
    // name which of the two is meant.
    enum class RowState { Live, Deleted };
    // The deleted row of that id if there is one, else the live row.
    ZDataParameterRowAccessor* GetDataParameterRowAccessor(ExperimentUID row);
    // Exactly the live or the deleted row of that id, or null.
    ZDataParameterRowAccessor* GetDataParameterRowAccessor(ExperimentUID row, RowState state);
    // Live row ids in key order, and their count.
    QList<ExperimentUID> GetRowIDs() const { return mRows.keys(); }
    int GetRowCount() const { return mRows.size(); }

    // Cells
    int SetParameterValue(ExperimentUID row, ExperimentUID column, QVariant& value, bool delay);
    int GetParameterValue(QVariant& out, ExperimentUID row, ExperimentUID column) const;

    // Alternate keys (the run-number and trial-number columns only)
    void AddAltKeyValue(ExperimentUID column, ExperimentUID row);
    void DeleteAltKeyValue(ExperimentUID column, ExperimentUID row);
    QList<unsigned int> GetListOfAlternateKeyValues(ExperimentUID column) const;
    ExperimentUID PrimaryKeyFromAltKey(ExperimentUID column, QVariant number) const;
    const Row* GetRowByAltKey(ExperimentUID column, QVariant number) const;

    // Presets
    int PresetDataParameterValue(ExperimentUID column, const ExperimentUID& key, QVariant& value, bool delay);
    int RetrieveDataParameterValue(ExperimentUID column, const ExperimentUID& key, QVariant& out) const;

    // Queries
    QList<unsigned int> SimpleANDQuery(const QList<ZData::QueryParameter>& conditions) const;
    bool DetermineIfDataParameterIsNumeric(ExperimentUID column, ExperimentUID& badRow,
                                           ExperimentUID& badPresetKey) const;
    int DetermineMaximumPrecisionOfDataParameter(ExperimentUID column) const;

private:
    static bool IsKeyColumn(const ExperimentUID& column);
    // The key column whose index this table keeps (run number first), or null.
    ExperimentUID KeyColumnOfTable() const;
    // The values the numeric tests walk: live rows except AutoSetID, then the
    // presets of trials without runs.
    template <typename Visit>
    bool VisitNumericCandidates(const ExperimentUID& column, Visit visit) const;
    void OpenRows(QDomElement& element, const QString& setElement, const QString& idAttribute, bool trialTable);
    void RebuildIndex(const ExperimentUID& keyColumn);
    void WriteRows(QDomElement& element, const QString& setElement, const QString& idAttribute);

    ZData::DataParameter::DataGroup::Enum mDataGroup;
    IGroupParameterOwner* mOwner;
    QMap<ExperimentUID, ZParameterColumn*> mColumns;
    QMap<ExperimentUID, Row*> mRows;
    QMap<ExperimentUID, QMap<unsigned int, ExperimentUID>> mAltKeyIndexes;
    QMap<ExperimentUID, Row*> mDeletedRows;
    QMap<ExperimentUID, QMap<ExperimentUID, QVariant>> mDeletedColumnValues;
    QMap<ExperimentUID, ZParameterColumn*> mDeletedColumns;
};
