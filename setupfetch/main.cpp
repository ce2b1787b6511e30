#include "setupfetch/Udialogo.h"
#include "setupfetch/Ustatusdown.h"

#include <QApplication>
#include <QStringList>

// setupfetch "<url>" "<folder>": downloads the file into the folder.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Descarga Instalador"));
    const QStringList args = QApplication::arguments();
    TForm1 form(args.value(1), args.value(2), QApplication::applicationDirPath());
    form.show();
    return app.exec();
}
