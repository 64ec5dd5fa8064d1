/*
 * Writes each message as one qDebug line, read as UTF-8; noquote keeps Qt from putting quotation
 * marks around it.
 */
#include "Converters/ConverterLog.h"

#include <QDebug>

void LOG(const char* text)
{
    qDebug().noquote() << QString::fromUtf8(text);
}

void LOG(const char* text, int number)
{
    qDebug().noquote() << QString::fromUtf8(text) + QLatin1Char(' ') + QString::number(number);
}

void LOG(const char* text, const char* second)
{
    qDebug().noquote() << QString::fromUtf8(text) + QLatin1Char(' ') + QString::fromUtf8(second);
}
