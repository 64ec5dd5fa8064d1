#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace OstranaTest {

// Writes a sensor's binary datasheet image byte by byte from plain fields,
// independently of the datasheet model, so tests can feed exact images (and
// deliberately damaged ones) to the parsers.
class DataSheetImageBuilder
{
public:
    struct Measurement
    {
        quint16 id = 0;
        QByteArray name;          // raw 8-bit text, written with a 0 byte
        QByteArray units;
        QByteArray descriptor;    // complete: type byte, length byte, body, parameters
        quint8 flags = 0;
        double accuracy = 0.0;
        quint8 precision = 0;
        quint8 display = 0;
        double minimum = 0.0;
        double maximum = 0.0;
        double typicalMin = 0.0;
        double typicalMax = 0.0;
    };

    struct ExtRecord
    {
        quint8 type = 0;
        QByteArray payload;
    };

    quint16 sensorID = 1;
    quint16 maxSize = 8192;
    quint16 sensorClass = 0;
    QByteArray version = QByteArray("2.0\0", 4);   // exactly four bytes are written
    QByteArray model = "MODEL";                    // cut or padded to 10 bytes
    QByteArray icon;                               // padded to 32 bytes
    QByteArray name = "Sensor";
    quint32 minRate = 0;
    quint32 maxRate = 0;
    quint32 defaultRate = 0;
    quint32 latency = 0;
    quint32 warmup = 0;
    QList<Measurement> measurements;
    QList<ExtRecord> extRecords;
    bool writeExtension = true;                    // the block is written only for version 2.0 and later

    // Overrides of computed header words, to build inconsistent images.
    int sizeOverride = -1;
    int extSizeOverride = -1;
    int countOverride = -1;

    QByteArray Build() const;

    // Offset of the main checksum in the image Build() gives.
    int MainChecksumOffset() const;

    bool FixedPoint() const;
    QByteArray Real(double value) const;

    // Descriptor bytes: type, length of what follows, body and parameters.
    QByteArray Descriptor(quint8 type, const QByteArray& body, const QList<double>& params = {}) const;
    static QByteArray U16(quint16 value);
    static QByteArray U32(quint32 value);

    // Extension record payloads as the writer lays them out.
    static ExtRecord ShortNames(const QList<QPair<quint16, QByteArray>>& names);
    static ExtRecord LocalTexts(quint16 languageID, const QString& sensorName,
                                const QList<QPair<quint16, QStringList>>& texts);
    static ExtRecord Commands(const QList<QPair<quint8, quint8>>& commands);

    static quint32 Checksum(const QByteArray& bytes);
};

} // namespace OstranaTest
