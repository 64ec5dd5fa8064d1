#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads firmware images from the firmware folder into a byte buffer laid out
// by device address: raw binary, Intel HEX, Motorola S-record, the Cypress
// ".cyacd" bootloader text form, and a large image split into four banked HEX
// files (".h03" to ".h06"). The image's version comes from "versions.txt"
// beside the file or from a "Version-MMmm" header line at its start.
// File names are looked up exactly first, then ignoring case.
class TorvuFirmwareFile
{
public:
    enum Error {
        NoError = 0,
        CannotOpen = 1,
        BadLine = 2,
        BanksDisagree = 3,
        ShortRead = 4,
    };

    // One line of "versions.txt": an image, its version and its optional
    // (upgrade-threshold) version, both major << 16 | minor.
    struct VersionsEntry
    {
        QString mFileName;
        int mVersion = 0;
        int mOptionalVersion = 0;
    };

    TorvuFirmwareFile() = default;

    // The image of a text file (HEX, S-record, ".cyacd") in a buffer of
    // length bytes filled with fill, device address start at offset 0. A file
    // that cannot be opened is looked for as banked files beside it.
    bool ReadFirmwareFromFile(const QString& path, unsigned int start, unsigned int length, int fill);
    // The whole file as the image, without its version header.
    bool ReadDataFromRawBinaryFile(const QString& path);

    // One text image into the caller's buffer (pre-sized to at least length
    // bytes): records inside [start, start + length) go to offset address -
    // start; at the end the buffer is cut to one past the highest byte
    // written. Lines of white space only are skipped.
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

    // Every line of a "versions.txt" that names an image with a version, in
    // file order (a later line for the same image is still listed).
    static QList<VersionsEntry> ReadVersionsFile(const QString& path);
    // The first entry for the image, compared without regard to case; null
    // when none.
    static const VersionsEntry* FindVersionsEntry(const QList<VersionsEntry>& entries, const QString& fileName);
    // The file of that name in the firmware folder.
    static QString GetFirmwareFilePath(const QString& name);
    // The path as it is when it exists, else the one entry of its folder
    // whose name equals the path's file name ignoring case; the path itself
    // when there is none or more than one.
    static QString ResolvePath(const QString& path);

    // The tests read the state through these; the product keeps it to itself.
    int GetError() const { return mError; }
    int GetVersion() const { return mVersion; }
    unsigned int GetStartAddress() const { return mStartAddress; }
    unsigned char GetBankMask() const { return mBankMask; }
    const QByteArray& GetImage() const { return mImage; }

    static constexpr int kCypressRowSize = 288;
    static constexpr int kBankSize = 0x4000;

    int mError = 0;
    int mVersion = 0;
    unsigned int mStartAddress = 0;
    unsigned int mEntryAddress = 0;
    unsigned int mExtendedAddress = 0;
    unsigned char mBankMask = 0;
    QByteArray mImage;

private:
    bool ProcessRecord(const char* line, int size, unsigned int* address, int* count, int* type, QByteArray& data);
};
