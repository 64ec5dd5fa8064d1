/*
 * Holds the state common to data sources (names, units, error bounds, visibility, links to other
 * sources) and the operations on it, without knowing the interface that the outside sees. Short
 * accessors answer inline from protected fields; longer operations are only declared here. Changes
 * are announced through pure virtual Raise...Event methods, so shared code can call them while a
 * derived class decides which event object fires. Facts about the kind of source, such as its
 * family, are pure virtual questions, not stored fields. Links to other sources are kept as IDs in
 * small records rather than as pointers to the sources.
 */
#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Sources/IDataSource.h"

#include <QList>
#include <QString>

#include <memory>

// One relationship of a source to another source.
struct ZDataSourceRelationship
{
    ZDataRelationshipType::Enum mType;
    ZRelatedDataSourceType::Enum mRelatedType;
    ExperimentUID mRelatedID;

    // All three fields have to match, so two links to the same ID that differ in type or related
    // type are distinct records.
    bool operator==(const ZDataSourceRelationship& o) const
    {
        return mType == o.mType && mRelatedType == o.mRelatedType && mRelatedID == o.mRelatedID;
    }
};

// The implementation every data source shares. A concrete source derives from
// it (directly or through a family base) and from one interface of the
// IDataSource family, whose operations forward here (ZDataSourceInterfaceOf).
class ZDataSource : public ZEventHandlerHost
{
public:
    static constexpr int kCustomGenericType = 1000;

    ZDataSource();
    ~ZDataSource() override;
    // The relationship lists hold raw pointers, and a copy that took them over would leave two
    // sources pointing at the same records. Deleting the copy operations also keeps move
    // operations from being generated, so a source is handled by pointer or reference.
    ZDataSource(const ZDataSource&) = delete;
    ZDataSource& operator=(const ZDataSource&) = delete;

    virtual ZDataToken GetDataToken() const;
    virtual ZData::DataSourceType::Enum GetDataSourceType() const = 0;
    // ZDataSourceInterfaceOf reads this number: 0 means the source holds no data sets, and only 1
    // and 2 can count as holding recorded ones. A new family has to be checked against
    // HoldsDataSets and HoldsRecordedDataSets there.
    virtual int GetSourceFamily() const = 0;
    virtual ZData::DataType::Enum GetDataType() const = 0;
    virtual ExperimentUID GetID() const { return mID; }
    virtual ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const;
    virtual bool IsUserDefined() const { return false; }
    virtual ZData::DataParameter::DataGroup::Enum GetDataGroup() const;
    virtual bool IsVisible() const { return mVisible; }
    virtual void SetVisible(bool visible);
    // Offered with the source's interface; nothing here asks for it yet.
    virtual QString GetCustomGenericMeasurementTypeString() const { return mCustomGenericTypeString; }
    virtual void SetCustomGenericMeasurementTypeString(const QString& text);
    virtual QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                     ZData::NamingQualifierMask::Enum mask) const;
    virtual QString GetGenericName() const;

    virtual QString GetMeasurementName() const { return mMeasurementName; }
    virtual void SetMeasurementName(const QString& name) { mMeasurementName = name; }
    virtual QString GetLongName() const { return mLongName; }
    // Asks the virtual getter rather than the field, so a class that overrides only GetLongName
    // changes this answer as well. The short and symbol forms work the same way.
    virtual QString GetQualifiedLongName() const { return GetLongName(); }
    virtual void SetLongName(const QString& name);
    virtual QString GetShortName() const { return mShortName; }
    virtual QString GetQualifiedShortName() const { return GetShortName(); }
    virtual void SetShortName(const QString& name);
    virtual QString GetSymbolName() const { return mSymbolName; }
    virtual void SetSymbolName(const QString& name);
    virtual QString GetQualifiedSymbolName() const { return GetSymbolName(); }
    virtual void SetShowMeasurementSymbol(bool show);
    virtual bool GetShowMeasurementSymbol() const { return mShowMeasurementSymbol; }

    // A plain source has no name qualifier: the setters in this group discard their argument and
    // the getters keep answering empty or false, even right after a set. A class that supports
    // qualifiers has to override setter and getter together.
    virtual void SetDataSourceNameQualifier(const QString&) {}
    virtual QString GetDataSourceNameQualifier() const { return QString(); }
    virtual void SetShowDataSourceNameQualifier(bool) {}
    virtual bool GetShowDataSourceNameQualifier() const { return false; }
    virtual void SetShowSymbolQualifierName(bool) {}
    virtual bool GetShowSymbolQualifierName() const { return false; }

    virtual ZData::NamingConventionID::Enum GetNamingConvention() const { return mNamingConvention; }
    virtual void SetNamingConvention(ZData::NamingConventionID::Enum convention);
    virtual void SetShowUnits(bool show);
    virtual bool GetShowUnits() const { return mShowUnits; }
    virtual double GetDefaultAccuracy() const { return mDefaultAccuracy; }
    virtual void SetDefaultAccuracy(double accuracy);
    virtual double GetMinimumTypicalValue() const { return mMinimumTypicalValue; }
    virtual void SetMinimumTypicalValue(double value) { mMinimumTypicalValue = value; }
    virtual double GetMaximumTypicalValue() const { return mMaximumTypicalValue; }
    virtual void SetMaximumTypicalValue(double value) { mMaximumTypicalValue = value; }
    virtual void ResetDefaults();

    virtual ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const { return mErrorUncertaintyType; }
    virtual void SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type);
    virtual double GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const;
    virtual void SetMinimumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type);
    virtual double GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum type) const;
    virtual void SetMaximumErrorUncertainty(double value, ZData::ErrorUncertaintyType::Enum type);
    virtual ZDataToken GetMinimumErrorUncertaintyDataToken() const { return mMinimumErrorToken; }
    virtual void SetMininumErrorUncertaintyDataToken(ZDataToken token);
    virtual ZDataToken GetMaximumErrorUncertaintyDataToken() const { return mMaximumErrorToken; }
    virtual void SetMaximumErrorUncertaintyDataToken(ZDataToken token);
    virtual void DefaultErrorValuesChanged();

    virtual QString GetDefaultUnitString() const;
    virtual ZData::UnitType::Enum GetBaseUnit() const { return ZData::UnitType::Enum(mBaseUnit); }
    virtual ZData::UnitType::Enum GetDefaultUnit() const { return ZData::UnitType::Enum(mDefaultUnit); }
    virtual void SetDefaultUnit(ZData::UnitType::Enum unit);
    virtual bool CanSetCustomUnit() const = 0;
    virtual void SetCustomUnit(const QString& text, bool callerFlag);
    virtual void GetListOfValidUnits(QList<ZData::UnitInfo>& units) const;
    virtual bool CanSetGenericType() const = 0;
    virtual bool CanSetBaseUnit() const = 0;
    virtual void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                           bool setDefaultToo, bool callerFlag);
    virtual void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                             bool callerFlag);
    virtual void SetNumberFormatter(ZNumberFormatter& formatter);
    virtual ZNumberFormatter GetNumberFormatter() const { return mNumberFormatter; }

    virtual void AddMeasurementReference() { ++mMeasurementReferenceCount; }
    virtual void RemoveMeasurementReference();
    virtual int GetMeasurementReferenceCount() const { return mMeasurementReferenceCount; }
    // By default this one answer serves the three questions that follow. A source whose data sets
    // follow runs in deletion but not in creation overrides just the question that differs.
    virtual bool DataSetsTrackRuns() const = 0;
    // Used by the tests; nothing in the core calls it.
    virtual bool DataSetCreationFollowsRuns() const { return DataSetsTrackRuns(); }
    virtual bool DataSetDeletionFollowsRuns() const { return DataSetsTrackRuns(); }
    virtual bool NewDataSetCopiesPriorDataSet() const { return DataSetsTrackRuns(); }
    virtual bool IsComputedSource() const = 0;
    virtual bool IsCollectingData() const { return mCollecting; }
    virtual bool HasReceivedStopTime() const { return mReceivedStopTime; }

    virtual void Save(QDomElement& element);
    virtual void Open(QDomElement& element);
    // Compares with the stored field, not with GetLongName(), so a name built by an override is
    // not considered. The match is exact and case-sensitive: with "Force" stored, "force" fails.
    // Qt treats null and empty strings as equal, so an empty argument matches a source whose
    // stored name is null.
    virtual bool MatchesLongName(const QString& name) const { return mLongName == name; }
    // Part of the operations this class offers; only the tests call it today.
    virtual bool MatchesShortName(const QString& name) const { return mShortName == name; }
    virtual bool MatchesSymbolName(const QString& name) const { return mSymbolName == name; }

    virtual ZData::IDataSource* GetDataSourceInterface() = 0;
    // Reuses the virtual non-const version, so a derived class has one method to override. The
    // result goes out as a pointer to const, which gives back the protection the cast removed.
    const ZData::IDataSource* GetDataSourceInterface() const
    {
        return const_cast<ZDataSource*>(this)->GetDataSourceInterface();
    }
    virtual void SetTearDownBegun() { mTearDownBegun = true; }
    virtual bool GetUsePreferredColor() const { return mUsePreferredColor; }
    virtual void SetUsePreferredColor(bool use) { mUsePreferredColor = use; }
    virtual ZColor GetPreferredColor() const { return mPreferredColor; }
    virtual void SetPreferredColor(ZColor color) { mPreferredColor = color; }

    // These raisers lead from the shared code to the events of the interface. They must not be
    // called from the constructor or destructor of ZDataSource, where the derived part does not
    // exist and the call would reach a pure virtual function. The args go by non-const reference,
    // so a handler can write to them.
    virtual void RaiseDataSourceTypeChangingEvent(ZData::ZDataSourceTypeChangingArgs& args) = 0;
    virtual void RaiseSourceDeletedEvent(ZData::ZDataSourceDeletedEventArgs& args) = 0;
    virtual void RaiseSourceUndeletedEvent(ZData::ZDataSourceUndeletedEventArgs& args) = 0;
    virtual void RaiseBaseUnitChangedEvent(ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void RaiseDefaultUnitChangedEvent(ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void RaiseDefaultNumberFormatterEvent(ZData::ZNumberFormatterChangedEventArgs& args) = 0;
    virtual void RaiseNameChangedEvent(ZData::ZNameChangedEventArgs& args) = 0;
    virtual void RaiseVisibilityChangedEvent(ZData::ZVisibilityChangedEventArgs& args) = 0;
    virtual void RaiseNamingConventionChangedEvent(ZData::ZNamingConventionEventArgs& args) = 0;
    virtual void RaiseShowUnitsChangedEvent(ZData::ZMeasurementShowUnitsArgs& args) = 0;
    virtual void RaiseShowMeasurementChangedEvent(ZData::ZShowMeasurementSymbolArgs& args) = 0;
    virtual void RaiseQualifierNameChangedEvent() = 0;
    virtual void RaiseDefaultErrorChangedEvent(ZData::ZErrorChangedEventArgs& args) = 0;

    // Non-virtual operations.
    QString GetDataSourceName(ZData::NamingConventionID::Enum convention) const;
    bool IsInternal() const { return mInternal; }
    // Internal sources are hidden; no event.
    void SetInternal(bool internal);
    bool IsDeleted() const { return mDeleted; }
    // Only sets the flag. It raises neither the deleted nor the undeleted event; those go out
    // through their own Raise calls.
    void SetDeleted(bool deleted) { mDeleted = deleted; }
    bool GetSaveFlag() const { return mSave; }
    void SetSaveFlag(bool save) { mSave = save; }
    bool GetSavedInThisPass() const { return mSavedInThisPass; }
    void SetSavedInThisPass(bool saved) { mSavedInThisPass = saved; }
    bool HasTearDownBegun() const { return mTearDownBegun; }
    // Read by the tests; the core never asks.
    bool HasCustomUnit() const { return mCustomUnitString != nullptr; }
    ExperimentUID GetReplacedByDataSourceID() const { return mReplacedByID; }
    // Each side of a replacement is recorded on its own source. If B replaces A, A needs
    // SetReplacedByDataSourceID with B's ID and B needs SetReplacesDataSourceID with A's; neither
    // call touches the other source.
    void SetReplacedByDataSourceID(const ExperimentUID& id) { mReplacedByID = id; }
    ExperimentUID GetReplacesDataSourceID() const { return mReplacesID; }
    void SetReplacesDataSourceID(const ExperimentUID& id) { mReplacesID = id; }

    void _SetCustomUnit(const QString& text, bool raiseEvents, bool callerFlag);
    void _SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                    bool setDefaultToo, bool raiseEvents, bool callerFlag);
    void _SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                      bool raiseEvents, bool callerFlag);
    bool ReadSourceNamesFromFile() const;
    // Copies the error description into target and tells target's listeners when it changed.
    void CopyErrorProperties(ZDataSource* target) const;

    // Part of the operations this class offers; only the tests call it today.
    bool HasDataSourceRelationships(ZDataRelationshipType::Enum type) const;
    bool HasDataSourceRelationships(ZDataRelationshipType::Enum type, ZRelatedDataSourceType::Enum related) const;
    void AddDataSourceRelationship(ZDataRelationshipType::Enum type, ZRelatedDataSourceType::Enum related,
                                   const ExperimentUID& id);
    // The second argument picks the overload. A plain integer converts to bool but not to an enum,
    // so passing one would select this version instead of the one taking a related type; pass the
    // enum value itself.
    QList<ExperimentUID> GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type, bool fromDeleted) const;
    QList<ExperimentUID> GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                 ZRelatedDataSourceType::Enum related) const;
    // From the records of deleted related sources when fromDeleted is set.
    QList<ExperimentUID> GetRelatedDataSourceIDs(ZDataRelationshipType::Enum type,
                                                 ZRelatedDataSourceType::Enum related, bool fromDeleted) const;
    void OnRelatedDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnRelatedDataSourceUndeleted(ZData::IDataSource& source, ZData::ZDataSourceUndeletedEventArgs& args);

protected:
    // Links made by other sources store this ID by value, as in mRelatedID and mReplacedByID. A
    // change after such a link was made leaves the link with the old ID, so set it before the
    // source becomes known to others.
    void SetID(const ExperimentUID& id) { mID = id; }

    ExperimentUID mID;
    int mGenericMeasurementType = 0;
    QString mCustomGenericTypeString;
    QString mMeasurementName;
    QString mLongName;
    QString mShortName;
    QString mSymbolName;
    int mBaseUnit = ZData::UnitType::None;
    int mDefaultUnit = ZData::UnitType::None;
    ZNumberFormatter mNumberFormatter;
    bool mVisible = true;
    bool mInternal = false;
    bool mDeleted = false;
    qint32 mMeasurementReferenceCount = 0;
    // Null means no custom unit, and HasCustomUnit tests just the pointer. A pointer to an empty
    // string still counts as a custom unit, so clearing means resetting the pointer, not emptying
    // the text.
    std::unique_ptr<QString> mCustomUnitString;
    bool mSave = true;
    bool mSavedInThisPass = false;
    ZData::NamingConventionID::Enum mNamingConvention = ZData::NamingConventionID::LongName;
    bool mShowUnits = true;
    bool mShowMeasurementSymbol = false;
    double mDefaultAccuracy = 0.0;
    double mCurrentMinimumErrorUncertainty = 0.0;
    double mCurrentMaximumErrorUncertainty = 0.0;
    double mPercentageMinimumErrorUncertainty = 0.0;
    double mPercentageMaximumErrorUncertainty = 0.0;
    double mFixedMinimumErrorUncertainty = 0.0;
    double mFixedMaximumErrorUncertainty = 0.0;
    ZData::ErrorUncertaintyType::Enum mErrorUncertaintyType = ZData::ErrorUncertaintyType::DefaultAccuracy;
    double mMinimumTypicalValue = 0.0;
    double mMaximumTypicalValue = 0.0;
    ZDataToken mMinimumErrorToken;
    ZDataToken mMaximumErrorToken;
    bool mTearDownBegun = false;
    // The list stores raw pointers and does not delete them: removing an entry or clearing the
    // list frees no record. QList also compares the pointers, so contains() with a newly built
    // record finds nothing even when an equal one is present; entries have to be dereferenced to
    // use the operator== of the record.
    QList<ZDataSourceRelationship*> mRelatedSources;
    QList<ZDataSourceRelationship*> mDeletedRelatedSources;
    bool mCollecting = false;
    bool mReceivedStopTime = false;
    ExperimentUID mReplacedByID;
    ExperimentUID mReplacesID;
    bool mUsePreferredColor = false;
    ZColor mPreferredColor;
};
