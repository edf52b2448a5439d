/*
 * Reads the kernel's mountinfo table into MountEntry values. entries() loads the text and parse()
 * splits it into lines, each of which parseLine() checks and decodes through unescapeField().
 * entriesAt() filters a fresh reading, so no result is kept between calls.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>

bool MountEntry::isFuse() const
{
    // The dot matters: "fuse.cordwyn" counts, while "fusectl", the kernel's control file system,
    // does not.
    return type == QLatin1String("fuse") || type == QLatin1String("fuseblk") || type.startsWith(QLatin1String("fuse."));
}

QString MountTable::unescapeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three digits must follow the backslash, so "a\040b" becomes "a b", while a trailing
        // "\04" is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool octal = true;
            for (const char digit : digits)
                octal = octal && digit >= '0' && digit <= '7';
            // 256 marks a value that fits no byte: it serves for non-octal digits, and "\400"
            // comes to the same number, so both keep their backslash.
            const int value = octal ? digits.toInt(nullptr, 8) : 256;
            if (value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

std::optional<MountEntry> MountTable::parseLine(const QByteArray &line)
{
    // Fields: id, parent, major:minor, root, mount point, options, optional
    // fields ending at "-", then type, source and super options.
    const QList<QByteArray> fields = line.trimmed().split(' ');
    // The search starts after the six fixed fields, since the number of optional ones varies and
    // may be zero. A missing separator gives -1 and fails the next test.
    const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
    if (separator < 6 || separator + 2 >= fields.size())
        return std::nullopt;
    MountEntry entry;
    bool idOk = false;
    bool parentOk = false;
    entry.mountId = fields[0].toInt(&idOk);
    entry.parentId = fields[1].toInt(&parentOk);
    if (!idOk || !parentOk || !fields[2].contains(':') || !fields[4].startsWith('/'))
        return std::nullopt;
    entry.device = QString::fromLatin1(fields[2]);
    entry.root = unescapeField(fields[3]);
    entry.mountPoint = unescapeField(fields[4]);
    entry.type = unescapeField(fields[separator + 1]);
    entry.source = unescapeField(fields[separator + 2]);
    // Super options may be absent; a line ending at the source is still accepted.
    if (separator + 3 < fields.size())
        entry.superOptions = unescapeField(fields[separator + 3]);
    return entry;
}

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
    for (const QByteArray &line : table.split('\n')) {
        if (const std::optional<MountEntry> entry = parseLine(line))
            entries.append(*entry);
    }
    return entries;
}

QList<MountEntry> MountTable::entriesAt(const QString &mountPoint)
{
    // The kernel lists mount points without a closing slash, so "/mnt/x/" has to become "/mnt/x"
    // to match.
    const QString wanted = QDir::cleanPath(mountPoint);
    QList<MountEntry> found;
    for (const MountEntry &entry : entries()) {
        if (entry.mountPoint == wanted)
            found.append(entry);
    }
    return found;
}
