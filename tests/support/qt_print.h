#pragma once

#include <QString>
#include <ostream>

// GoogleTest prints texts (and lists and tables of them) as UTF-8, not as code units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
