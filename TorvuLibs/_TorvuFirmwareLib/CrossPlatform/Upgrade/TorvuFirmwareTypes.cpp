/*
 * Keeps the table that ties a firmware type id to an image file, a display-name key and two
 * versions, and hands out its rows by position or by type id. Callers get copies, so a row in
 * their hands does not change when SetVersions writes new versions. Ids, file names and keys stay
 * as written here; only the versions change at run time. Reading or writing a row takes the one
 * table lock, while the row count is a constant and needs none.
 */
#include "Upgrade/TorvuFirmwareTypes.h"

#include "Threads/ZMutex.h"

namespace {

// Version 1.0 in packed form is 65536, and 1.2 would be 65538, so a plain integer compare puts
// versions in order. Only the datasheets row starts with it; the other rows start at 0 and keep
// that until SetVersions fills them.
constexpr int kVersion1_0 = 1 << 16;

// Links, interfaces and their parts, then the wireless sensors and
// accessories of the first generation (type = wireless interface id) and of
// the second (interface id + 256).
TorvuFirmwareTypeRow sRows[] = {
    {1, "Cordel.hex", "CordelFirmware", 0, 0},
    {2, "MfgProg.hex", "CordelMfgFirmware", 0, 0},
    {3, "usb.jam", "CordelCPLD", 0, 0},
    {4, "Rovant.hex", "RovantFirmware", 0, 0},
    {5, "RovantBoot.hex", "RovantBootloader", 0, 0},
    {6, "trvlog.jam", "RovantCPLD", 0, 0},
    {7, "Voltrin.S19", "VoltrinFirmware", 0, 0},
    {8, "Cordel2.hex", "CordelAFirmware", 0, 0},
    {9, "UsbSerialAdapter.hex", "UsbSerialAdapterFirmware", 0, 0},
    {10, "OstraLinkAir.cyacd", "OstraLinkAirFirmware", 0, 0},
    {11, "OstraLink.hex", "OstraLinkFirmware", 0, 0},
    {12, "ostra_link_fpga.stp", "OstraLinkFPGA", 0, 0},
    {26, "Spectrometer.cyacd", "SpectrometerFirmware", 0, 0},
    {27, "Polarimeter.cyacd", "PolarimeterFirmware", 0, 0},
    {13, "rvnbootx.srec", "RVNExtBootLoader", 0, 0},
    {14, "rvn.srec", "RVNMainFirmware", 0, 0},
    {15, "rvnFPGA.rbf", "RVNFPGA", 0, 0},
    {16, "rvnMSP430.srec", "RVNPowerMgrFirmware", 0, 0},
    {17, "datasheets", "Datasheets", kVersion1_0, 0},
    {18, "QZF.hex", "FunctionGeneratorFirmware", 0, 0},
    {19, "QZF_top.stp", "FunctionGeneratorFPGA", 0, 0},
    {20, "Tethra2.hex", "Tethra2Firmware", 0, 0},
    {22, "Quenta.hex", "QuentaFirmware", 0, 0},
    {28, "Halda.hex", "HaldaFirmware", 0, 0},
    {23, "Tethra2Bluetooth.dfu", "iWRAP4 Firmware", 0, 0},
    {24, "OstraLinkAirBluetooth.dfu", "iWRAP5 Firmware", 0, 0},
    {25, "OstraLink2.cyacd", "OstraLinkFirmware", 0, 0},
    {29, "UsbBridge.hex", "UsbBridgeFirmware", 0, 0},
    {40, "UsbBridge2.hex", "UsbBridge2Firmware", 0, 0},
    {30, "Ventira.hex", "VentiraFirmware", 0, 0},
    {33, "Lobrex.hex", "LobrexFirmware", 0, 0},
    {34, "Vectrol.hex", "Vectrol", 0, 0},
    {36, "RoverlyMotor.hex", "RoverlyMotor", 0, 0},
    {37, "LineFollower.hex", "LineFollowerFirmware", 0, 0},
    {38, "Sprouta.hex", "SproutaFirmware", 0, 0},
    {39, "RangeFinder.hex", "RangeFinderFirmware", 0, 0},
    {31, "AS7262.bin", "AS7262Firmware", 0, 0},
    {32, "OstraQri.cyacd", "OstraQriFirmware", 0, 0},
    {35, "OstraQri2.cyacd", "OstraQri2Firmware", 0, 0},
    {41, "OstraQri3.hex", "OstraQri3Firmware", 0, 0},
    {1024, "Tethra3.hex", "Tethra3Firmware", 0, 0},
    {1025, "WirelessTemperature.hex", "WirelessTemperatureFirmware", 0, 0},
    {1026, "WirelessPH.hex", "WirelessPHFirmware", 0, 0},
    {1027, "WirelessPressure.hex", "WirelessPressureFirmware", 0, 0},
    {1028, "WirelessForce.hex", "WirelessForceFirmware", 0, 0},
    {1029, "Roverly.hex", "RoverlyFirmware", 0, 0},
    {1030, "Wireless1030.hex", "Wireless1030Firmware", 0, 0},
    {1031, "Wireless1031.hex", "Wireless1031Firmware", 0, 0},
    {1032, "Wireless1032.hex", "Wireless1032Firmware", 0, 0},
    {1033, "Wireless1033.hex", "Wireless1033Firmware", 0, 0},
    {1034, "Wireless1034.hex", "Wireless1034Firmware", 0, 0},
    {1035, "Wireless1035.hex", "Wireless1035Firmware", 0, 0},
    {1036, "Wireless1036.hex", "Wireless1036Firmware", 0, 0},
    {1037, "Wireless1037.hex", "Wireless1037Firmware", 0, 0},
    {1038, "Wireless1038.hex", "Wireless1038Firmware", 0, 0},
    {1039, "Wireless1039.hex", "Wireless1039Firmware", 0, 0},
    {1040, "Wireless1040.hex", "Wireless1040Firmware", 0, 0},
    {1041, "Wireless1041.hex", "Wireless1041Firmware", 0, 0},
    {1042, "Wireless1042.hex", "Wireless1042Firmware", 0, 0},
    {1043, "Wireless1043.hex", "Wireless1043Firmware", 0, 0},
    {1044, "Wireless1044.hex", "Wireless1044Firmware", 0, 0},
    {1045, "Wireless1045.hex", "Wireless1045Firmware", 0, 0},
    {1046, "Wireless1046.hex", "Wireless1046Firmware", 0, 0},
    {1047, "Wireless1047.hex", "Wireless1047Firmware", 0, 0},
    {1048, "Wireless1048.hex", "Wireless1048Firmware", 0, 0},
    {1049, "Wireless1049.hex", "Wireless1049Firmware", 0, 0},
    {1050, "Wireless1050.hex", "Wireless1050Firmware", 0, 0},
    {1051, "Wireless1051.hex", "Wireless1051Firmware", 0, 0},
    {1052, "Wireless1052.hex", "Wireless1052Firmware", 0, 0},
    {1053, "Wireless1053.hex", "Wireless1053Firmware", 0, 0},
    {1055, "Wireless1055.hex", "Wireless1055Firmware", 0, 0},
    {1056, "Progna.hex", "PrognaFirmware", 0, 0},
    {1057, "Actuna.hex", "ActunaFirmware", 0, 0},
    {1058, "Wireless1058.hex", "Wireless1058Firmware", 0, 0},
    {1059, "ForcePlatform.hex", "ForcePlatformFirmware", 0, 0},
    {1060, "ForcePlatform.hex", "ForcePlatform2AxisFirmware", 0, 0},
    {1061, "Wireless1061.hex", "Wireless1061Firmware", 0, 0},
    {1062, "Wireless1062.hex", "Wireless1062Firmware", 0, 0},
    {1063, "Wireless1063.hex", "Wireless1063Firmware", 0, 0},
    {1064, "Wireless1064.hex", "Wireless1064Firmware", 0, 0},
    {1065, "Wireless1065.hex", "Wireless1065Firmware", 0, 0},
    {1066, "Wireless1066.hex", "Wireless1066Firmware", 0, 0},
    {1067, "Wireless1067.hex", "Wireless1067Firmware", 0, 0},
    {1068, "Wireless1068.hex", "Wireless1068Firmware", 0, 0},
    {1280, "Tethra32.hex", "Tethra32Firmware", 0, 0},
    {1281, "WirelessTemperature2.hex", "WirelessTemperature2Firmware", 0, 0},
    {1282, "WirelessPH2.hex", "WirelessPH2Firmware", 0, 0},
    {1283, "WirelessPressure2.hex", "WirelessPressure2Firmware", 0, 0},
    {1284, "WirelessForce2.hex", "WirelessForce2Firmware", 0, 0},
    {1285, "Roverly2.hex", "Roverly2Firmware", 0, 0},
    {1286, "Wireless1286.hex", "Wireless1286Firmware", 0, 0},
    {1287, "Wireless1287.hex", "Wireless1287Firmware", 0, 0},
    {1288, "Wireless1288.hex", "Wireless1288Firmware", 0, 0},
    {1289, "Wireless1289.hex", "Wireless1289Firmware", 0, 0},
    {1291, "Wireless1291.hex", "Wireless1291Firmware", 0, 0},
    {1292, "Wireless1292.hex", "Wireless1292Firmware", 0, 0},
    {1294, "Wireless1294.hex", "Wireless1294Firmware", 0, 0},
    {1296, "Wireless1296.hex", "Wireless1296Firmware", 0, 0},
    {1297, "Wireless1297.hex", "Wireless1297Firmware", 0, 0},
    {1298, "Wireless1298.hex", "Wireless1298Firmware", 0, 0},
    {1299, "Wireless1299.hex", "Wireless1299Firmware", 0, 0},
    {1305, "Wireless1305.hex", "Wireless1305Firmware", 0, 0},
    {0, nullptr, nullptr, 0, 0},
};

// The closing empty row is taken off, so real rows have positions 0 to kRowCount - 1 and
// sRows[kRowCount] is the empty one. It must stay last: with a row added after it, GetRow would
// return that row for a bad position and FindRow would find the empty row as type 0.
constexpr int kRowCount = static_cast<int>(sizeof(sRows) / sizeof(sRows[0])) - 1;

// The lock is built on the first call, so code that runs during the static initialisation of
// another file already finds it ready.
ZMutex& TableLock()
{
    static ZMutex lock;
    return lock;
}

} // namespace

// Positions from 0 up to but not including this count are the ones GetRow and SetVersions accept
// as rows.
int TorvuFirmwareTypes::RowCount()
{
    return kRowCount;
}

// The index is a position, not a type id: type 13 sits at position 14, because 26 and 27 stand
// before it.
TorvuFirmwareTypeRow TorvuFirmwareTypes::GetRow(int index)
{
    ZMutexLocker lock(&TableLock());
    if (index < 0 || index >= kRowCount)
        return sRows[kRowCount];
    // The copy is made before the locker is destroyed, so both versions in it come from the same
    // SetVersions call.
    return sRows[index];
}

// Searches from the top, as the ids are not in rising order. Type 0 is not found, because the loop
// stops before the empty row. When nothing matches, the caller's row is left as it was.
bool TorvuFirmwareTypes::FindRow(int type, TorvuFirmwareTypeRow* row)
{
    ZMutexLocker lock(&TableLock());
    for (int i = 0; i < kRowCount; ++i) {
        if (sRows[i].mType == type) {
            // A null row is allowed, for callers that only ask whether the type exists.
            if (row)
                *row = sRows[i];
            return true;
        }
    }
    return false;
}

// Takes a position as GetRow does. Both versions are written under one lock, so no reader gets a
// new file version with an old optional one. A position out of range is ignored, which also keeps
// the empty row at zero.
void TorvuFirmwareTypes::SetVersions(int index, int fileVersion, int optionalVersion)
{
    ZMutexLocker lock(&TableLock());
    if (index < 0 || index >= kRowCount)
        return;
    sRows[index].mFileVersion = fileVersion;
    sRows[index].mOptionalVersion = optionalVersion;
}
