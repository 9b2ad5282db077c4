// The reference of the start-up benchmark: a bare Qt main window, as fast as a window can come up.
// Prints "shown <milliseconds since the epoch>" on stderr when it is first on screen, then ends.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>
#include <cstdio>

namespace {
class ExposeWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Expose && !m_done && static_cast<QWindow *>(watched)->isExposed()) {
            m_done = true;
            std::fprintf(stderr, "shown %lld\n", QDateTime::currentMSecsSinceEpoch());
            QCoreApplication::exit(0);
        }
        return false;
    }

private:
    bool m_done = false;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setCentralWidget(new QLabel(QStringLiteral("Bare window")));
    w.resize(790, 494);
    w.winId();
    ExposeWatch watch;
    w.windowHandle()->installEventFilter(&watch);
    w.show();
    return app.exec();
}
