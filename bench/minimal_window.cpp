// The reference for the program's start-up time: a Qt Widgets application that shows one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.show();
    return QApplication::exec();
}
