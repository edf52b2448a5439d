/*
 * Writes a text crash log when the process gets one of the signals in kFatalSignals. install()
 * does in advance what a signal handler must not: it makes the folder, builds the header, copies
 * both into a free slot of g_prepared, publishes that slot through g_current and hooks the signals
 * and Qt's message handler. On a crash, fatalSignalHandler() lets one thread run writeCrashLog(),
 * which joins the prepared bytes with the time, signal and backtrace, then raises the signal again
 * with its default action. A qFatal text gets there through g_fatalMessage, filled before the
 * abort.
 */
#include "reporting/QCCrashLogWriter.h"

#include "foundation/QCLogger.h"
#include "platform/BundleInfo.h"
#include "platform/Places.h"

#include <QByteArray>
#include <QFile>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The folder, name and header capacities include the closing NUL: copyInto() refuses text that
// leaves no room for it.
constexpr size_t FolderCapacity = 4096;
constexpr size_t NameCapacity = 128;
constexpr size_t HeaderCapacity = 8192;
constexpr size_t MessageCapacity = 2048;
constexpr int MaxFrames = 256;
constexpr int MaxNameAttempts = 100;
constexpr size_t AltStackSize = 128 * 1024;

// The signals a crash log is written for, with how the log names them.
struct FatalSignal {
    int number;
    const char *exceptionType;
    const char *description;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "EXC_BAD_ACCESS (SIGSEGV)", "Segmentation fault"},
    {SIGBUS, "EXC_BAD_ACCESS (SIGBUS)", "Bus error"},
    {SIGILL, "EXC_BAD_INSTRUCTION (SIGILL)", "Illegal instruction"},
    {SIGFPE, "EXC_ARITHMETIC (SIGFPE)", "Floating point exception"},
    {SIGABRT, "EXC_CRASH (SIGABRT)", "Abort trap"},
};

// What the handler writes, made in advance. Two slots, so that install() can
// prepare a new header while a crash on another thread reads the current one.
struct Prepared {
    char folder[FolderCapacity];
    size_t folderLength;
    char executable[NameCapacity];
    size_t executableLength;
    char header[HeaderCapacity];
    size_t headerLength;
};

Prepared g_prepared[2];
// Index of the slot the handler reads; -1 until install() has filled one, and then no log is
// written.
std::atomic<int> g_current {-1};
// Set by the first thread to enter the handler and never cleared, so a process makes at most one
// attempt at a log.
std::atomic<bool> g_handling {false};
// The thread writing the crash log (0 while none is).
std::atomic<long> g_writerThread {0};
bool g_installed = false;

// The text of the last qFatal, one line, kept until the abort that follows it.
char g_fatalMessage[MessageCapacity];
// Zero means there is no text. The length is stored after the bytes, so a reader that sees it
// non-zero can read that many bytes of g_fatalMessage.
std::atomic<size_t> g_fatalLength {0};
QtMessageHandler g_previousMessageHandler = nullptr;

// Static because the kernel uses this memory for as long as the alternate stack is registered. It
// lets the handler run when the normal stack is used up.
alignas(16) char g_altStack[AltStackSize];
void *g_frames[MaxFrames];

// --- what the handler may use: no allocation, no locks, no Qt ---

size_t textLength(const char *text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void writeAll(int fd, const char *bytes, size_t length)
{
    // write() may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated; after another error the rest is given up, since the handler
    // has nowhere to report it.
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, textLength(text));
}

// Appends `value` in decimal, at least `width` digits, to `out` (room for 24).
char *putNumber(char *out, unsigned long long value, int width = 0)
{
    // Digits come out lowest first and are turned round at the end. For value 7 and width 2 the
    // array holds '7', '0' and "07" is written. The do loop makes 0 give one digit, and the
    // longest 64-bit value has 20, so 24 are enough. No NUL is added: callers work out the length
    // from the returned pointer.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 24);
    while (n < width && n < 24)
        digits[n++] = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

void writeNumber(int fd, unsigned long long value)
{
    char buffer[24];
    writeAll(fd, buffer, static_cast<size_t>(putNumber(buffer, value) - buffer));
}

void writeHex(int fd, uintptr_t value)
{
    // Room for "0x" and two digits for each byte of the value. Leading zeros are left out: 0x1f is
    // written as "0x1f" and zero as "0x0".
    char buffer[2 + sizeof(uintptr_t) * 2];
    char digits[sizeof(uintptr_t) * 2];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value > 0);
    buffer[0] = '0';
    buffer[1] = 'x';
    int i = 2;
    while (n > 0)
        buffer[i++] = digits[--n];
    writeAll(fd, buffer, static_cast<size_t>(i));
}

char *putText(char *out, const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        *out++ = text[i];
    return out;
}

struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// UTC calendar fields of seconds since 1970, by arithmetic (gmtime may lock).
CivilTime civilFromEpoch(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // C++ division rounds towards zero, so times before 1970 need a step back: second -1 gives day
    // 0 and rest -1, which becomes day -1 and rest 86399, that is 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to year/month/day in the proleptic Gregorian calendar (eras of 400 years).
    days += 719468;
    // The subtraction makes the division round down for negative days as well, so dayOfEra stays
    // within 0 to 146096. For second 0, days is 719468 here, which gives era 4, dayOfEra 135080
    // and yearOfEra 369.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month index 0 is March and 11 is February, so a leap day is the last day of the counted year
    // and needs no case of its own. For second 0, dayOfYear is 306, which gives index 10, day 1
    // and month 1.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime t {};
    t.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    t.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the counted year that began the March before, so they need
    // one more: 369 + 1600 + 1 = 1970.
    t.year = static_cast<long long>(yearOfEra) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    return t;
}

// The entry of a signal of the table (a plain search: safe in the handler).
const FatalSignal *fatalSignal(int signal)
{
    for (const FatalSignal &entry : kFatalSignals) {
        if (entry.number == signal)
            return &entry;
    }
    return nullptr;
}

const char *exceptionType(int signal)
{
    const FatalSignal *entry = fatalSignal(signal);
    return entry ? entry->exceptionType : "EXC_CRASH";
}

const char *signalDescription(int signal)
{
    const FatalSignal *entry = fatalSignal(signal);
    return entry ? entry->description : "Fatal signal";
}

// Opens a new crash log for `now`, never replacing one: a name that exists
// gets "_1", "_2", ... before ".crash". -1 when none can be made.
int openCrashLog(const Prepared &prepared, long long now)
{
    const CivilTime t = civilFromEpoch(now);
    // The 64 extra bytes hold the separators, 17 characters of date and time, a suffix up to
    // "_99", ".crash" and the NUL. A longer suffix or extension has to fit in there too.
    char path[FolderCapacity + NameCapacity + 64];
    char *p = putText(path, prepared.folder, prepared.folderLength);
    *p++ = '/';
    p = putText(p, prepared.executable, prepared.executableLength);
    *p++ = '_';
    p = putNumber(p, static_cast<unsigned long long>(t.year < 0 ? 0 : t.year), 4);
    *p++ = '-';
    p = putNumber(p, t.month, 2);
    *p++ = '-';
    p = putNumber(p, t.day, 2);
    *p++ = '-';
    p = putNumber(p, t.hour, 2);
    p = putNumber(p, t.minute, 2);
    p = putNumber(p, t.second, 2);
    // Each attempt rewinds to this point, so a new suffix replaces the one before:
    // "app_2024-05-06-070809.crash", then "app_2024-05-06-070809_1.crash".
    char *const stem = p;
    bool madeFolder = false;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        p = stem;
        if (attempt > 0) {
            *p++ = '_';
            p = putNumber(p, static_cast<unsigned long long>(attempt));
        }
        p = putText(p, ".crash", 6);
        *p = '\0';
        // O_EXCL makes the test for an existing name and the creation one step, and EEXIST then
        // leads to the next suffix. Mode 0600 keeps the log readable by its owner only.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT && !madeFolder) {
            // The folder went away since the start: make it again, once.
            madeFolder = true;
            char folder[FolderCapacity + 1];
            *putText(folder, prepared.folder, prepared.folderLength) = '\0';
            ::mkdir(folder, 0700);
            // Undoes the loop's increment, so the same name is tried again in the new folder.
            // madeFolder keeps this from repeating without end when the folder still cannot be
            // used.
            --attempt;
            continue;
        }
        return -1;
    }
    return -1;
}

void writeCrashLog(int signal, siginfo_t *info)
{
    // Pairs with the release store in install(): once the index is seen, the slot's bytes are
    // complete.
    const int slot = g_current.load(std::memory_order_acquire);
    if (slot < 0)
        return;
    const Prepared &prepared = g_prepared[slot];
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int fd = openCrashLog(prepared, static_cast<long long>(now.tv_sec));
    if (fd < 0)
        return;

    // The process id is asked for at crash time and not kept in the prepared header, so a process
    // forked after install() logs its own.
    writeText(fd, "Process:         ");
    writeAll(fd, prepared.executable, prepared.executableLength);
    writeText(fd, " [");
    writeNumber(fd, static_cast<unsigned long long>(::getpid()));
    writeText(fd, "]\n");
    writeAll(fd, prepared.header, prepared.headerLength);

    const CivilTime t = civilFromEpoch(static_cast<long long>(now.tv_sec));
    char stamp[64];
    char *s = putNumber(stamp, static_cast<unsigned long long>(t.year < 0 ? 0 : t.year), 4);
    *s++ = '-';
    s = putNumber(s, t.month, 2);
    *s++ = '-';
    s = putNumber(s, t.day, 2);
    *s++ = ' ';
    s = putNumber(s, t.hour, 2);
    *s++ = ':';
    s = putNumber(s, t.minute, 2);
    *s++ = ':';
    s = putNumber(s, t.second, 2);
    *s++ = '.';
    // Nanoseconds are cut to milliseconds and padded to three digits: 45000000 gives "045". The
    // fixed "+0000" holds because civilFromEpoch() counts in UTC.
    s = putNumber(s, static_cast<unsigned long long>(now.tv_nsec / 1000000), 3);
    s = putText(s, " +0000\n", 7);
    writeText(fd, "Date/Time:       ");
    writeAll(fd, stamp, static_cast<size_t>(s - stamp));
    writeText(fd, "Crashed Thread:  ");
    writeNumber(fd, static_cast<unsigned long long>(::syscall(SYS_gettid)));
    writeText(fd, "\n\nException Type:  ");
    writeText(fd, exceptionType(signal));
    writeText(fd, "\nException Codes: signal ");
    writeNumber(fd, static_cast<unsigned long long>(signal));
    if (info) {
        writeText(fd, ", code ");
        // writeNumber() takes no sign, so -6 is written as "-" and then 6. Widening before the
        // negation keeps the smallest int from overflowing.
        if (info->si_code < 0) {
            writeText(fd, "-");
            writeNumber(fd, static_cast<unsigned long long>(-static_cast<long long>(info->si_code)));
        } else {
            writeNumber(fd, static_cast<unsigned long long>(info->si_code));
        }
        // Only a fault the kernel raised has an address; a signal sent by a
        // process (code 0 or below) carries the sender's id in that place.
        if (info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE)) {
            writeText(fd, " at ");
            writeHex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
        }
    }

    // The reporter takes the line after this heading as the crash's reason.
    writeText(fd, "\n\nApplication Specific Information:\n");
    const size_t fatalLength = g_fatalLength.load(std::memory_order_acquire);
    // A qFatal text says more than "Abort trap", so it takes the place of the signal's
    // description. It is one line, as the reporter reads only the line after the heading.
    if (fatalLength > 0) {
        writeAll(fd, g_fatalMessage, fatalLength);
    } else {
        writeText(fd, signalDescription(signal));
        if (info && info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS)) {
            writeText(fd, " at address ");
            writeHex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
        }
    }

    writeText(fd, "\n\nBacktrace:\n");
    const int frames = backtrace(g_frames, MaxFrames);
    if (frames > 0)
        backtrace_symbols_fd(g_frames, frames, fd);
    writeText(fd, "\n");
    ::close(fd);
}

void fatalSignalHandler(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const long self = ::syscall(SYS_gettid);
    // A fault inside writeCrashLog() on the writing thread takes neither branch: it skips the log
    // and the wait and goes straight on to end the process.
    if (!g_handling.exchange(true)) {
        g_writerThread.store(self, std::memory_order_release);
        writeCrashLog(signal, info);
    } else if (g_writerThread.load(std::memory_order_acquire) != self) {
        // Another thread is writing the log: let it finish (it ends the
        // process when it re-raises) rather than cut the log short. The wait
        // is bounded, in case that thread is stuck.
        for (int waited = 0; waited < 100; ++waited) {
            // One step is 100 ms, so a hundred of them make about ten seconds.
            timespec step {0, 100 * 1000 * 1000};
            nanosleep(&step, nullptr);
        }
    }
    errno = savedErrno;

    // Die of the signal as the program would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    // The signal is blocked while its own handler runs. Without unblocking it, raise() would only
    // leave it pending until the handler returns.
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

// --- preparation (ordinary code) ---

// Keeps qFatal's text for the crash log as one line, then lets the handler
// that was there before report and abort as usual.
void fatalMessageCatcher(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        QByteArray line = message.toUtf8();
        for (char &c : line) {
            if (c == '\n' || c == '\r' || c == '\t')
                c = ' ';
        }
        // One byte is held back, so at most 2047 are kept. If the first byte left out is a
        // continuation byte, the loop steps back to the start of its character and drops that
        // character whole.
        qsizetype length = std::min<qsizetype>(line.size(), static_cast<qsizetype>(MessageCapacity - 1));
        // Never cut a UTF-8 sequence in half.
        while (length > 0 && length < line.size() && (static_cast<unsigned char>(line.at(length)) & 0xC0) == 0x80)
            --length;
        // The length goes to zero before the copy, so a crash on another thread meanwhile finds no
        // text rather than a mixture of two.
        g_fatalLength.store(0, std::memory_order_release);
        std::memcpy(g_fatalMessage, line.constData(), static_cast<size_t>(length));
        g_fatalLength.store(static_cast<size_t>(length), std::memory_order_release);
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
}

bool copyInto(char *target, size_t capacity, size_t &length, const QByteArray &bytes)
{
    // On failure the target is left as it was. The length is stored beside the bytes so that the
    // handler need not search for the NUL.
    if (static_cast<size_t>(bytes.size()) >= capacity)
        return false;
    std::memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
    target[bytes.size()] = '\0';
    length = static_cast<size_t>(bytes.size());
    return true;
}

QByteArray fileNameSafe(const QString &name)
{
    QByteArray safe = name.toUtf8();
    // Works byte by byte, so a character of two UTF-8 bytes becomes two underscores; "My App"
    // gives "My_App". Slashes are replaced as well, so the name cannot lead into another folder.
    for (char &c : safe) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok)
            c = '_';
    }
    return safe.isEmpty() ? QByteArrayLiteral("program") : safe;
}

QByteArray headerText(const QString &executableName)
{
    const QString shortVersion = BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString();
    const QString build = BundleInfo::value(QStringLiteral("CFBundleVersion")).toString();
    const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QString header;
    const auto line = [&header](const char *label, const QString &value) {
        header += QLatin1String(label) + value + QLatin1Char('\n');
    };
    line("Path:            ", path);
    line("Identifier:      ", executableName);
    // The form is "1.4 (27)", with "?" for a missing part. JVCrashReporter::versionLine() takes
    // its text from the line with this label, so the label has to stay in step with it.
    line("Version:         ", QStringLiteral("%1 (%2)").arg(shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion,
                                                            build.isEmpty() ? QStringLiteral("?") : build));
    line("Code Type:       ", QSysInfo::currentCpuArchitecture());
    line("OS Version:      ", QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                                               QSysInfo::kernelVersion()));
    QByteArray bytes = header.toUtf8();
    if (static_cast<size_t>(bytes.size()) >= HeaderCapacity)
        bytes.truncate(static_cast<qsizetype>(HeaderCapacity - 1));
    return bytes;
}

} // namespace

QString QCCrashLogWriter::crashReportsFolder()
{
    return Places::cordwynSupportDir() + QStringLiteral("/CrashReports");
}

bool QCCrashLogWriter::isInstalled()
{
    return g_installed;
}

void QCCrashLogWriter::install(const QString &executableName)
{
    const QString folder = crashReportsFolder();
    QString error;
    // A failure is only reported and the setup goes on, because openCrashLog() tries once more to
    // make a missing folder.
    if (!Places::makePrivateDir(folder, &error))
        QCLOG(2, QStringLiteral("Crash logs cannot be kept: %1").arg(error));

    // Picks the slot that is not in use: 0 on the first call, then 1 and 0 in turn. The current
    // slot is never written to, as a handler may be reading it.
    const int slot = g_current.load(std::memory_order_acquire) == 0 ? 1 : 0;
    Prepared &prepared = g_prepared[slot];
    // The name and header are shortened to fit beforehand, so only the folder can be refused here.
    // The slot published before, if any, then stays in force.
    if (!copyInto(prepared.folder, sizeof prepared.folder, prepared.folderLength, QFile::encodeName(folder))
        || !copyInto(prepared.executable, sizeof prepared.executable, prepared.executableLength,
                     fileNameSafe(executableName).left(NameCapacity - 1))
        || !copyInto(prepared.header, sizeof prepared.header, prepared.headerLength, headerText(executableName))) {
        QCLOG(2, QStringLiteral("Crash logs cannot be kept: the folder path %1 is too long").arg(folder));
        return;
    }
    g_current.store(slot, std::memory_order_release);

    // Later calls only renew the prepared text. Hooking the message handler again would make
    // fatalMessageCatcher() its own predecessor, and it would call itself without end.
    if (g_installed)
        return;
    g_installed = true;

    // Loads the unwinder now: the first backtrace() may allocate, a handler must not.
    void *frame[1];
    backtrace(frame, 1);

    stack_t altStack {};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof g_altStack;
    if (sigaltstack(&altStack, nullptr) != 0)
        QCLOG(2, QStringLiteral("No alternate signal stack: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));

    g_previousMessageHandler = qInstallMessageHandler(fatalMessageCatcher);

    struct sigaction action {};
    action.sa_sigaction = fatalSignalHandler;
    // SA_SIGINFO hands over the siginfo_t that holds the code and fault address, and SA_ONSTACK
    // selects the alternate stack registered above. SA_RESETHAND restores the default action as
    // soon as the handler is entered.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A signal that cannot be hooked is reported and passed over; the others still get the
    // handler.
    for (const FatalSignal &signal : kFatalSignals) {
        if (sigaction(signal.number, &action, nullptr) != 0)
            QCLOG(2, QStringLiteral("No crash log for signal %1: %2").arg(signal.number).arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}
