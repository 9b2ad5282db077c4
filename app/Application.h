#pragma once

#include <QApplication>

// Every error that no code caught ends here and goes to the error logger; the silent abort is dropped.
class QxApplication : public QApplication {
    Q_OBJECT
public:
    QxApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Hands an error to the error logger (or ends the program for a halt); false for a silent abort.
void handleException(QObject *sender, const std::exception &e);
