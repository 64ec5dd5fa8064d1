#pragma once

// One row of the firmware-type table: a firmware type id, the image file in
// the firmware folder, the string-table key of the part's display name, and
// the file and optional versions (major << 16 | minor) that "versions.txt"
// gives the image.
struct TorvuFirmwareTypeRow
{
    int mType;
    const char* mFileName;
    const char* mPartNameKey;
    int mFileVersion;
    int mOptionalVersion;
};

// The firmware-type table: rows in their fixed order. Versions are read and
// written under a lock of its own.
class TorvuFirmwareTypes
{
public:
    static int RowCount();
    // A copy of row index (0 to RowCount() - 1); the empty row past the end.
    static TorvuFirmwareTypeRow GetRow(int index);
    // The first row with the type id; false when there is none.
    static bool FindRow(int type, TorvuFirmwareTypeRow* row);
    static void SetVersions(int index, int fileVersion, int optionalVersion);
};
