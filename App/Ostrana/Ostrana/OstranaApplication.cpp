/*
 * Picks file-open requests out of the application's events and emits their paths as a signal.
 */
#include "Ostrana/OstranaApplication.h"

#include <QFileOpenEvent>

OstranaApplication::OstranaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void OstranaApplication::setActivationWindow(QWidget* window, bool)
{
    mActivationWindow = window;
}

bool OstranaApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen)
        Q_EMIT commandLineOpenFile(static_cast<QFileOpenEvent*>(event)->file());
    // File-open events come here as well, so Qt's own handling still follows the signal.
    return QApplication::event(event);
}
