#pragma once

#include <QString>
#include <QTextStream>

// A text stream writing into a string of its own.
class ZStringBuilder : public QTextStream
{
public:
    ZStringBuilder();
    ~ZStringBuilder() override;
    ZStringBuilder(const ZStringBuilder&) = delete;
    ZStringBuilder& operator=(const ZStringBuilder&) = delete;

    // The text written so far; writing may go on.
    QString toString();

private:
    QString mText;
};
