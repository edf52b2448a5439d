#include "platform/MountTable.h"

#include <QDir>
#include <QFile>

namespace {

// The kernel writes space, tab, newline and backslash in paths as octal escapes.
QString unescapeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

} // namespace

QList<MountEntry> MountTable::entries()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QList<MountEntry> MountTable::parse(const QByteArray &table)
{
    QList<MountEntry> entries;
    // Fields: id, parent, major:minor, root, mount point, options, optional
    // fields ending at "-", then type, source and super options.
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (separator < 6 || separator + 2 >= fields.size())
            continue;
        entries.append({QString::fromLatin1(fields[2]), unescapeField(fields[4]), QString::fromUtf8(fields[separator + 1]),
                        unescapeField(fields[separator + 2])});
    }
    return entries;
}

QList<MountEntry> MountTable::entriesAt(const QString &mountPoint)
{
    const QString wanted = QDir::cleanPath(mountPoint);
    QList<MountEntry> found;
    for (const MountEntry &entry : entries()) {
        if (entry.mountPoint == wanted)
            found.append(entry);
    }
    return found;
}
