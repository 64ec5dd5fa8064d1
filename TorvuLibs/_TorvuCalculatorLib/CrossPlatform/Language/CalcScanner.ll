/* Scanner of the calculator language. */
%option noyywrap nounput noinput never-interactive
%option prefix="calc"
%option reject 8bit

%{
#include "CalcGrammar.hpp"
#include "Language/ZCalcParser.h"
#include "Language/ZCalcScanner.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using Token = yy::CalculationParser::token;
using namespace ZCalcParserLib;

// A broken buffer or an exhausted memory must not end the process: the parse fails instead.
#define YY_FATAL_ERROR(msg) throw ZCalcScannerError(msg)

#define YY_DECL int ZCalcScannerLex(yy::CalculationParser::semantic_type* yylval, \
                          yy::CalculationParser::location_type* loc, ZCalcParser& driver)

#define YY_USER_ACTION loc->columns(int(yyleng));

namespace {
unsigned sLineCounter = 0;

char* CopyLexeme(const char* text, size_t length)
{
    char* copy = static_cast<char*>(malloc(length + 1));
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Records the token for the unary decision and the model-range tracker.
int Report(ZCalcParser& driver, int token, bool unaryNext)
{
    driver.SetInterpretNextTokenAsUnaryOperatorIsOk(unaryNext, token);
    return token;
}

int ListToken(ZCalcParser& driver, int token, const char* text, size_t length)
{
    driver.ReportToken(token, CopyLexeme(text, length), 0, nullptr);
    return Token::ITEM;
}

void Unreject(yy::CalculationParser::location_type* loc, int length) { loc->end.column -= unsigned(length); }
} // namespace

#define SPAN loc->begin.line, loc->begin.column, loc->end.line, loc->end.column
%}

S   ([\x41-\x5A]|[\x61-\x7A]|\xC2[\x80-\x9F]|\xC2[\xA1-\xAB]|\xC2[\xAD-\xB1]|\xC2[\xB4-\xB8]|\xC2[\xBA-\xBF]|\xC3[\x80-\x96]|\xC3[\x98-\xB6]|\xC3[\xB8-\xBF]|[\xC4-\xCA][\x80-\xBF]|\xCB[\x80-\x95]|\xCB[\x98-\xBF]|[\xCC-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]|\xE1[\x80-\xBF][\x80-\xBF]|\xE2\x81[\xB1-\xB3]|\xE2\x81[\xBC-\xBF]|\xE2[\x82-\x87][\x80-\xBF]|\xE2[\x8C-\x9B][\x80-\xBF]|\xE2[\xA0-\xBF][\x80-\xBF]|[\xE3-\xEC][\x80-\xBF][\x80-\xBF]|\xED[\x80-\x9F][\x80-\xBF]|[\xEE-\xEF][\x80-\xBF][\x80-\xBF])
D   ([\x30-\x39]|\xD9[\xA0-\xA9]|\xDB[\xB0-\xB9]|\xEF\xBC[\x90-\x99]|\xD9\xAB)
C   ({S}|[.0-9_])
M   ({D}|\.)+
MC  ({D}|,)+
SUPD (\xE2\x81\xB0|\xC2\xB9|\xC2\xB2|\xC2\xB3|\xE2\x81[\xB4-\xB9])
SUPS (\xE2\x81\xBA|\xE2\x81\xBB)
PLUSC ("+"|\xCB\x96)
MINUSC ("-"|\xCB\x97|\xE2\x88\x92)
TIMESC ("*"|\xC3\x97|\xE2\x9C\x95|\xE2\x9C\x96)
DIVC ("/"|\xC3\xB7|\xE2\x81\x84|\xE2\x88\x95)
LEC ("<="|\xE2\x89\xA4)
GEC (">="|\xE2\x89\xA5)
NEC ("<>"|\xE2\x89\xA0)
EQC ("=="|\xE2\x89\xA1)
REALSC \xE2\x84\x9D
INFC [+-]?\xE2\x88\x9E
DEGC \xC2\xB0
NUMP {M}([eE][+-]?{M})?
NUMC {MC}([eE][+-]?{MC})?

%x TOKENLIST

%%
%{
    loc->step();
%}

{PLUSC}     {
                if (driver.GetInterpretTokenAsUnaryPlusIsOk())
                    return Report(driver, Token::UPLUS, false);
                return Report(driver, Token::PLUS, true);
            }
{MINUSC}    {
                if (driver.GetInterpretTokenAsUnaryOperatorIsOk())
                    return Report(driver, Token::UMINUS, false);
                return Report(driver, Token::MINUS, true);
            }
{TIMESC}    { return Report(driver, Token::TIMES, true); }
{DIVC}      { return Report(driver, Token::DIVIDE, true); }
"^"         { return Report(driver, Token::POWER, true); }
"("         { driver.FoundOpenParen(int(loc->begin.column)); return Report(driver, Token::LPAREN, true); }
")"         { driver.FoundCloseParen(int(loc->begin.column)); return Report(driver, Token::RPAREN, false); }
"{"         { return Report(driver, Token::LBRACE, true); }
"}"         { return Report(driver, Token::RBRACE, false); }
"="         { return Report(driver, Token::ASSIGN, true); }
","         {
                if (driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                return Report(driver, Token::COMMA, true);
            }
";"         { return Report(driver, Token::SEMICOLON, true); }
".."        { return Report(driver, Token::RANGE, true); }
">"         { yylval->compare = NodeGreater; return Report(driver, Token::COMPARE, true); }
"<"         { yylval->compare = NodeLess; return Report(driver, Token::COMPARE, true); }
{LEC}       { yylval->compare = NodeLessEqual; return Report(driver, Token::COMPARE, true); }
{GEC}       { yylval->compare = NodeGreaterEqual; return Report(driver, Token::COMPARE, true); }
{NEC}       { yylval->compare = NodeNotEqual; return Report(driver, Token::COMPARE, true); }
{EQC}       { yylval->compare = NodeEqual; return Report(driver, Token::COMPARE, true); }
{REALSC}    { return Report(driver, Token::REALS, false); }
{INFC}      { yylval->text = CopyLexeme(yytext, yyleng); return Report(driver, Token::INF, false); }
{NUMP}      {
                driver.SetLocationSpan(SPAN);
                if (driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                yylval->text = driver.utf8ToNumString(yytext);
                return Report(driver, Token::NUMBER, false);
            }
{NUMC}      {
                driver.SetLocationSpan(SPAN);
                if (!driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                yylval->text = driver.utf8ToNumString(yytext);
                return Report(driver, Token::NUMBER, false);
            }
{NUMP}{DEGC} {
                driver.SetLocationSpan(SPAN);
                if (driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                yylval->text = driver.utf8ToNumString(yytext);
                return Report(driver, Token::DEGREES, false);
            }
{NUMC}{DEGC} {
                driver.SetLocationSpan(SPAN);
                if (!driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                yylval->text = driver.utf8ToNumString(yytext);
                return Report(driver, Token::DEGREES, false);
            }
{SUPS}?{SUPD}+ {
                yylval->text = driver.superscriptToNumString(yytext);
                return Report(driver, Token::SUPERSCRIPT, false);
            }
\n          { loc->lines(1); ++sLineCounter; return Report(driver, Token::EOL, false); }
"//".*      { fputs("Found comment", stdout); }
[ \t]|\xC2\xA0 { loc->step(); }
\\\n       { loc->lines(1); ++sLineCounter; fputs("c> ", stdout); }
"["[^\]]+"]" {
                yylval->meas = driver.LookupMeasurement(yytext);
                return Report(driver, Token::MEASUREMENT, false);
            }
{S}{C}*|\"[^"\n]+\" {
                if (symbol* function = driver.LookupFunction(yytext)) {
                    yylval->sym = function;
                    return function->type == SymbolUserFunction ? int(Token::USERFUNCTION) : int(Token::FUNCTION);
                }
                yylval->sym = driver.LookupSymbol(yytext, driver.GetCurrentScope(), true);
                return Report(driver, Token::NAME, false);
            }
"["[^\]\n]*\n {
                yyless(int(yyleng) - 1);
                loc->end.column -= 1;
                driver.ReportLexicalError(ValidityUnterminatedReference, nullptr, SPAN);
            }
\"[^"\n]*\n {
                yyless(int(yyleng) - 1);
                loc->end.column -= 1;
                driver.ReportLexicalError(ValidityUnterminatedName, nullptr, SPAN);
            }
"@@@"       { BEGIN(TOKENLIST); }
.           { driver.ReportLexicalError(ValidityUnrecognizedCharacter, yytext, SPAN); }

<TOKENLIST>{
{PLUSC}     { return ListToken(driver, Token::PLUS, yytext, yyleng); }
{MINUSC}    { return ListToken(driver, Token::MINUS, yytext, yyleng); }
{TIMESC}    { return ListToken(driver, Token::TIMES, yytext, yyleng); }
{DIVC}      { return ListToken(driver, Token::DIVIDE, yytext, yyleng); }
"^"         { return ListToken(driver, Token::POWER, yytext, yyleng); }
"("         { return ListToken(driver, Token::LPAREN, yytext, yyleng); }
")"         { return ListToken(driver, Token::RPAREN, yytext, yyleng); }
"{"         { return ListToken(driver, Token::LBRACE, yytext, yyleng); }
"}"         { return ListToken(driver, Token::RBRACE, yytext, yyleng); }
"="         { return ListToken(driver, Token::ASSIGN, yytext, yyleng); }
","         {
                if (driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                return ListToken(driver, Token::COMMA, yytext, yyleng);
            }
";"         { return ListToken(driver, Token::SEMICOLON, yytext, yyleng); }
".."        { return ListToken(driver, Token::RANGE, yytext, yyleng); }
">"|"<"|{LEC}|{GEC}|{NEC}|{EQC} { return ListToken(driver, Token::COMPARE, yytext, yyleng); }
{REALSC}    { return ListToken(driver, Token::REALS, yytext, yyleng); }
{INFC}      { return ListToken(driver, Token::INF, yytext, yyleng); }
{NUMP}      {
                if (driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                return ListToken(driver, Token::NUMBER, yytext, yyleng);
            }
{NUMC}      {
                if (!driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                return ListToken(driver, Token::NUMBER, yytext, yyleng);
            }
{NUMP}{DEGC} {
                if (driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                return ListToken(driver, Token::DEGREES, yytext, yyleng);
            }
{NUMC}{DEGC} {
                if (!driver.GetUsesDecimalComma()) {
                    Unreject(loc, int(yyleng));
                    REJECT;
                }
                return ListToken(driver, Token::DEGREES, yytext, yyleng);
            }
{SUPS}?{SUPD}+ { return ListToken(driver, Token::SUPERSCRIPT, yytext, yyleng); }
"["[^\]]+"]" { return ListToken(driver, Token::MEASUREMENT, yytext, yyleng); }
{S}{C}*|\"[^"\n]+\" {
                int token = Token::NAME;
                if (symbol* function = driver.LookupFunction(yytext))
                    token = function->type == SymbolUserFunction ? int(Token::USERFUNCTION) : int(Token::FUNCTION);
                return ListToken(driver, token, yytext, yyleng);
            }
"["[^\]\n]*\n {
                yyless(int(yyleng) - 1);
                loc->end.column -= 1;
                driver.ReportLexicalErrorToken(ValidityUnterminatedReference, CopyLexeme(yytext, yyleng), SPAN);
            }
\"[^"\n]*\n {
                yyless(int(yyleng) - 1);
                loc->end.column -= 1;
                driver.ReportLexicalErrorToken(ValidityUnterminatedName, CopyLexeme(yytext, yyleng), SPAN);
            }
"@@@"       { BEGIN(INITIAL); }
[ \t]|\xC2\xA0 { loc->step(); }
\n          { fputs("\n", stdout); }
.           {
                driver.ReportLexicalErrorToken(ValidityUnrecognizedCharacter, CopyLexeme(yytext, yyleng), SPAN);
            }
}

%%

void* ZCalcScanner::BeginString(const char* text)
{
    BEGIN(INITIAL);
    YY_BUFFER_STATE buffer = calc_scan_string(text);
    calc_switch_to_buffer(buffer);
    return buffer;
}

void ZCalcScanner::EndString(void* buffer)
{
    if (!buffer)
        return;
    calc_flush_buffer(static_cast<YY_BUFFER_STATE>(buffer));
    calc_delete_buffer(static_cast<YY_BUFFER_STATE>(buffer));
}

void ZCalcScanner::Reset()
{
    calclex_destroy();
}

unsigned ZCalcScanner::LineCounter()
{
    return sLineCounter;
}

void* ZCalcScanner::BeginFile(FILE* file)
{
    BEGIN(INITIAL);
    YY_BUFFER_STATE buffer = calc_create_buffer(file, 16384);
    calc_switch_to_buffer(buffer);
    return buffer;
}

void ZCalcScanner::Restart(FILE* file)
{
    BEGIN(INITIAL);
    calcrestart(file);
}

void ZCalcScanner::PushBuffer(void* buffer)
{
    if (buffer)
        calcpush_buffer_state(static_cast<YY_BUFFER_STATE>(buffer));
}

void ZCalcScanner::PopBuffer() { calcpop_buffer_state(); }

void* ZCalcScanner::CurrentBuffer() { return YY_CURRENT_BUFFER; }

int ZCalcScanner::CurrentLineNumber() { return calcget_lineno(); }

FILE* ZCalcScanner::InputStream() { return calcget_in(); }

FILE* ZCalcScanner::OutputStream() { return calcget_out(); }

const char* ZCalcScanner::LexemeText() { return calcget_text(); }

int ZCalcScanner::LexemeLength() { return int(calcget_leng()); }

bool ZCalcScanner::DebugFlag() { return calcget_debug() != 0; }

void ZCalcScanner::SetDebugFlag(bool on) { calcset_debug(on ? 1 : 0); }

void ZCalcScanner::yyerror(const char* format, ...)
{
    ZCalcParser* parser = ZCalcParser::CurrentParser();
    if (!parser || !format)
        return;
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    parser->LogString(1, "%s\n", message);
    parser->SetErrorSpan(1, 1, 1, 1);
}
