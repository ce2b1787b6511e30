// The yardstick of the start-up benchmark: a Qt program that shows one window and quits.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Quelvix"));
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    window.close();
    return 0;
}
