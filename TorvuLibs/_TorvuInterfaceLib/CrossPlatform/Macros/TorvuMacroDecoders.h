#pragma once

#include "Macros/TorvuMacroComputation.h"
#include "Macros/TorvuMeasurementMacro.h"

#include <QtEndian>

#include <cstring>

// Raw decoders: each reads its little-endian field at the current position of
// the record, advances the position by its width and stamps the record's
// time. Decoder supplies kWidth and Decode(field).
template <class Decoder>
class TorvuMacroRawDecoder : public TorvuMeasurementMacro
{
public:
    using TorvuMeasurementMacro::TorvuMeasurementMacro;

    void CalcProc() override
    {
        TorvuMacroComputation& state = TorvuMacroComputation::Current();
        // Outside a raw-data computation there is no record to read.
        if (!state.mPosition) {
            mNewValue = false;
            return;
        }
        mPoint.y = Decoder::Decode(state.mPosition);
        state.mPosition += Decoder::kWidth;
        mPoint.x = state.mTime;
        mNewValue = true;
    }

    bool CanCalcBlock() const override { return true; }
    int BlockFieldWidth() const override { return Decoder::kWidth; }
    void CalcBlockProc(const Block& block) override
    {
        ZPointEx<double>* out = mBlockPoints.data();
        const unsigned char* field = block.records + block.fieldOffset;
        for (int i = 0; i < block.count; ++i, field += block.recordSize)
            out[i] = ZPointEx<double>(block.times[i], Decoder::Decode(field));
    }
};

namespace TorvuRawField {
// 2^31 / 20: analog fields are scaled so that the signed 32-bit range spans ±20.
constexpr double kAnalogDivisor = 107374182.4;

inline double Float4(const unsigned char* field)
{
    const quint32 bits = qFromLittleEndian<quint32>(field);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double Float8(const unsigned char* field)
{
    const quint64 bits = qFromLittleEndian<quint64>(field);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
} // namespace TorvuRawField

#define TORVU_RAW_DECODER(Name, width, expression)                                                              \
    class Name : public TorvuMacroRawDecoder<Name>                                                              \
    {                                                                                                           \
    public:                                                                                                     \
        using TorvuMacroRawDecoder<Name>::TorvuMacroRawDecoder;                                                 \
        static constexpr int kWidth = width;                                                                    \
        static double Decode(const unsigned char* field)                                                        \
        {                                                                                                       \
            (void)field;                                                                                        \
            return expression;                                                                                  \
        }                                                                                                       \
    };

// 16.16 fixed point.
TORVU_RAW_DECODER(TorvuMacroDirect4, 4, qFromLittleEndian<qint32>(field) / 65536.0)
TORVU_RAW_DECODER(TorvuMacroRawAnalog1, 1, (field[0] * 2097152.0) / TorvuRawField::kAnalogDivisor)
TORVU_RAW_DECODER(TorvuMacroRawAnalog2, 2,
                  (qFromLittleEndian<quint16>(field) * 32768.0) / TorvuRawField::kAnalogDivisor)
TORVU_RAW_DECODER(TorvuMacroRawAnalog4, 4, qFromLittleEndian<qint32>(field) / TorvuRawField::kAnalogDivisor)
// Reads no byte and reports 0.
TORVU_RAW_DECODER(TorvuMacroRawDigital0, 0, 0.0)
TORVU_RAW_DECODER(TorvuMacroRawDigital1, 1, double(field[0]))
TORVU_RAW_DECODER(TorvuMacroRawDigital2, 2, double(qFromLittleEndian<quint16>(field)))
TORVU_RAW_DECODER(TorvuMacroRaw2sComp2, 2, double(qFromLittleEndian<qint16>(field)))
TORVU_RAW_DECODER(TorvuMacroRawDigital4, 4, double(qFromLittleEndian<qint32>(field)))
TORVU_RAW_DECODER(TorvuMacroRawFloat4, 4, TorvuRawField::Float4(field))
TORVU_RAW_DECODER(TorvuMacroRawFloat8, 8, TorvuRawField::Float8(field))

#undef TORVU_RAW_DECODER

// Reports no value. Holding a raw size (a field of a width no decoder reads),
// it steps over those bytes so that the decoders after it read their own.
class TorvuMacroNone : public TorvuMeasurementMacro
{
public:
    using TorvuMeasurementMacro::TorvuMeasurementMacro;
    void CalcProc() override;
    Kind GetKind() const override { return Kind::None; }
};
