#pragma once

#include <QString>

// What the data layer's sources share among themselves; nothing outside it reads this.
namespace QGDataEntryDocBaseProxyPrivate {

// The extension of a file name as written: what follows its last dot, when
// the dot is neither its first character nor followed by nothing.
QString pathExtension(const QString &name);
QString lowerExtension(const QString &name);

} // namespace QGDataEntryDocBaseProxyPrivate
