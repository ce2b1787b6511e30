#pragma once
// Readable QString values in test failure messages. Every test source of the program includes
// it, or gtest's generic printer for QString may be the one the linker keeps.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
