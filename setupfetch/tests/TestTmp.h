#pragma once

#include <QString>

// The private temporary folder of the tests in the build tree.
inline QString TestTmp()
{
    return qEnvironmentVariable("QX_TEST_TMP", QStringLiteral(QX_TEST_TMP_DEFAULT));
}
