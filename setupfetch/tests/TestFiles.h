#pragma once
// Files of the tests, kept in the build tree.

#include <QByteArray>
#include <QFile>
#include <QString>

// The private temporary folder of the tests.
inline QString TestTmp()
{
    return qEnvironmentVariable("QX_TEST_TMP", QStringLiteral(QX_TEST_TMP_DEFAULT));
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
