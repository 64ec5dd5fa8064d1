#pragma once

#include <QByteArray>
#include <QString>

// Reads firmware images from the firmware folder into a byte buffer laid out
// by device address: Intel HEX, Motorola S-record and the Cypress ".cyacd"
// bootloader text form. The image's version comes from "versions.txt" beside
// the file or from a "Version-MMmm" header line at its start.
class TorvuFirmwareFile
{
public:
    enum Error {
        NoError = 0,
        CannotOpen = 1,
        BadLine = 2,
    };

    TorvuFirmwareFile() = default;

    // One text image into the caller's buffer (pre-sized to at least length
    // bytes): records inside [start, start + length) go to offset address -
    // start; at the end the buffer is cut to one past the highest byte
    // written. A blank line ends the read early, the buffer uncut.
    bool ReadHexOrSRecFile(const QString& path, QByteArray& image, unsigned int start, unsigned int length);

    // The version (major << 16 | minor) of the image: "versions.txt" first,
    // then the file's header. Sets *hasHeader when the file has one.
    int ExtractVersionFromFile(const QString& path, bool* hasHeader);
    // The version "versions.txt" beside the image gives it; 0 when none.
    int ExtractVersionFromVersionsFile(const QString& path);

    // One Intel HEX or S-record line: its data bytes, their address (the
    // extended address included) and the record type. Records that carry no
    // data come back with a count of 0.
    bool ProcessLine(const QByteArray& line, unsigned int* address, int* count, int* type, QByteArray& data);
    // One ".cyacd" data line.
    bool ProcessCypressLine(const QByteArray& line, int* arrayId, int* row, int* count, QByteArray& data);
    // The first 2n characters as n bytes of hexadecimal digit pairs.
    static bool ExtractHexData(const char* text, QByteArray& data, int n);

    int GetError() const { return mError; }
    int GetVersion() const { return mVersion; }
    unsigned int GetEntryAddress() const { return mEntryAddress; }

    static constexpr int kCypressRowSize = 288;

    int mError = 0;
    int mVersion = 0;
    unsigned int mStartAddress = 0;
    unsigned int mEntryAddress = 0;
    unsigned int mExtendedAddress = 0;
    unsigned char mBankMask = 0;
    QByteArray mImage;
};
