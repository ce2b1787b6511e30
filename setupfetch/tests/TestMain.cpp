// The tests need one QApplication for windows, timers and sockets.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The practice's regional settings: decimal comma.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    return RUN_ALL_TESTS();
}
