/*
 * Converts dependent values between the stored unit and the shown unit on their way through the
 * adapter chain. Reads call the upstream reader first and convert what it delivers to the out
 * unit; edits convert to the in unit first and then call the upstream editor. Independent values
 * that go along with these reads and edits are passed on unchanged. Edits given as text go through
 * ConvertTextIn, which parses, converts and formats them again. mConverter does the arithmetic for
 * each path, and its two units are what is copied, saved, opened and put into the token.
 */
#include "Adapters/ZUnitConverterAdapter.h"

#include "DataSets/IDataInfo.h"
#include "Formatting/ZNumberFormatter.h"
#include "Numerics/ZDoubleHelper.h"
#include "Sources/IDataMeasurement.h"

#include <QDomElement>

#include <algorithm>

using ZData::DataError;

namespace {

constexpr unsigned int kRank = 50;
// The answer of the nearest-index search when there is no upstream reader.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
// These names are part of the saved form: the first attribute holds the in unit, the second the
// out unit. With other names, Open would not find the units in elements that were saved before.
const QString kConverterBaseUnit = QStringLiteral("ConverterBaseUnit");
const QString kConverterConverterUnit = QStringLiteral("ConverterConverterUnit");

} // namespace

ZUnitConverterAdapter::ZUnitConverterAdapter() : ZDataAdapter(kRank) {}

// ---- reads: dependent values leave in the out unit ----

DataError::Enum ZUnitConverterAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetDataAtIndex(index, value);
    // Only a value that was delivered is converted. After an error the value is left as the
    // upstream left it, and the error is passed on.
    if (result == DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

DataError::Enum ZUnitConverterAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                           QVector<ZDataValue>& values)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetDataRangeAtIndex(first, count, values);
    // The converter is asked once for the whole range, which saves the loop where each single
    // conversion would do nothing.
    if (result == DataError::NoError && !mConverter.LeavesValuesAlone()) {
        for (ZDataValue& v : values)
            mConverter.ConvertDataValueOut(v);
    }
    return result;
}

DataError::Enum ZUnitConverterAdapter::ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    // Without a conversion the caller's sink goes straight to the upstream, and no value is copied
    // here.
    if (mConverter.LeavesValuesAlone())
        return ReadUpstreamDataBlocks(first, count, sink);
    // Large blocks are converted in parts, so the buffer never holds more than 4096 values: a
    // block of 10000 goes on as 4096, 4096 and 1808.
    constexpr unsigned int kPart = 4096;
    // One buffer serves all parts, and each part overwrites the one before. A sink that needs the
    // values after Take has returned must copy them.
    QVector<ZDataValue> converted;
    auto convert = MakeDataBlockSink([&](const ZDataBlock& block) {
        for (unsigned int at = 0; at < block.Size(); at += kPart) {
            const ZDataBlock part = block.Part(at, kPart);
            converted.resize(int(part.Size()));
            part.CopyTo(converted.data());
            for (ZDataValue& v : converted)
                mConverter.ConvertDataValueOut(v);
            // When the caller's sink wants no more, its false is handed on as the answer of this
            // sink, and the remaining parts of the block are not converted.
            if (!sink.Take(ZDataBlock::OfValues(converted.constData(), part.Size())))
                return false;
        }
        return true;
    });
    return ReadUpstreamDataBlocks(first, count, convert);
}

DataError::Enum ZUnitConverterAdapter::ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                             ZDataBlockSink& sink)
{
    // The independent values pass this adapter unchanged.
    return ReadUpstreamIndependentBlocks(first, count, sink);
}

DataError::Enum ZUnitConverterAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                               ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    // x is an independent value and goes up as it is; only the dependent value found for it is
    // converted.
    const DataError::Enum result = mUpstreamReader->GetDataByIndependentVar(x, index, value);
    if (result == DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

DataError::Enum ZUnitConverterAdapter::GetCurrentDataValue(ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetCurrentDataValue(value);
    if (result == DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

DataError::Enum ZUnitConverterAdapter::GetCurrentPreviewDataValue(ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetCurrentPreviewDataValue(value);
    if (result == DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

DataError::Enum ZUnitConverterAdapter::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    // The position x stays unconverted here too. The upstream evaluates in its own unit, and the
    // result is converted afterwards.
    const DataError::Enum result = mUpstreamReader->EvaluateAt(x, value);
    if (result == DataError::NoError)
        mConverter.ConvertDataValueOut(value);
    return result;
}

// Read by the tests; the core never asks.
unsigned int ZUnitConverterAdapter::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter,
                                                                      bool onlyExisting)
{
    if (!mUpstreamReader)
        return kNoIndex;
    // Here x itself is taken from the out unit back to the in unit, on a copy because the caller's
    // value is const.
    ZDataValue in = x;
    mConverter.ConvertDataValueIn(in);
    return mUpstreamReader->GetIndexOfNearestIndependentValue(in, atOrAfter, onlyExisting);
}

void ZUnitConverterAdapter::TransformAttributeValueOut(ZDataValue& value)
{
    // The base class transforms the value first, and the unit conversion is applied to its result.
    ZDataAdapter::TransformAttributeValueOut(value);
    mConverter.ConvertDataValueOut(value);
}

// ---- edits: dependent values go back in the in unit ----

void ZUnitConverterAdapter::ConvertIn(QVector<ZDataValue>& values) const
{
    // Works in place, so the vectors that the range edits receive from their callers hold in-unit
    // values afterwards.
    for (ZDataValue& v : values)
        mConverter.ConvertDataValueIn(v);
}

// Gives back the text to store for a text typed in the out unit. Empty text, a data type without
// numbers, equivalent units and text that does not parse as a number all return the text exactly
// as it came.
ZStringValue ZUnitConverterAdapter::ConvertTextIn(const ZStringValue& text)
{
    ZStringValue result = text;
    if (text.IsEmpty())
        return result;
    // A data type of None is treated like a numeric one, so numbers in a column without a set type
    // are converted as well.
    const bool convertsText = mDataType == ZData::DataType::None || mDataType == ZData::DataType::Numeric
                              || mDataType == ZData::DataType::Mixed;
    // Leaving early for equivalent units keeps the typed text character by character; going on
    // would format it anew even though the number stays the same.
    if (!convertsText || mConverter.AreUnitsEquivalent())
        return result;
    bool error = false;
    int digits = 0;
    const double number = ZNumberFormatter::StringToNumber(text.GetText(), &error, &digits);
    if (error)
        return result;
    ZNumberFormatter formatter;
    // The number format of the measurement that holds the data is used where there is one. Either
    // link may be null, and then a default formatter with automatic scientific notation switched
    // off takes its place.
    ZData::IDataInfo* info = GetDataInfo();
    ZData::IDataMeasurement* source = info ? info->GetContainingMeasurement() : nullptr;
    if (source)
        formatter = source->GetNumberFormatter();
    else
        formatter.SetAllowAutoTransitionToScientificNotation(false);
    ZDataValue converted(number);
    mConverter.ConvertDataValueIn(converted);
    // The larger of the two digit counts is taken, so that formatting neither drops digits that
    // the conversion produced nor shows fewer than were typed: with 2 digits typed and 5 needed by
    // the converted number, the precision is 5.
    const int precision = std::max(digits, ZDoubleHelper::GetNumberOfSignificantDigits(converted.GetValue()));
    formatter.SetFixedPrecision(precision);
    formatter.SetNumericValue(converted.GetValue());
    result = formatter.GetTextualRepresentation();
    return result;
}

DataError::Enum ZUnitConverterAdapter::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                      const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    // The parameter is const, so a copy is converted and the caller keeps its value in the out
    // unit.
    ZDataValue in = dependent;
    mConverter.ConvertDataValueIn(in);
    return mUpstreamEditor->SetDataAtIndex(index, independent, in);
}

DataError::Enum ZUnitConverterAdapter::SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                      const ZStringValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    // The text stays text on its way up: the upstream editor gets its own text overload, with the
    // number in it already in the in unit.
    return mUpstreamEditor->SetDataAtIndex(index, independent, ConvertTextIn(dependent));
}

DataError::Enum ZUnitConverterAdapter::SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                                        const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    // Only the dependent value changes unit. The independent value, which decides the place in the
    // order, goes up untouched.
    ZDataValue in = dependent;
    mConverter.ConvertDataValueIn(in);
    return mUpstreamEditor->SetDataByOrderedIndependentValue(independent, in);
}

DataError::Enum ZUnitConverterAdapter::AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    ZDataValue in = dependent;
    mConverter.ConvertDataValueIn(in);
    return mUpstreamEditor->AppendDataValue(independent, in);
}

DataError::Enum ZUnitConverterAdapter::AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->AppendDataValue(independent, ConvertTextIn(dependent));
}

DataError::Enum ZUnitConverterAdapter::AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent)
{
    // The check stands before the conversion, so a call without an upstream editor leaves the
    // caller's vectors as they were.
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    // This changes the caller's own vector, and it stays changed even when the upstream answers
    // with an error. Passing the same vector in again would convert it a second time.
    ConvertIn(dependent);
    return mUpstreamEditor->AppendDataRange(independent, dependent);
}

DataError::Enum ZUnitConverterAdapter::InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                         const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    ZDataValue in = dependent;
    mConverter.ConvertDataValueIn(in);
    return mUpstreamEditor->InsertDataAtIndex(index, independent, in);
}

DataError::Enum ZUnitConverterAdapter::InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                         const ZStringValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->InsertDataAtIndex(index, independent, ConvertTextIn(dependent));
}

DataError::Enum ZUnitConverterAdapter::InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                              QVector<ZDataValue>& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    // As in AppendDataRange, the dependent vector is converted in place, while the independent one
    // is handed on as it came.
    ConvertIn(dependent);
    return mUpstreamEditor->InsertDataRangeAtIndex(index, independent, dependent);
}

DataError::Enum ZUnitConverterAdapter::ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                         const ZDataValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    ZDataValue in = dependent;
    mConverter.ConvertDataValueIn(in);
    return mUpstreamEditor->ModifyDataAtIndex(index, independent, in);
}

DataError::Enum ZUnitConverterAdapter::ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                         const ZStringValue& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    return mUpstreamEditor->ModifyDataAtIndex(index, independent, ConvertTextIn(dependent));
}

DataError::Enum ZUnitConverterAdapter::ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    // This overload carries dependent values alone, so the whole input is converted, again in the
    // caller's vector.
    ConvertIn(dependent);
    return mUpstreamEditor->ModifyDataRangeAtIndex(index, dependent);
}

DataError::Enum ZUnitConverterAdapter::ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                              QVector<ZDataValue>& dependent)
{
    if (!mUpstreamEditor)
        return DataError::NoDataConnection;
    ConvertIn(dependent);
    return mUpstreamEditor->ModifyDataRangeAtIndex(index, independent, dependent);
}

// ---- kind, token, persistence ----

ZDataAdapter* ZUnitConverterAdapter::CopyAdapter()
{
    // The copy takes over the rank and the complete converter, factors included, so it needs no
    // new set-up. The upstream connections are not set here. The object is created with new and
    // not kept, so the receiver has to look after it.
    auto* copy = new ZUnitConverterAdapter();
    copy->SetRank(mRank);
    copy->mConverter = mConverter;
    return copy;
}

ZAdapterToken ZUnitConverterAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::UnitConverter);
    // Both units go into the token, in unit first, so that adapters with different unit pairs give
    // different tokens, as do the two directions of one pair.
    token.mParameter1 = int(mConverter.mInUnit);
    token.mParameter2 = int(mConverter.mOutUnit);
    return token;
}

void ZUnitConverterAdapter::Save(QDomElement& element)
{
    ZDataAdapter::Save(element);
    // The units are stored as the numbers of their enumerators, so renumbering the enumeration
    // would change the meaning of elements already saved.
    element.setAttribute(kConverterBaseUnit, QString::number(int(mConverter.mInUnit)));
    element.setAttribute(kConverterConverterUnit, QString::number(int(mConverter.mOutUnit)));
}

void ZUnitConverterAdapter::Open(QDomElement& element)
{
    ZDataAdapter::Open(element);
    // On a new adapter the in unit also fills the unset out unit, and the next call then puts the
    // saved out unit in its place. An absent or unreadable attribute is read as 0. The answers of
    // both calls are not used: if the units do not share a group, the adapter opens all the same
    // and passes values on unconverted.
    mConverter.SetInUnit(ZData::UnitType::Enum(element.attribute(kConverterBaseUnit).toInt()));
    mConverter.SetOutUnit(ZData::UnitType::Enum(element.attribute(kConverterConverterUnit).toInt()));
}
