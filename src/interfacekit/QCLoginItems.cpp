/*
 * Manages autostart entries as .desktop files and asks D-Bus about applications that should be
 * running or should quit. Writing goes from refusalReason() through entryFileName() and
 * execValueForPath() to writeEntry(); reading goes from entriesInFolder() through readEntry(),
 * which undoes the escapes in the opposite order, so a change to one side needs its counterpart on
 * the other. Stopping an application subscribes to its bus name, sends the quit call and then
 * waits in a nested event loop. Installing, removing and stopping report failures through fail().
 * No state is kept between calls: the answers come from the folder and the bus each time.
 */
#include "interfacekit/QCLoginItems.h"

#include "foundation/QCLogger.h"
#include "platform/AtomicFile.h"
#include "platform/Places.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString DesktopEntryGroup = QStringLiteral("Desktop Entry");
const QString DesktopSuffix = QStringLiteral(".desktop");
// Longest file name most file systems take, in bytes.
constexpr int MaximumFileNameBytes = 255;

// Takes the function name as an argument because Q_FUNC_INFO is expanded at the call site, so the
// line names the operation that failed and not this helper.
void logAs(const char *function, const QString &text, int level)
{
    // Both texts go in through one arg() call, so a "%1" or "%2" inside a path or a reason is not
    // taken for a placeholder.
    QCLogger::sharedLogger().logMessage(QStringLiteral("%1 - %2").arg(QLatin1String(function), text), level);
}

// Logs `message` (whose %1 is the reason) at level 2 and hands the reason out.
bool fail(const char *function, const QString &message, const QString &reason, QString *error)
{
    // The reason must be complete here: it is the last text put into the message, and nothing is
    // substituted afterwards.
    logAs(function, message.arg(reason), 2);
    if (error)
        *error = reason;
    // The result is constantly false, so a caller can log, hand out the reason and leave in one
    // return statement.
    return false;
}

// Takes the code as a value, so the caller can save errno before other calls overwrite it. The
// text is copied at once, since strerror() may reuse its buffer.
QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Whether an application runs, and asking it to quit, go through this
// session's bus, by the well-known name the application owns while it runs.
// No process is looked for, or signalled, by its name or its path: another
// login's copy, a test's, or any program that happens to share the name is
// none of ours.
const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString BusInterface = QStringLiteral("org.freedesktop.DBus");
const QString NoOwnerError = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

// A question to the bus itself about `name`, answered within the bound.
QDBusMessage askBus(QDBusConnection &bus, const QString &question, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(BusService, BusPath, BusInterface, question);
    call << name;
    // Blocks without serving the event loop, for at most 5000 ms. A missing answer comes back as a
    // message that is not a reply, which is why callers test the type before they read the
    // arguments.
    return bus.call(call, QDBus::Block, QCLoginItems::BusAnswerTimeout);
}

// Errors after which the application may still be on its way out: it left
// before it answered, or answers slowly while it saves.
bool mayStillQuit(const QDBusError &error)
{
    // Any other error counts as a refusal and ends the wait in stopApplicationWithName() at once;
    // an unknown method is one example.
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected
        || error.type() == QDBusError::Timeout || error.type() == QDBusError::TimedOut;
}

// The string escaping of the file format, for a value written by us: a
// backslash is doubled, and a leading blank (which readers would drop) is "\s".
QString escapeStringValue(const QString &value)
{
    QString out = value;
    // Doubling comes first, or the backslash of the "\s" added below would be doubled too. The
    // value " a\b" becomes "\sa\\b". Line breaks are not escaped, so the value must already be
    // free of them.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

// Undoes the string escapes "\s", "\n", "\t", "\r" and "\\"; any other
// backslash is kept with the character after it, so a value written by a
// lax program still reads as meant.
QString unescapeStringValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        // Consumes the escaped character together with its backslash, so the second of two
        // backslashes cannot start a new escape: "\\n" in the file reads as a backslash and an
        // "n", not as a line break.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        default:
            out.append(c);
            out.append(next);
        }
    }
    return out;
}

// The first argument of an Exec value whose string escapes are undone, with
// its quoting and "%%" undone; a null string when there is none or its
// quoting is broken.
QString programOfExec(const QString &exec)
{
    qsizetype i = 0;
    // Leading blanks are skipped; a value of blanks alone leaves the argument empty and ends in
    // the null string below.
    while (i < exec.size() && (exec.at(i) == QLatin1Char(' ') || exec.at(i) == QLatin1Char('\t')))
        ++i;
    QString argument;
    if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
        bool closed = false;
        for (++i; i < exec.size(); ++i) {
            const QChar c = exec.at(i);
            if (c == QLatin1Char('"')) {
                closed = true;
                ++i;
                break;
            }
            // Inside the quotes a backslash escapes only these four characters. Before any other
            // it is an ordinary character and is appended below, with the next one read on its
            // own.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                const QChar next = exec.at(i + 1);
                if (next == QLatin1Char('"') || next == QLatin1Char('`') || next == QLatin1Char('$')
                    || next == QLatin1Char('\\')) {
                    argument.append(next);
                    ++i;
                    continue;
                }
            }
            argument.append(c);
        }
        // A quoted argument is quoted whole: it ends at a blank or the end.
        if (!closed || (i < exec.size() && exec.at(i) != QLatin1Char(' ') && exec.at(i) != QLatin1Char('\t')))
            return QString();
    } else {
        // Without quotes the argument runs to the first blank and its backslashes are kept:
        // "/opt/a --x" gives "/opt/a".
        while (i < exec.size() && exec.at(i) != QLatin1Char(' ') && exec.at(i) != QLatin1Char('\t'))
            argument.append(exec.at(i++));
    }
    // Done after the quoting is undone, over the whole argument: "/a%%b" gives "/a%b". A single
    // "%" stays as it is.
    argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return argument.isEmpty() ? QString() : argument;
}

// Reads one entry file; the reason it cannot be used when it is broken.
std::optional<QCLoginItems::Entry> readEntry(const QString &filePath, QString *why)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // Asked only after the whole file was decoded; one bad byte sequence rejects the entry, so no
    // replacement characters reach a path.
    if (decoder.hasError()) {
        *why = QStringLiteral("not UTF-8 text");
        return std::nullopt;
    }
    QCLoginItems::Entry entry;
    entry.filePath = filePath;
    entry.fileName = QFileInfo(filePath).fileName();
    QString group;
    bool sawEntryGroup = false;
    // Empty lines are kept in the list, so n + 1 is the real line number in the reasons below.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The trimmed copy only decides what kind of line this is. The value is cut from the
        // untrimmed line, so blanks at its end survive.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                *why = QStringLiteral("line %1 is not a group header").arg(n + 1);
                return std::nullopt;
            }
            group = trimmed.mid(1, trimmed.size() - 2);
            if (group == DesktopEntryGroup)
                sawEntryGroup = true;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Zero means the line starts with "=", and -1 that it has none; blanks alone before the
        // "=" are no key either.
        if (equals <= 0 || line.left(equals).trimmed().isEmpty()) {
            *why = QStringLiteral("line %1 is not a key and value").arg(n + 1);
            return std::nullopt;
        }
        if (group.isEmpty()) {
            *why = QStringLiteral("line %1 comes before any group").arg(n + 1);
            return std::nullopt;
        }
        // Tested after the syntax checks, so a malformed line in another group still rejects the
        // file, while that group's valid keys are passed over.
        if (group != DesktopEntryGroup)
            continue;
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1);
        // Blanks after the "=" go before the escapes are undone; the other way round, a leading
        // "\s" would become a blank and be lost.
        while (value.startsWith(QLatin1Char(' ')) || value.startsWith(QLatin1Char('\t')))
            value.remove(0, 1);
        // A repeated key replaces the earlier value, so the last one in the group wins.
        entry.values.insert(key, unescapeStringValue(value));
    }
    if (!sawEntryGroup) {
        *why = QStringLiteral("no [Desktop Entry] group");
        return std::nullopt;
    }
    // Settled before the Exec checks, because an entry that is switched off needs no program. Such
    // an entry is returned with an empty path.
    entry.hidden = entry.values.value(QStringLiteral("Hidden")) == QLatin1String("true");
    if (entry.hidden)
        return entry;
    if (!entry.values.contains(QStringLiteral("Exec"))) {
        *why = QStringLiteral("no Exec key");
        return std::nullopt;
    }
    // The stored value has its string escapes undone already, so it goes straight to
    // programOfExec(); pathFromExecValue() would undo them a second time.
    const QString program = programOfExec(entry.values.value(QStringLiteral("Exec")));
    if (program.isEmpty()) {
        *why = QStringLiteral("the Exec line names no program");
        return std::nullopt;
    }
    entry.path = program;
    return entry;
}

} // namespace

QString QCLoginItems::autostartFolder()
{
    return Places::configDir() + QStringLiteral("/autostart");
}

QStringList QCLoginItems::systemAutostartFolders()
{
    QStringList folders;
    // Order is kept: "/a:b:/c" gives "/a/autostart" and "/c/autostart". The default folder is used
    // when the variable is unset, empty or holds only relative entries.
    const QString dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are invalid and ignored.
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir) + QStringLiteral("/autostart"));
    }
    if (folders.isEmpty())
        folders.append(QStringLiteral("/etc/xdg/autostart"));
    return folders;
}

QString QCLoginItems::entryFileName(const QString &name)
{
    // "%" is escaped as well, to keep names apart: "a/b" becomes "a%2Fb.desktop", while the name
    // "a%2Fb" becomes "a%252Fb.desktop". Only a leading dot is replaced, so ".a.b" gives
    // "%2Ea.b.desktop".
    QString out;
    out.reserve(name.size() + DesktopSuffix.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/'))
            out.append(QLatin1String("%2F"));
        else if (c == QLatin1Char('%'))
            out.append(QLatin1String("%25"));
        else if (i == 0 && c == QLatin1Char('.'))
            out.append(QLatin1String("%2E"));
        else
            out.append(c);
    }
    return out + DesktopSuffix;
}

QString QCLoginItems::execValueForPath(const QString &path)
{
    // The quoting of an Exec argument...
    QString quoted;
    // Room for a few escapes; a path that needs more just makes the string grow.
    quoted.reserve(path.size() + 8);
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    // ...then the string escaping of the file, then the field-code escape.
    QString value = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Must follow the quoting, so that the backslashes it added are doubled too: "/a$b" is quoted
    // as "/a\$b" and stored as "/a\\$b". Reading halves them first and then removes the quoting.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('%'), QLatin1String("%%"));
    return value;
}

QString QCLoginItems::pathFromExecValue(const QString &value)
{
    // The two layers come off in the reverse order of execValueForPath(): file escapes first, then
    // quotes and "%%".
    return programOfExec(unescapeStringValue(value));
}

QString QCLoginItems::refusalReason(const QString &text, const QString &what)
{
    if (text.isEmpty())
        return QStringLiteral("the %1 is empty").arg(what);
    if (!text.isValidUtf16())
        return QStringLiteral("the %1 is not valid Unicode").arg(what);
    // Line breaks are the dangerous case: one inside a name or path would end its line in the
    // entry file, and the rest would be read as further keys. The reason shows the code in four
    // hex digits, a line feed as U+000a.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the %1 holds the control character U+%2")
                .arg(what)
                .arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

bool QCLoginItems::writeEntry(const QString &filePath, const QString &name, const QString &path,
                              const QList<QPair<QString, QString>> &extraKeys, QString *error)
{
    // Checks nothing itself: name, path and extra values must have passed refusalReason() or be
    // known to hold no line breaks. The extra keys are written exactly as given.
    QString text = QStringLiteral("[%1]\n").arg(DesktopEntryGroup);
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=%1\n").arg(escapeStringValue(name));
    // Already carries the file's string escaping, so it must not go through escapeStringValue(),
    // which would double its backslashes again.
    text += QStringLiteral("Exec=%1\n").arg(execValueForPath(path));
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    for (const auto &[key, value] : extraKeys)
        text += QStringLiteral("%1=%2\n").arg(key, escapeStringValue(value));
    return AtomicFile::write(filePath, text.toUtf8(), error);
}

QList<QCLoginItems::Entry> QCLoginItems::entriesInFolder(const QString &folder)
{
    QList<Entry> entries;
    // A folder that cannot be opened for any reason gives an empty list with no log line; a caller
    // that needs to tell these cases apart must look at the folder first.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return entries; // no folder: no entries
    QStringList names;
    while (const dirent *item = ::readdir(dir)) {
        // Copied out at once, because the next readdir() may overwrite the item.
        const QString fileName = QFile::decodeName(item->d_name);
        if (!fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(DesktopSuffix))
            names.append(fileName);
    }
    ::closedir(dir);
    // Code-unit order: the same on every system, whatever the locale.
    std::sort(names.begin(), names.end());
    for (const QString &fileName : names) {
        const QString filePath = folder + QLatin1Char('/') + fileName;
        // Follows symbolic links, so a link to a regular file counts. Directories and dangling
        // links are passed over without a log line.
        if (!QFileInfo(filePath).isFile())
            continue;
        QString why;
        // Hidden entries are valid and are returned too, so callers have to test the flag
        // themselves.
        if (std::optional<Entry> entry = readEntry(filePath, &why))
            entries.append(*entry);
        else
            QCLOG(2, QStringLiteral("Skipping the broken autostart entry %1: %2").arg(filePath, why));
    }
    return entries;
}

bool QCLoginItems::applicationIsRunning(const QString &serviceName, QDBusConnection bus)
{
    if (serviceName.isEmpty())
        return false;
    if (!bus.isConnected()) {
        QCLOG(2, QStringLiteral("Cannot tell whether %1 runs: no session bus (%2)").arg(serviceName, bus.lastError().message()));
        return false;
    }
    // Only asks about ownership, so the question does not start a service that could be activated
    // under this name.
    const QDBusMessage answer = askBus(bus, QStringLiteral("NameHasOwner"), serviceName);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        QCLOG(2, QStringLiteral("Cannot tell whether %1 runs: the session bus did not answer (%2)").arg(serviceName, answer.errorMessage()));
        return false;
    }
    return answer.arguments().constFirst().toBool();
}

bool QCLoginItems::stopApplicationWithName(const BusApplication &application, QString *error, double timeoutSeconds, QDBusConnection bus)
{
    const QString message = QStringLiteral("Error occurred while quitting application: %1");
    // A reference into the caller's object, used again after the nested event loop, so that object
    // must stay alive and unchanged until this returns.
    const QString &name = application.serviceName;
    if (name.isEmpty())
        return fail(Q_FUNC_INFO, message, QStringLiteral("the application's bus name is empty"), error);
    if (!bus.isConnected())
        return fail(Q_FUNC_INFO, message, QStringLiteral("%1 cannot be asked to quit: no session bus (%2)").arg(name, bus.lastError().message()), error);

    // Watched before the owner is asked for, so that its leaving cannot slip
    // between the two.
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange);
    const QDBusMessage ownerAnswer = askBus(bus, QStringLiteral("GetNameOwner"), name);
    if (ownerAnswer.type() == QDBusMessage::ErrorMessage && ownerAnswer.errorName() == NoOwnerError)
        return true; // nothing runs
    if (ownerAnswer.type() != QDBusMessage::ReplyMessage || ownerAnswer.arguments().isEmpty())
        return fail(Q_FUNC_INFO, message, QStringLiteral("the session bus did not say who owns %1 (%2)").arg(name, ownerAnswer.errorMessage()), error);
    // The owner's unique connection name, not the well-known one. Should another process take over
    // the name meanwhile, the quit call still cannot reach it.
    const QString owner = ownerAnswer.arguments().constFirst().toString();

    bool gone = false;
    QString refusal;
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop,
                     [&](const QString &, const QString &, const QString &newOwner) {
                         // An empty new owner means the name was released, another one that it
                         // changed hands; both mean the asked process gave it up. A late signal
                         // announcing this same owner is ignored.
                         if (newOwner != owner) {
                             gone = true;
                             loop.quit();
                         }
                     });

    // The quit goes to the process that owns the name, and to no other.
    const int bound = static_cast<int>(std::clamp<qint64>(std::llround(timeoutSeconds * 1000.0), 0, INT_MAX));
    const QDBusMessage quit = QDBusMessage::createMethodCall(owner, application.quitObjectPath, application.quitInterface,
                                                             application.quitMethod);
    // The call and the deadline share one bound: 20.0 s gives 20000 ms. Clamping at 0 matters
    // here, since Qt reads a timeout of -1 as its own default.
    QDBusPendingCallWatcher answer(bus.asyncCall(quit, bound));
    // A successful answer does not end the wait: it only says that the request was taken, while
    // the name may be held until the application has finished.
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &loop, [&] {
        if (answer.isError() && !mayStillQuit(answer.error())) {
            // Falls back to the error's name when it has no text, since a non-empty refusal is
            // what selects the failure reason after the loop.
            refusal = answer.error().message().isEmpty() ? answer.error().name() : answer.error().message();
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    // The error says how long it waited: a coarse timer could end the wait early.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Counts from here, so the bus questions before and after come on top: with the defaults the
    // whole call can take about 5 + 20 + 5 seconds.
    deadline.start(bound);
    // Timers, events and other sources are served while it quits.
    loop.exec();
    if (gone)
        return true;
    // It may have left while the refusal or the deadline was on its way.
    if (!applicationIsRunning(name, bus))
        return true;
    // A refusal is reported ahead of the timeout text, because it ended the loop early and the
    // full time may not have passed.
    if (!refusal.isEmpty())
        return fail(Q_FUNC_INFO, message, QStringLiteral("%1 did not take the request to quit: %2").arg(name, refusal), error);
    return fail(Q_FUNC_INFO, message, QStringLiteral("%1 still runs %2 s after it was asked to quit").arg(name).arg(timeoutSeconds), error);
}

bool QCLoginItems::removeLoginItemWithName(const QString &name, QString *error)
{
    const QString message = QStringLiteral("Error occurred while removing login item: %1");
    // The same check as on installing, so a name that could not have been installed is reported
    // and not taken for a missing entry.
    const QString refused = refusalReason(name, QStringLiteral("login item name"));
    if (!refused.isEmpty())
        return fail(Q_FUNC_INFO, message, refused, error);
    const QString filePath = autostartFolder() + QLatin1Char('/') + entryFileName(name);
    // ENOENT and ENOTDIR both mean that there is no such entry, the latter because part of the
    // folder path is not a directory. Removing an absent item therefore succeeds and can be
    // repeated.
    if (::unlink(QFile::encodeName(filePath).constData()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        // Saved before the message is built, since the string work may change errno.
        const int code = errno;
        return fail(Q_FUNC_INFO, message, QStringLiteral("cannot remove %1: %2").arg(filePath, errnoText(code)), error);
    }
    return true;
}

bool QCLoginItems::installLoginItemWithName(const QString &name, const QString &path, QString *error)
{
    const QString message = QStringLiteral("Error occurred while installing login item: %1");
    QString refused = refusalReason(name, QStringLiteral("login item name"));
    if (refused.isEmpty())
        refused = refusalReason(path, QStringLiteral("login item path"));
    if (!refused.isEmpty())
        return fail(Q_FUNC_INFO, message, refused, error);
    const QString fileName = entryFileName(name);
    // Measured in encoded bytes, after escaping and with the suffix: ".desktop" takes 8 of the
    // 255, a "/" in the name takes 3, and a letter such as "é" takes 2 in UTF-8.
    if (QFile::encodeName(fileName).size() > MaximumFileNameBytes)
        return fail(Q_FUNC_INFO, message, QStringLiteral("the login item name is too long"), error);
    // Collected locally so that fail() both logs the reason and hands it to the caller.
    QString why;
    if (!writeEntry(autostartFolder() + QLatin1Char('/') + fileName, name, path, {}, &why))
        return fail(Q_FUNC_INFO, message, why, error);
    return true;
}

QString QCLoginItems::pathOfInstalledLoginItemWithName(const QString &name)
{
    // Every string contains the empty one, so without this test an empty name would match any
    // entry.
    if (name.isEmpty())
        return QString();
    const QString folder = autostartFolder();
    // Checked here because entriesInFolder() returns an empty list for an unreadable folder as
    // well as for a missing one. A missing folder is no error and simply finds nothing.
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isReadable()) {
        logAs(Q_FUNC_INFO,
              QStringLiteral("Error occurred while getting the list of the installed login items: %1")
                  .arg(QStringLiteral("cannot read %1").arg(folder)),
              2);
        return QString();
    }
    QString found;
    for (const Entry &entry : entriesInFolder(folder)) {
        // The search is in the program path, case-sensitive, and not in the entry's name: "app"
        // matches "/opt/app/run". The loop goes on after a match, so the last file name in order
        // wins.
        if (!entry.hidden && entry.path.contains(name))
            found = entry.path;
    }
    return found;
}
