/*
 * Maps unit codes to fixed, untranslated names through one switch, with a visible marker for codes
 * it does not know.
 */
#include "Units/ZUnitTypeString.h"

QString GetUnitTypeString(ZData::UnitType::Enum unit)
{
    // Switching on the int allows cases for codes that have no enumerator, such as 1280. The
    // labels are the decimal form of group * 256 + index: 1280 is group 5, index 0, and 7937 is
    // 0x1F01, group 31, index 1.
    switch (int(unit)) {
    case 0: return QStringLiteral("Unitless");
    case 256: return QStringLiteral("Seconds");
    case 257: return QStringLiteral("Milliseconds");
    case 258: return QStringLiteral("Microseconds");
    case 259: return QStringLiteral("Minutes");
    case 260: return QStringLiteral("Hours");
    case 261: return QStringLiteral("Days");
    // From here to the frequency group the codes appear only as numbers, so a changed ID in the
    // unit definitions has to be matched by hand.
    case 1280: return QStringLiteral("m");
    case 1281: return QStringLiteral("cm");
    case 1282: return QStringLiteral("mm");
    case 1283: return QStringLiteral("in");
    case 1284: return QStringLiteral("ft");
    // Index 5 of this group has no name here, so 1285 takes the default path.
    case 1286: return QStringLiteral("km");
    case 1287: return QStringLiteral("um");
    case 1288: return QStringLiteral("nm");
    case 1536: return QStringLiteral("N");
    case 1537: return QStringLiteral("lbs");
    case 2048: return QStringLiteral("ms2");
    case 2049: return QStringLiteral("grav");
    case 2050: return QStringLiteral("fts2");
    case 2051: return QStringLiteral("cms2");
    case 2052: return QStringLiteral("mms2");
    case 2053: return QStringLiteral("ums2");
    case 2054: return QStringLiteral("ins2");
    case 2055: return QStringLiteral("nms2");
    case 2304: return QStringLiteral("mps");
    case 2305: return QStringLiteral("fps");
    case 2306: return QStringLiteral("kph");
    case 2307: return QStringLiteral("mph");
    case 2308: return QStringLiteral("knots");
    case 2309: return QStringLiteral("cmps");
    case 2310: return QStringLiteral("inps");
    case 2311: return QStringLiteral("mmps");
    case 2312: return QStringLiteral("umps");
    case 2313: return QStringLiteral("nmps");
    case 2560: return QStringLiteral("Rad");
    case 2561: return QStringLiteral("Deg");
    case 2816: return QStringLiteral("Radps");
    case 2817: return QStringLiteral("Degps");
    case 3072: return QStringLiteral("Radps2");
    case 3073: return QStringLiteral("Degps2");
    case 7936: return QStringLiteral("Hertz");
    case 7937: return QStringLiteral("KiloHertz");
    case 7938: return QStringLiteral("MegaHertz");
    case 7939: return QStringLiteral("GigaHertz");
    case -1: return QStringLiteral("None");
    default: break;
    }
    // Also the answer for custom codes, 0x8000 included. The result is never an empty string, so
    // callers cannot use emptiness to detect an unknown code.
    return QStringLiteral("***Bad value***");
}
