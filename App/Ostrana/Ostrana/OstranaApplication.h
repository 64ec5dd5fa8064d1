#pragma once

#include <QApplication>
#include <QString>

// The application object. Every start runs its own instance; documents reach
// a running one only through the system's file-open event, which becomes
// commandLineOpenFile. messageReceived exists for the window's activation and
// is never emitted here: no instance messages another.
class OstranaApplication : public QApplication
{
    Q_OBJECT
public:
    OstranaApplication(int& argc, char** argv);

    // The window raised when another instance asks; kept, never used.
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);

Q_SIGNALS:
    void messageReceived(QString message);
    void commandLineOpenFile(QString fileName);

protected:
    bool event(QEvent* event) override;

private:
    QWidget* mActivationWindow = nullptr;
};
