#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (a logout, a terminal's Ctrl-C) close the program as
// closing its window does: the handler only writes the signal's number into
// a pipe, and a notifier on the GUI thread turns it into closeRequested. A
// second of them ends the program at once by its default action. The fatal
// signals stay with the crash handler. One instance at a time, made on the
// GUI thread once the application object exists.
class CloseSignals : public QObject
{
    Q_OBJECT
public:
    explicit CloseSignals(QObject* parent = nullptr);
    // The default actions come back.
    ~CloseSignals() override;

    // False when the pipe or a handler could not be had: the signals then
    // keep their default action.
    bool IsInstalled() const { return mNotifier != nullptr; }

Q_SIGNALS:
    void closeRequested(int signal);

private:
    void OnSignalled();

    QSocketNotifier* mNotifier = nullptr;
    int mReadEnd = -1;
};
