/*
 * Overloads PrintTo, which GoogleTest finds by argument-dependent lookup, so that failed
 * expectations show Qt strings, byte arrays and URLs as text.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable values in test failure messages.
inline void PrintTo(const QString &value, std::ostream *out) { *out << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QByteArray &value, std::ostream *out) { *out << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QUrl &value, std::ostream *out) { *out << value.toString().toStdString(); }
