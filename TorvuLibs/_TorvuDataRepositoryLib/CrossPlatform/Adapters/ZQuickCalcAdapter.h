#pragma once

#include "Adapters/ZDataAdapter.h"

#include <QMap>
#include <QString>

class ZQuickCalcProcessor;

// Shows the dependent values through a quick calculation (square, cube, root,
// reciprocal, reciprocal square, negation, natural logarithm) and takes edits
// back through its inverse. Without a valid type the values pass unprocessed
// and the single reads answer InvalidValue.
class ZQuickCalcAdapter : public ZDataAdapter
{
public:
    static constexpr unsigned int kDefaultRank = 75;

    // Rank 75 and no valid type: the form read from a saved bundle.
    ZQuickCalcAdapter();
    ZQuickCalcAdapter(unsigned int rank, ZData::QuickCalcType::Enum type);
    ~ZQuickCalcAdapter() override;

    ZData::QuickCalcType::Enum GetQuickCalcType() const { return mType; }
    // A new processor for the types 1 to 7, else the shared do-nothing one.
    static ZQuickCalcProcessor* CreateProcessor(ZData::QuickCalcType::Enum type);

    // The name of a quick calculation's result: the type's format with "%1"
    // filled by the name. For a unit (isUnit) the natural logarithm has none,
    // the negation keeps the unit, and a unit holding a character that needs
    // delimiting is first put into the delimiter format.
    static QString FormatQuickCalcName(ZData::QuickCalcType::Enum type, const QString& name, bool isUnit);
    // An empty format removes the type's format.
    // Part of the operations this class offers; only the tests call it today.
    static void SetQuickCalcFormat(ZData::QuickCalcType::Enum type, const QString& format);
    static void SetUnitCharsRequiringDelimiter(const QString& chars);
    static void SetUnitDelimiterFormatString(const QString& format);

    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;
    void TransformAttributeValueOut(ZDataValue& value) override;

    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                            const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    using ZDataAdapter::AppendDataValue;
    using ZDataAdapter::InsertDataAtIndex;
    using ZDataAdapter::ModifyDataAtIndex;
    using ZDataAdapter::SetDataAtIndex;

    ZDataAdapter* CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::QuickCalc; }
    ZAdapterToken GetAdapterToken() const override;
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 1; }
    bool PreservesRegularInterval() override { return false; }
    // The quick-calc type, as an integer.
    void SetAdapterParameter1(const QVariant& value) override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    void SetType(ZData::QuickCalcType::Enum type);
    ZDataValue Inverse(const ZDataValue& value) const;
    void Inverse(QVector<ZDataValue>& values) const;

    ZQuickCalcProcessor* mProcessor;
    ZData::QuickCalcType::Enum mType;

    static QMap<int, QString> sFormats;
    static QString sUnitCharsRequiringDelimiter;
    static QString sUnitDelimiterFormat;
};
