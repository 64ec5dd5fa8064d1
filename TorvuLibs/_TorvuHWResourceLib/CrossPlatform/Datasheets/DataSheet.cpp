/*
 * Reads and writes the binary image of a sensor's datasheet. Load takes the header, the
 * measurements with their nested descriptors and a checksum, then, from version 2.0 on, a block of
 * tagged records with its own checksum. Save writes the same layout and goes back to fill in
 * lengths and checksums once they are known. Sensor ID and version text precede the measurements
 * because they decide how reals and flag bytes are coded. Overflow is noted in the parser and
 * tested after groups of reads or writes, while DataSheet keeps the reason for a failure in
 * mError.
 */
#include "Datasheets/DataSheet.h"

#include "Codecs/CMemParser.h"
#include "Enumerations/ZSensorID.h"

#include <algorithm>
#include <cstring>

namespace {

// Both pointers are cast to char pointers so that the difference counts bytes.
qint64 Position(const CMemParser& parser)
{
    return reinterpret_cast<const char*>(parser.mCurrent) - reinterpret_cast<const char*>(parser.mBegin);
}

qint64 BufferLength(const CMemParser& parser)
{
    return reinterpret_cast<const char*>(parser.mEnd) - reinterpret_cast<const char*>(parser.mBegin);
}

// Moves the cursor to an offset from the start; false when it lies outside the buffer.
bool Seek(CMemParser& parser, qint64 offset)
{
    // An offset equal to the length is accepted: it is the position just after the last byte,
    // where a final record may end.
    if (offset < 0 || offset > BufferLength(parser))
        return false;
    parser.mCurrent = parser.mBegin + offset;
    return true;
}

bool RanOut(const CMemParser& parser)
{
    return parser.mOverflow != 0;
}

// Finds the coding of reals through the owning sheet. A descriptor without a measurement or sheet
// falls back to fixed point, which is also a new DataSheet's setting.
bool FixedPointOf(const DataSheetMeasurement* measurement)
{
    return !measurement || !measurement->mDataSheet || measurement->mDataSheet->mUseFixedPoint;
}

double ReadReal(CMemParser& parser, bool fixedPoint)
{
    return fixedPoint ? parser.ReadFixed() : parser.ReadFloat();
}

// Has to choose by the same flag as ReadReal, or a saved value would be read back in the other
// coding.
void WriteReal(CMemParser& parser, bool fixedPoint, double value)
{
    if (fixedPoint)
        parser.WriteFixed(value);
    else
        parser.WriteFloat(value);
}

// Parameters that follow the body of a type-4 descriptor, by sub-type.
int SubTypeParameterCount(int subType)
{
    // Load does not use the length byte for type 4, so this table decides where the descriptor
    // ends; a wrong count would shift the reads that follow. Sub-types not listed carry no
    // parameters.
    switch (subType) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 1;
    case 4: return 2;
    case 5: return 1;
    case 6: return 0;
    case 7: return 2;
    case 13: return 1;
    case 14: return 1;
    case 15: return 4;
    default: return 0;
    }
}

// Parameters the image carries after a descriptor's body; -1 for type 5, whose length byte counts them.
int ImageParameterCount(int type, int subType)
{
    // Repeats for Save the counts that TypeDescriptor::Load picks in its own switch, so the two
    // have to change together.
    switch (type) {
    case 3:
    case 7:
        return 4;
    case 4:
        return SubTypeParameterCount(subType);
    case 5:
        return -1;
    case 8:
        return subType == 8 ? 4 : 0;
    default:
        return 0;
    }
}

// GetVersion gives 0 for a text without digits, so a new sheet with a zeroed version uses the full
// form. "1.9" gives 0x10009 and takes the short form.
bool FullFlagForm(quint32 version)
{
    return version == 0 || version >= 0x20000;
}

} // namespace

// ---------------------------------------------------------------- TypeDescriptor

TypeDescriptor::TypeDescriptor()
    : mMeasurement(nullptr)
    , mInputMeasurement(nullptr)
    , mType(0)
    , mDataSize(0)
    , mSubType(0)
    , mCalFlags{false, false, false, false}
{
}

// Reads the type, the length, a body whose layout depends on the type, and then the reals.
// mMeasurement has to be set beforehand, since it leads to the coding of the reals. On false the
// fields may be partly filled.
bool TypeDescriptor::Load(CMemParser& parser)
{
    mInputs.clear();
    mParams.clear();
    const bool fixedPoint = FixedPointOf(mMeasurement);

    mType = static_cast<qint32>(parser.ReadUINT1());
    const unsigned int length = parser.ReadUINT1();
    int parameterCount = 0;
    switch (mType) {
    case 0:
        mDataSize = 4;
        break;
    case 1:
    case 2:
        mDataSize = static_cast<qint32>(parser.ReadUINT1());
        break;
    case 3:
        mInputs.append(static_cast<qint32>(parser.ReadUINT2()));
        parameterCount = 4;
        break;
    case 4:
        mInputs.append(static_cast<qint32>(parser.ReadUINT2()));
        mSubType = static_cast<qint32>(parser.ReadUINT1());
        parameterCount = SubTypeParameterCount(mSubType);
        break;
    case 5:
        mInputs.append(static_cast<qint32>(parser.ReadUINT2()));
        // The length counts the two-byte input ID and four bytes for each parameter: 14 gives (14
        // - 2) / 4 = 3. Below 6 there is no room for even one.
        parameterCount = length >= 6 ? static_cast<int>((length - 2) / 4) : 0;
        break;
    case 6:
        parser.ReadAsciiString(mText);
        break;
    case 7: {
        mInputs.append(static_cast<qint32>(parser.ReadUINT2()));
        const unsigned int flags = parser.ReadUINT1();
        // Bit i of the byte belongs to mCalFlags[i], so 5 sets entries 0 and 2.
        for (int i = 0; i < 4; ++i)
            mCalFlags[i] = (flags & (1u << i)) != 0;
        parameterCount = 4;
        break;
    }
    case 8: {
        const int count = static_cast<int>(parser.ReadUINT1());
        // At most 16 IDs are taken whatever the count byte says, and the loop stops early when the
        // buffer ends.
        for (int i = 0; i < qMin(count, 16) && !RanOut(parser); ++i)
            mInputs.append(static_cast<qint32>(parser.ReadUINT2()));
        mSubType = static_cast<qint32>(parser.ReadUINT1());
        parameterCount = mSubType == 8 ? 4 : 0;
        break;
    }
    default:
        break;
    }
    for (int i = 0; i < parameterCount && !RanOut(parser); ++i)
        mParams.append(ReadReal(parser, fixedPoint));
    return !RanOut(parser);
}

// Writes the type and a zero length byte, then the body, and fills in the length last. When it
// fails, the bytes already written stay in the buffer.
bool TypeDescriptor::Save(CMemParser& parser)
{
    const bool fixedPoint = FixedPointOf(mMeasurement);
    parser.WriteUINT1(static_cast<unsigned int>(mType));
    const qint64 lengthOffset = Position(parser);
    parser.WriteUINT1(0);
    // Types 3, 4, 5 and 7 store a single input; an empty list is written as ID 0.
    const unsigned int firstInput = mInputs.isEmpty() ? 0u : static_cast<unsigned int>(mInputs.first());
    switch (mType) {
    case 1:
    case 2:
        parser.WriteUINT1(static_cast<unsigned int>(mDataSize));
        break;
    case 3:
        parser.WriteUINT2(firstInput);
        break;
    case 4:
        parser.WriteUINT2(firstInput);
        parser.WriteUINT1(static_cast<unsigned int>(mSubType));
        break;
    case 5:
        parser.WriteUINT2(firstInput);
        break;
    case 6:
        parser.WriteAsciiString(mText);
        break;
    case 7: {
        parser.WriteUINT2(firstInput);
        unsigned int flags = 0;
        for (int i = 0; i < 4; ++i)
            if (mCalFlags[i])
                flags |= 1u << i;
        parser.WriteUINT1(flags);
        break;
    }
    case 8: {
        // The count byte cannot describe more inputs than it holds.
        if (mInputs.size() > 255)
            return false;
        parser.WriteUINT1(static_cast<unsigned int>(mInputs.size()));
        // Load stops at 16 too. With 20 inputs the count byte says 20, 16 IDs follow, and the
        // sub-type is still found right behind them.
        for (int i = 0; i < qMin(mInputs.size(), 16); ++i)
            parser.WriteUINT2(static_cast<unsigned int>(mInputs.at(i)));
        parser.WriteUINT1(static_cast<unsigned int>(mSubType));
        break;
    }
    default:
        break;
    }
    // The reader takes the count of the type, so exactly that many go out: missing ones as 0, extra ones
    // (which the image has no room for) left out.
    const int count = ImageParameterCount(mType, mSubType);
    // A negative count stands for type 5, which writes its whole list.
    const int written = count < 0 ? mParams.size() : count;
    for (int i = 0; i < written; ++i)
        WriteReal(parser, fixedPoint, i < mParams.size() ? mParams.at(i) : 0.0);
    // Tested before the length is filled in, because that store goes straight into the buffer and
    // not through the parser.
    if (RanOut(parser))
        return false;
    // Counts the bytes behind the length byte. For type 5, 63 parameters give 2 + 252 = 254 and
    // fit, while 64 give 258 and are refused.
    const qint64 length = Position(parser) - lengthOffset - 1;
    // A descriptor longer than its length byte can say is refused rather than wrapped.
    if (length > 255)
        return false;
    reinterpret_cast<unsigned char*>(parser.mBegin)[lengthOffset] = static_cast<unsigned char>(length);
    return true;
}

// ---------------------------------------------------------------- DataSheetMeasurement

DataSheetMeasurement::DataSheetMeasurement(DataSheet* dataSheet)
{
    DataSheetMeasurementConstruct(dataSheet);
}

DataSheetMeasurement::DataSheetMeasurement()
{
    DataSheetMeasurementConstruct(nullptr);
}

// Does the work of both constructors. The descriptor receives a pointer back to this object,
// through which it reaches the sheet, so the measurement must keep its address while the
// descriptor is in use.
void DataSheetMeasurement::DataSheetMeasurementConstruct(DataSheet* dataSheet)
{
    mDataSheet = dataSheet;
    mType.mMeasurement = this;
    mID = 0;
    mVisibleSds = false;
    mInternal = false;
    mRovantDefault = false;
    mRovantDisplay = false;
    mZeroOnRead = false;
    mOffsetZero = false;
    mAccuracy = 0.0;
    mPrecision = 0;
    mDisplay = 0;
    mMinimum = 0.0;
    mMaximum = 0.0;
    mTypicalMin = 0.0;
    mTypicalMax = 0.0;
}

// Reads one measurement at the cursor. The sheet's version text and mUseFixedPoint must already be
// set, because they decide how the flag byte and the reals are read. Without a sheet it fails
// before reading a byte.
bool DataSheetMeasurement::Load(CMemParser& parser)
{
    if (!mDataSheet)
        return false;
    const bool fixedPoint = mDataSheet->mUseFixedPoint;
    mID = static_cast<quint16>(parser.ReadUINT2());
    parser.ReadAsciiString(mName);
    parser.ReadAsciiString(mUnits);
    if (!mType.Load(parser))
        return false;
    const unsigned int flags = parser.ReadUINT1();
    // In the full form each setting has its own bit: 0x45 sets mVisibleSds, mRovantDefault and
    // mZeroOnRead.
    if (FullFlagForm(mDataSheet->GetVersion())) {
        mVisibleSds = (flags & 0x01) != 0;
        mInternal = (flags & 0x02) != 0;
        mRovantDefault = (flags & 0x04) != 0;
        mRovantDisplay = (flags & 0x08) != 0;
        mZeroOnRead = (flags & 0x40) != 0;
        mOffsetZero = (flags & 0x80) != 0;
    } else {
        // The short form carries one yes-or-no value, which serves for both settings. mZeroOnRead
        // and mOffsetZero keep what they had, false in a new measurement.
        mVisibleSds = flags != 0;
        mRovantDefault = flags != 0;
        mInternal = false;
        mRovantDisplay = true;
    }
    mAccuracy = ReadReal(parser, fixedPoint);
    mPrecision = static_cast<quint8>(parser.ReadUINT1());
    mDisplay = static_cast<quint8>(parser.ReadUINT1());
    mMinimum = ReadReal(parser, fixedPoint);
    mMaximum = ReadReal(parser, fixedPoint);
    mTypicalMin = ReadReal(parser, fixedPoint);
    mTypicalMax = ReadReal(parser, fixedPoint);
    return !RanOut(parser);
}

// Fields go out in exactly the order Load reads them, since nothing in the image names them.
bool DataSheetMeasurement::Save(CMemParser& parser)
{
    if (!mDataSheet)
        return false;
    const bool fixedPoint = mDataSheet->mUseFixedPoint;
    parser.WriteUINT2(mID);
    parser.WriteAsciiString(mName);
    parser.WriteAsciiString(mUnits);
    if (!mType.Save(parser))
        return false;
    unsigned int flags = 0;
    // Bits 0x10 and 0x20 have no field here, so they are written as 0 even if the loaded image had
    // them set.
    if (FullFlagForm(mDataSheet->GetVersion())) {
        if (mVisibleSds) flags |= 0x01;
        if (mInternal) flags |= 0x02;
        if (mRovantDefault) flags |= 0x04;
        if (mRovantDisplay) flags |= 0x08;
        if (mZeroOnRead) flags |= 0x40;
        if (mOffsetZero) flags |= 0x80;
    } else {
        // mRovantDefault is not written by itself; after a reload it equals mVisibleSds.
        flags = mVisibleSds ? 1u : 0u;
    }
    parser.WriteUINT1(flags);
    WriteReal(parser, fixedPoint, mAccuracy);
    parser.WriteUINT1(mPrecision);
    parser.WriteUINT1(mDisplay);
    WriteReal(parser, fixedPoint, mMinimum);
    WriteReal(parser, fixedPoint, mMaximum);
    WriteReal(parser, fixedPoint, mTypicalMin);
    WriteReal(parser, fixedPoint, mTypicalMax);
    return !RanOut(parser);
}

// ---------------------------------------------------------------- DataSheet

DataSheet::DataSheet()
    : mSensorID(0)
    , mMaxSize(0)
    , mSize(0)
    , mExtSize(0)
    , mClass(0)
    , mVersionText{0, 0, 0, 0}
    , mLanguageID(0)
    , mMinRate(0)
    , mMaxRate(0)
    , mDefaultRate(0)
    , mLatency(0)
    , mWarmup(0)
    , mChecksum(0)
    , mError(0)
    , mUseFixedPoint(true)
{
}

// The sheet owns its measurements, and CleanUp deletes them.
DataSheet::~DataSheet()
{
    CleanUp();
}

// Offered with DataSheet's interface; nothing here asks for it yet.
bool DataSheet::Init()
{
    mSensorID = mMaxSize = mSize = mExtSize = mClass = 0;
    std::memset(mVersionText, 0, sizeof(mVersionText));
    mLanguageID = 0;
    mMinRate = mMaxRate = mDefaultRate = mLatency = mWarmup = 0;
    mError = 0;
    mUseFixedPoint = true;
    return true;
}

// Deletes the measurements and empties the texts, the icon and the command list; the numeric
// fields and mError stay. Pointers got earlier from the lookup methods are dangling afterwards.
bool DataSheet::CleanUp()
{
    mModel.clear();
    mIcon.clear();
    mName.clear();
    mLocalName.clear();
    qDeleteAll(mMeasurements);
    mMeasurements.clear();
    mSupportedCommands.clear();
    return true;
}

// The coding depends on the sensor ID alone, so Load and Save each work it out again before the
// first real is read or written.
bool DataSheet::UsesFixedPoint(int sensorID)
{
    return !ZData::SensorID::UsesFloatParams(sensorID);
}

// Being stable, the sort keeps measurements with equal IDs in their earlier order, so
// FindMeasurement goes on returning the same one of them.
void DataSheet::SortMeasurements()
{
    std::stable_sort(mMeasurements.begin(), mMeasurements.end(),
                     [](const DataSheetMeasurement* a, const DataSheetMeasurement* b) { return a->mID < b->mID; });
}

bool DataSheet::Load(const QByteArray& image)
{
    // The parser takes a writable pointer, but loading just reads through it, so the caller's
    // array keeps its contents.
    CMemParser parser(const_cast<char*>(image.constData()), image.size());
    return Load(&parser);
}

// Replaces the sheet's contents with the image. Offsets and the size check count from the parser's
// start, so the image has to begin there. On failure mError tells the reason, and what was read so
// far stays in the sheet until the next CleanUp.
bool DataSheet::Load(CMemParser* parser)
{
    mError = kErrorNone;
    CleanUp();

    mSensorID = static_cast<quint16>(parser->ReadUINT2());
    mMaxSize = static_cast<quint16>(parser->ReadUINT2());
    mSize = static_cast<quint16>(parser->ReadUINT2());
    mExtSize = static_cast<quint16>(parser->ReadUINT2());
    mClass = static_cast<quint16>(parser->ReadUINT2());
    mUseFixedPoint = UsesFixedPoint(mSensorID);

    std::memset(mVersionText, 0, sizeof(mVersionText));
    parser->ReadBuffer(mVersionText, 4);
    char model[10] = {};
    parser->ReadBuffer(model, 10);
    // A model name may fill all ten bytes without a terminating zero, so its length is searched
    // within the array.
    mModel = QString::fromUtf8(model, static_cast<int>(qstrnlen(model, sizeof(model)))).trimmed();

    const unsigned int count = parser->ReadUINT2();
    QByteArray icon(32, '\0');
    parser->ReadBuffer(icon.data(), 32);
    // If the header was cut short, mIcon stays empty instead of holding a partial icon.
    if (!RanOut(*parser))
        mIcon = icon;
    parser->ReadAsciiString(mName);
    mMinRate = parser->ReadUINT4();
    mMaxRate = parser->ReadUINT4();
    mDefaultRate = parser->ReadUINT4();
    mLatency = parser->ReadUINT4();
    mWarmup = parser->ReadUINT4();

    // The stated size and the count are checked before any measurement is allocated.
    if (mSize > kMaxImageSize || mSize > mMaxSize) {
        mError = kErrorTooLarge;
        return false;
    }
    if (count > kMaxMeasurements) {
        mError = kErrorTooManyMeasurements;
        return false;
    }
    // A header that was cut short skips the measurements and both checksums, and is reported as
    // truncated at the end.
    if (!RanOut(*parser)) {
        for (unsigned int i = 0; i < count; ++i) {
            auto* measurement = new DataSheetMeasurement(this);
            // Added to the list before loading, so that CleanUp will delete it even if the load
            // fails.
            mMeasurements.append(measurement);
            if (!measurement->Load(*parser)) {
                mError = kErrorTruncated;
                return false;
            }
        }
    }
    SortMeasurements();

    if (!RanOut(*parser)) {
        // Taken before the checksum is read, because the sum covers the bytes in front of it and
        // not itself.
        const qint64 checksumOffset = Position(*parser);
        mChecksum = parser->ReadUINT4();
        if (RanOut(*parser)) {
            mError = kErrorMissingChecksum;
            return false;
        }
        if (mChecksum != ComputeChecksum(parser->mBegin, checksumOffset)) {
            mError = kErrorBadChecksum;
            return false;
        }
        // mSize includes the four checksum bytes but not the extension block, so it is compared
        // before that block is read.
        if (mSize != Position(*parser)) {
            mError = kErrorSizeMismatch;
            return false;
        }
    }

    // Four bytes of the extension size are its checksum, so 5 is the least that leaves room for
    // record data. The result is not looked at here because LoadExt leaves its errors in mError.
    if (GetVersion() >= 0x20000 && mExtSize >= 5)
        LoadExt(parser);
    // Comes after all measurements are in the list, since an input may have a higher ID than the
    // measurement that uses it.
    ResolveMacroInputs();

    if (mError != kErrorNone)
        return false;
    if (RanOut(*parser)) {
        mError = kErrorTruncated;
        return false;
    }
    return true;
}

// Reads the records that follow the main checksum. Each has a type byte, a two-byte length and
// that many bytes of data. The measurements must be loaded first, because records of types 2 and 3
// add texts to them by ID.
bool DataSheet::LoadExt(CMemParser* parser)
{
    if (RanOut(*parser))
        return false;
    const qint64 recordsStart = Position(*parser);
    // With mExtSize 104, the records take 100 bytes and the checksum the last four.
    const qint64 recordsEnd = recordsStart + mExtSize - 4;

    while (Position(*parser) < recordsEnd) {
        const unsigned int type = parser->ReadUINT1();
        const unsigned int length = parser->ReadUINT2();
        const qint64 recordEnd = Position(*parser) + length;
        if (RanOut(*parser)) {
            mError = kErrorTruncated;
            return false;
        }
        switch (type) {
        case 1:
            // One command takes 18 bytes: code, size and 16 bytes that are skipped. A length of 36
            // therefore allows two.
            while (Position(*parser) < recordEnd && mSupportedCommands.size() < static_cast<int>(length / 18)) {
                SupportedCommand command;
                command.mCommand = static_cast<quint8>(parser->ReadUINT1());
                command.mCommandSize = static_cast<quint8>(parser->ReadUINT1());
                char unused[16];
                parser->ReadBuffer(unused, 16);
                // Leaves before the append, so a command cut off by the buffer's end is not kept.
                if (RanOut(*parser))
                    break;
                mSupportedCommands.append(command);
            }
            break;
        case 2:
            mLanguageID = static_cast<quint16>(parser->ReadUINT2());
            parser->ReadUnicodeString(mLocalName);
            // The language and the sheet's local name come once; the rest of the record is a run
            // of entries, each opened by a measurement ID.
            while (Position(*parser) < recordEnd && !RanOut(*parser)) {
                DataSheetMeasurement* measurement = FindMeasurement(static_cast<int>(parser->ReadUINT2()));
                if (measurement && !RanOut(*parser)) {
                    parser->ReadUnicodeString(measurement->mLocalName);
                    parser->ReadUnicodeString(measurement->mLocalUnits);
                    parser->ReadUnicodeString(measurement->mLocalShortName);
                }
            }
            break;
        case 3:
            while (Position(*parser) < recordEnd && !RanOut(*parser)) {
                DataSheetMeasurement* measurement = FindMeasurement(static_cast<int>(parser->ReadUINT2()));
                if (measurement && !RanOut(*parser))
                    parser->ReadAsciiString(measurement->mShortName);
            }
            break;
        default:
            // Types not handled here are stepped over by their length, so the records behind them
            // can still be read.
            if (!Seek(*parser, recordEnd)) {
                // The record claims more bytes than the image holds.
                mError = kErrorTruncated;
                return false;
            }
            break;
        }
        // The data has to end exactly where the length said. A mismatch is noted while later
        // records are still read, and the test after the loop turns it into a failure.
        if (Position(*parser) != recordEnd || RanOut(*parser))
            mError = kErrorTruncated;
        if (RanOut(*parser))
            return false;
    }
    // A record that ran past the block's end leaves the records misaligned.
    if (Position(*parser) != recordsEnd)
        mError = kErrorTruncated;
    if (mError != kErrorNone)
        return false;

    // Replaces the main checksum in mChecksum, which has already been compared by now.
    mChecksum = parser->ReadUINT4();
    if (RanOut(*parser)) {
        mError = kErrorMissingChecksum;
        return false;
    }
    // Covers the records alone, not the main image in front of them.
    if (mChecksum != ComputeChecksum(parser->mBegin + recordsStart, recordsEnd - recordsStart))
        mError = kErrorBadChecksum;
    return mError == kErrorNone;
}

// Writes the image from the parser's start. Sizes and checksums are known only after the data they
// describe, so they are first written provisionally and then overwritten in place. The call also
// updates mSize, mExtSize and mUseFixedPoint, and sorts the measurement list.
bool DataSheet::Save(CMemParser* parser, qint64* written)
{
    mError = kErrorNone;
    mUseFixedPoint = UsesFixedPoint(mSensorID);

    parser->WriteUINT2(mSensorID);
    parser->WriteUINT2(mMaxSize);
    parser->WriteUINT2(mSize);
    parser->WriteUINT2(mExtSize);
    parser->WriteUINT2(mClass);
    parser->WriteBuffer(mVersionText, 4);
    // Cut or padded to exactly ten bytes, because the fields behind it are found by position.
    QByteArray model = mModel.toLatin1().left(10);
    model.append(QByteArray(10 - model.size(), '\0'));
    parser->WriteBuffer(model.constData(), 10);

    parser->WriteUINT2(static_cast<unsigned int>(mMeasurements.size()));
    QByteArray icon = mIcon.left(32);
    icon.append(QByteArray(32 - icon.size(), '\0'));
    parser->WriteBuffer(icon.constData(), 32);
    parser->WriteAsciiString(mName);
    parser->WriteUINT4(mMinRate);
    parser->WriteUINT4(mMaxRate);
    parser->WriteUINT4(mDefaultRate);
    parser->WriteUINT4(mLatency);
    parser->WriteUINT4(mWarmup);

    if (mMeasurements.size() > kMaxMeasurements) {
        mError = kErrorTooManyMeasurements;
        return false;
    }
    // The list itself is reordered, so an index used with GetMeasurement before saving may name
    // another measurement afterwards.
    SortMeasurements();
    for (DataSheetMeasurement* measurement : qAsConst(mMeasurements)) {
        if (!measurement->Save(*parser)) {
            mError = kErrorTruncated;
            return false;
        }
    }
    if (!RanOut(*parser)) {
        // The 4 added here is for the checksum still to come. The value goes to offset 4, behind
        // the two-byte sensor ID and maximum size.
        mSize = static_cast<quint16>(Position(*parser) + 4);
        parser->WriteUINT2(mSize, 4);
    }
    const qint64 checksumOffset = Position(*parser);
    // Holds the checksum's place so that the extension block starts at its final position.
    parser->WriteUINT4(0);
    if (!RanOut(*parser) && GetVersion() >= 0x20000)
        SaveExt(parser);
    // Has to follow SaveExt, which changes the extension size at offset 6, inside the range this
    // sum covers.
    if (!RanOut(*parser))
        parser->WriteUINT4(ComputeChecksum(parser->mBegin, checksumOffset), static_cast<unsigned int>(checksumOffset));
    // Set on overflow as well, but not when a measurement failed and Save returned earlier.
    if (written)
        *written = Position(*parser);
    if (RanOut(*parser)) {
        mError = kErrorTruncated;
        return false;
    }
    return true;
}

// Writes the records behind the main checksum's place, then their own checksum. It returns true
// even on overflow, which Save detects with its own test.
bool DataSheet::SaveExt(CMemParser* parser)
{
    const qint64 blockStart = Position(*parser);
    // Returns the position of the length field, which endRecord needs to fill in the real value.
    auto beginRecord = [parser](unsigned int type) {
        parser->WriteUINT1(type);
        const qint64 lengthOffset = Position(*parser);
        parser->WriteUINT2(0);
        return lengthOffset;
    };
    // The length leaves out the type byte and the length field. With the field at 101 and the end
    // at 139, it is 139 - 101 - 2 = 36.
    auto endRecord = [parser](qint64 lengthOffset) {
        if (!RanOut(*parser))
            parser->WriteUINT2(static_cast<unsigned int>(Position(*parser) - lengthOffset - 2),
                               static_cast<unsigned int>(lengthOffset));
    };

    // Written even without measurements. The record is then 3 bytes and mExtSize 7, enough for
    // Load to read the block.
    qint64 lengthOffset = beginRecord(3);
    for (const DataSheetMeasurement* measurement : qAsConst(mMeasurements)) {
        parser->WriteUINT2(measurement->mID);
        parser->WriteAsciiString(measurement->mShortName);
    }
    endRecord(lengthOffset);

    // A language ID of 0 means there are no local texts, so the record is left out.
    if (mLanguageID != 0) {
        lengthOffset = beginRecord(2);
        parser->WriteUINT2(mLanguageID);
        parser->WriteUnicodeString(mLocalName);
        for (const DataSheetMeasurement* measurement : qAsConst(mMeasurements)) {
            parser->WriteUINT2(measurement->mID);
            parser->WriteUnicodeString(measurement->mLocalName);
            parser->WriteUnicodeString(measurement->mLocalUnits);
            parser->WriteUnicodeString(measurement->mLocalShortName);
        }
        endRecord(lengthOffset);
    }

    if (!mSupportedCommands.isEmpty()) {
        lengthOffset = beginRecord(1);
        const char zeros[16] = {};
        for (const SupportedCommand& command : qAsConst(mSupportedCommands)) {
            parser->WriteUINT1(command.mCommand);
            parser->WriteUINT1(command.mCommandSize);
            parser->WriteBuffer(zeros, 16);
        }
        endRecord(lengthOffset);
    }

    // Measured before the checksum is written; LoadExt gets the same number back as mExtSize - 4.
    const qint64 recordsLength = Position(*parser) - blockStart;
    if (!RanOut(*parser)) {
        mExtSize = static_cast<quint16>(recordsLength + 4);
        parser->WriteUINT2(mExtSize, 6);
    }
    parser->WriteUINT4(ComputeChecksum(parser->mBegin + blockStart, recordsLength));
    return true;
}

// Works in a zeroed buffer of the largest image size and then cuts it to the bytes used. On
// failure the array holds the part written so far.
bool DataSheet::Save(QByteArray& image)
{
    image.resize(kMaxImageSize);
    image.fill('\0');
    qint64 written = 0;
    bool ok;
    {
        // The parser works on the array's own memory, so its scope ends before the array is
        // resized.
        CMemParser parser(image);
        ok = Save(&parser, nullptr);
        written = Position(parser);
    }
    image.resize(static_cast<int>(written));
    return ok;
}

// Adds up the bytes modulo 2^32 and inverts the bits: 1, 2, 3 add up to 6 and give 0xFFFFFFF9. An
// empty range gives 0xFFFFFFFF.
quint32 DataSheet::ComputeChecksum(const void* bytes, qint64 length)
{
    quint32 sum = 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (qint64 i = 0; i < length; ++i)
        sum += p[i];
    return ~sum;
}

// Takes exactly four characters, with no terminating zero needed. The minor part is a whole number
// and not a fraction: "2.1" gives 0x20001 and "2.10" gives 0x2000A. Other characters, further
// points included, are passed over.
quint32 DataSheet::GetVersion(const char* versionBytes)
{
    quint32 major = 0;
    quint32 minor = 0;
    bool afterPoint = false;
    for (int i = 0; i < 4; ++i) {
        const char c = versionBytes[i];
        if (c >= '0' && c <= '9') {
            if (afterPoint)
                minor = minor * 10 + static_cast<quint32>(c - '0');
            else
                major = major * 10 + static_cast<quint32>(c - '0');
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
        }
    }
    return major * 65536 + minor;
}

quint32 DataSheet::GetVersion() const
{
    return GetVersion(mVersionText);
}

// Turns stored input IDs into pointers. It has to run again whenever measurements are added,
// removed or renumbered, since the pointers are not kept up to date.
bool DataSheet::ResolveMacroInputs()
{
    for (DataSheetMeasurement* measurement : qAsConst(mMeasurements)) {
        TypeDescriptor& type = measurement->mType;
        type.mInputMeasurement = nullptr;
        // Type 8 can have many inputs, so its pointer stays null and its IDs are read from
        // mInputs.
        if ((type.mType == 3 || type.mType == 4 || type.mType == 5 || type.mType == 7) && !type.mInputs.isEmpty())
            type.mInputMeasurement = FindMeasurement(type.mInputs.first());
    }
    return true;
}

// Returns the first match, or null. The IDs are 16-bit, so a negative number or one above 65535
// finds nothing.
DataSheetMeasurement* DataSheet::FindMeasurement(int measurementID) const
{
    for (DataSheetMeasurement* measurement : mMeasurements)
        if (measurement->mID == measurementID)
            return measurement;
    return nullptr;
}

// Offered with DataSheet's interface; only the tests ask for it.
DataSheetMeasurement* DataSheet::GetMeasurement(int index) const
{
    if (index < 0 || index >= mMeasurements.size())
        return nullptr;
    return mMeasurements.at(index);
}

// Judges the one measurement by its type and sub-type and does not look at its inputs. An unknown
// ID counts as not linear.
bool DataSheet::IsLinearMeasurement(int measurementID) const
{
    const DataSheetMeasurement* measurement = FindMeasurement(measurementID);
    if (!measurement)
        return false;
    const TypeDescriptor& type = measurement->mType;
    // This sensor is tested first because type 3, linear for other sensors, is not linear here.
    if (mSensorID == ZData::SensorID::CountingSensor && (type.mSubType == 4 || type.mType == 3))
        return false;
    if (type.mType == 3 || type.mType == 7)
        return true;
    return type.mType == 4 && type.mSubType == 7;
}

// Offered with DataSheet's interface; only the tests ask for it.
DataSheetMeasurement* DataSheet::FindLinearRootMeasurement(int measurementID) const
{
    DataSheetMeasurement* current = FindMeasurement(measurementID);
    if (!current)
        return nullptr;
    // Decided once, for the starting measurement; those met on the way are not tested. If it is
    // not linear, it is returned itself.
    const bool linear = IsLinearMeasurement(measurementID);
    int steps = 0;
    // Follows first inputs down to a measurement that has none: 3 with input 2, and 2 with input
    // 1, ends at 1. The step limit ends the walk when inputs form a circle.
    while (linear && steps < 100) {
        if (current->mType.mInputs.isEmpty())
            return steps == 99 ? nullptr : current;
        current = FindMeasurement(current->mType.mInputs.first());
        if (!current)
            return nullptr;
        ++steps;
    }
    return current;
}

// Offered with DataSheet's interface; only the tests ask for it.
TypeDescriptor* DataSheet::FindSimpleCal() const
{
    // The result points into the sheet's own measurement, so writing through it changes the sheet,
    // and CleanUp makes it invalid.
    for (DataSheetMeasurement* measurement : mMeasurements)
        if (measurement->mType.mType == 3)
            return &measurement->mType;
    return nullptr;
}

// Offered with DataSheet's interface; only the tests ask for it.
int DataSheet::GetCalibrations(TypeDescriptor** calibrations, int capacity) const
{
    int stored = 0;
    for (DataSheetMeasurement* measurement : mMeasurements) {
        if (measurement->mType.mType != 3)
            continue;
        // With a null array nothing can be stored, so the result is 0 and not the number
        // available.
        if (!calibrations || stored >= capacity)
            break;
        calibrations[stored++] = &measurement->mType;
    }
    return stored;
}

// Offered with DataSheet's interface; only the tests ask for it.
void DataSheet::CopyCalibrationValues(const DataSheet& other)
{
    // Measurements are paired by list position, not by ID, so both sheets should hold the same
    // ones in the same order.
    const int count = qMin(mMeasurements.size(), other.mMeasurements.size());
    for (int i = 0; i < count; ++i) {
        TypeDescriptor& mine = mMeasurements.at(i)->mType;
        const TypeDescriptor& theirs = other.mMeasurements.at(i)->mType;
        if (mine.mType != 3 || theirs.mType != 3)
            continue;
        for (int p = 0; p < 4 && p < theirs.mParams.size(); ++p) {
            // Fills a shorter list with zeros so that index p exists before it is assigned.
            while (mine.mParams.size() <= p)
                mine.mParams.append(0.0);
            mine.mParams[p] = theirs.mParams.at(p);
        }
    }
}

// Offered with DataSheet's interface; only the tests ask for it.
bool DataSheet::IsExtCommandSupported(quint8 command, quint8* commandSize) const
{
    for (const SupportedCommand& supported : mSupportedCommands) {
        if (supported.mCommand == command) {
            // The size is optional for the caller, and it is left untouched when the command is
            // not found.
            if (commandSize)
                *commandSize = supported.mCommandSize;
            return true;
        }
    }
    return false;
}

// Offered with DataSheet's interface; only the tests ask for it.
bool DataSheet::RemoveLocalStrings()
{
    // With the ID at 0, the next SaveExt leaves out the local text record.
    mLanguageID = 0;
    mLocalName.clear();
    for (DataSheetMeasurement* measurement : qAsConst(mMeasurements)) {
        measurement->mLocalName.clear();
        measurement->mLocalUnits.clear();
        measurement->mLocalShortName.clear();
    }
    return true;
}
