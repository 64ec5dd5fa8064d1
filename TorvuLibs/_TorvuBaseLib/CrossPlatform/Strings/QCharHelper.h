/*
 * Declares one shared set of QChar and QString constants, as static members that need no instance.
 * The values are defined outside this header, so changing one needs no change here. The single
 * characters stand for themselves, while the digit strings are lookup tables read by index. A
 * static initialiser in another source file should not read the QString members, because C++
 * leaves the order of dynamic initialisation between source files open.
 */
#pragma once

#include <QChar>
#include <QString>

// Named characters and the special-character strings used for display by
// the number formatter and the calculator.
class QCharHelper
{
public:
    static const QChar SUPERSCRIPT_OPERATOR;
    static const QChar SUBSCRIPT_OPERATOR;
    static const QChar NAMED_SYMBOL_OPERATOR;
    // Unicode places subscript digit d at U+2080 + d, so 3 is U+2083. QStringHelper accepts these
    // in a calculator identifier after the first character, but not as the first.
    static const QChar UNICODE_SUBSCRIPT_ZERO;
    static const QChar UNICODE_SUBSCRIPT_ONE;
    static const QChar UNICODE_SUBSCRIPT_TWO;
    static const QChar UNICODE_SUBSCRIPT_THREE;
    static const QChar UNICODE_SUBSCRIPT_FOUR;
    // Superscript signs are mathematical symbols to Unicode, not letters, and lie outside the
    // subscript range that QStringHelper accepts, so its calculator identifiers cannot contain
    // them.
    static const QChar UNICODE_SUPERSCRIPT_MINUS;
    static const QChar UNICODE_SUPERSCRIPT_PLUS;
    static const QChar UNICODE_DEGREE_SIGN;
    static const QChar UNICODE_PLUS_MINUS_SIGN;
    // Unicode has a micro sign, U+00B5, and a Greek small mu, U+03BC. They look alike but compare
    // unequal, so a search for one misses the other.
    static const QChar UNICODE_MICRO_SIGN;
    // Easily confused with the degree sign: Unicode classes U+00BA as a letter and U+00B0 as a
    // symbol, so only the former passes QStringHelper's identifier test.
    static const QChar UNICODE_MASCULINE_ORDINAL_INDICATOR;
    static const QChar UNICODE_HORIZONTAL_ELLIPSES;
    static const QChar UNICODE_INFINITY;
    static const QChar UNICODE_CLOCKWISE_OPEN_CIRCLE_ARROW;
    static const QChar UNICODE_LESS_THAN_OR_EQUAL_SIGN;
    static const QChar UNICODE_GREATER_THAN_OR_EQUAL_SIGN;
    static const QChar UNICODE_GREEK_SMALL_LETTER_ALPHA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_BETA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_GAMMA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_DELTA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_EPSILON;
    static const QChar UNICODE_GREEK_SMALL_LETTER_ZETA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_ETA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_THETA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_IOTA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_KAPPA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_LAMBDA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_MU;
    static const QChar UNICODE_GREEK_SMALL_LETTER_NU;
    static const QChar UNICODE_GREEK_SMALL_LETTER_XI;
    static const QChar UNICODE_GREEK_SMALL_LETTER_OMICRON;
    static const QChar UNICODE_GREEK_SMALL_LETTER_PI;
    static const QChar UNICODE_GREEK_SMALL_LETTER_RHO;
    // Unicode has two small sigmas, U+03C2 and U+03C3, but one capital. The small letters
    // therefore number 25 here and the capitals 24, and no fixed index offset pairs the two lists.
    static const QChar UNICODE_GREEK_SMALL_LETTER_SIGMA2;
    static const QChar UNICODE_GREEK_SMALL_LETTER_SIGMA;
    static const QChar UNICODE_GREEK_SMALL_LETTER_TAU;
    static const QChar UNICODE_GREEK_SMALL_LETTER_UPSILON;
    static const QChar UNICODE_GREEK_SMALL_LETTER_PHI;
    static const QChar UNICODE_GREEK_SMALL_LETTER_CHI;
    static const QChar UNICODE_GREEK_SMALL_LETTER_PSI;
    static const QChar UNICODE_GREEK_SMALL_LETTER_OMEGA;
    // Several Greek capitals look just like Latin ones, yet U+0391 and the Latin A, U+0041, are
    // different characters and compare unequal.
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_ALPHA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_BETA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_GAMMA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_DELTA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_EPSILON;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_ZETA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_ETA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_THETA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_IOTA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_KAPPA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_LAMBDA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_MU;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_NU;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_XI;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_OMICRON;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_PI;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_RHO;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_SIGMA;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_TAU;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_UPSILON;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_PHI;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_CHI;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_PSI;
    static const QChar UNICODE_GREEK_CAPITAL_LETTER_OMEGA;

    // Position is meaning: digits 0-9 first, then letters and operators.
    static const QString UNICODE_SUBSCRIPT_LETTERS;
    // Superscript digit d at index d; plus at 10, minus at 11.
    static const QString UNICODE_SUPERSCRIPT_LETTERS;
    static const QString UNICODE_SPECIAL_LETTERS;
};
