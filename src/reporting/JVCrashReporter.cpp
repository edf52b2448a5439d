/*
 * Finds the newest crash log of the application at start, decides whether it should be offered,
 * and shows it in a window from which the user can send, discard or postpone it; the same window
 * also serves for plain feedback. checkForCrash counts new logs, filters them by date and version,
 * builds the report text and creates a reporter, which owns itself through its window. The console
 * log is read on a worker thread, and the window is brought up only once that text is back on the
 * main thread. Two dates in the user defaults carry state between runs: the last crash counted and
 * the last report dealt with.
 */
#include "reporting/JVCrashReporter.h"

#include "foundation/QCBundleExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCVersion.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "reporting/JVSystemInfo.h"
#include "reporting/QCConsoleLogFetcher.h"
#include "reporting/QCCrashLogWriter.h"
#include "reporting/QCScoutSumbitter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <QVBoxLayout>

#include <exception>

namespace {

// Where the console log is read, off the main thread. A read still running
// when the application ends finishes first.
QThreadPool *consoleLogReaders()
{
    static QThreadPool *const pool = [] {
        auto *workers = new QThreadPool;
        // With one thread the reads run one after another, so a second reporter's console text
        // waits for the first one's.
        workers->setMaxThreadCount(1);
        qAddPostRoutine([] { consoleLogReaders()->waitForDone(); });
        return workers;
    }();
    return pool;
}

// The reporters now alive. The entries are guarded pointers, so one whose reporter is gone reads
// as null rather than dangling.
QList<QPointer<JVCrashReporter>> &registry()
{
    static QList<QPointer<JVCrashReporter>> reporters;
    return reporters;
}

// Closes every reporter when the process's singletons are reset (tests).
void closeAllReporters()
{
    // Works on a copy, since each destructor removes its own entry from the registry and would
    // change the list under the loop.
    const QList<QPointer<JVCrashReporter>> reporters = registry();
    registry().clear();
    for (const QPointer<JVCrashReporter> &reporter : reporters)
        delete reporter.data();
}

QString displayName()
{
    const QString name = BundleInfo::value(QStringLiteral("CFBundleName")).toString();
    return name.isEmpty() ? JVCrashReporter::applicationName() : name;
}

// The length of the start of `data` that is valid UTF-8 text: it ends before
// the first NUL byte, invalid or overlong sequence, surrogate, or a sequence
// cut off by the end.
qsizetype validUtf8Prefix(const QByteArray &data)
{
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(data.at(i));
        // NUL is valid UTF-8 but ends the text here: in a log it marks a stretch that holds no
        // text.
        if (c == 0)
            break;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // `length` counts the whole sequence with its lead byte, `code` collects the payload bits,
        // and `minimum` is the smallest value that needs this length. For C3 A9 the lead gives 3,
        // and 3 shifted by six bits plus 29 hex makes E9, which passes the minimum of 80 hex.
        int length;
        char32_t code;
        char32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or F8 and above, cannot start a sequence.
            break;
        }
        if (i + length > n)
            break;
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(data.at(i + k));
            if ((next & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Below the minimum means overlong: C0 80 decodes to 0, though two bytes must give at
        // least 80 hex. `i` still points at the lead byte here, so no part of a bad sequence is
        // counted.
        if (!ok || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            break;
        i += length;
    }
    return i;
}

// A property-list value written the way the old platform described its dictionaries.
QString describe(const QVariant &value, int depth)
{
    // `indent` places the closing bracket and `inner` the entries, four spaces deeper. At depth 0
    // a map with a = 1 becomes "{", then "    a = 1;", then "}" on lines of their own. The opening
    // bracket gets no indent because the caller has already written the start of its line.
    const QString indent(depth * 4, QLatin1Char(' '));
    const QString inner((depth + 1) * 4, QLatin1Char(' '));
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        // QVariantMap iterates in key order, so the same preferences give the same text each time.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            text += inner + describe(it.key(), depth + 1) + QStringLiteral(" = ") + describe(it.value(), depth + 1) + QStringLiteral(";\n");
        return text + indent + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QStringList items;
        for (const QVariant &item : list)
            items << inner + describe(item, depth + 1);
        // Commas stand only between items, and the newline before the closing bracket is added
        // only when there are items; an empty list gives "(" and ")" on two lines.
        return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + (items.isEmpty() ? QString() : QStringLiteral("\n"))
             + indent + QLatin1Char(')');
    }
    case QMetaType::QDateTime:
        // The conversion to UTC must come first, since the "+0000" is fixed text and not computed
        // from the value.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // At most 64 bytes are written, as 128 hex digits; "..." marks a longer value, so that
        // large blobs do not swell the report.
        const QString hex = QString::fromLatin1(bytes.left(64).toHex());
        return QStringLiteral("<%1%2>").arg(hex, bytes.size() > 64 ? QStringLiteral("...") : QString());
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        break;
    }
    const QString text = value.toString();
    // Text made up of these characters stands bare, everything else is quoted. The empty string
    // does not match, as the pattern needs at least one character, and comes out as a pair of
    // quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.$/:-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Backslashes go first; done later, this would double the ones that the next two replacements
    // put in.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ghz(int clockMHz)
{
    // Two decimals: 2400 MHz becomes "2.40".
    return QString::number(clockMHz / 1000.0, 'f', 2);
}

void logCheckError(const QString &what)
{
    QCLOG(2, QStringLiteral("Error during check for crash: %1").arg(what));
}

// The body of checkForCrash, without its exception guard. Counting comes before the tests that may
// reject the log, so a crash that is not offered, for instance because of its version, is still
// counted.
void checkForCrashUnguarded()
{
    const QString app = JVCrashReporter::applicationName();
    const QString path = JVCrashReporter::findCrashReportPath(app, QCCrashLogWriter::crashReportsFolder());
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QDateTime logDate = info.lastModified();
    if (!info.exists() || !logDate.isValid())
        return;

    // Count each log once, however often it is offered.
    UserDefaults &defaults = UserDefaults::standard();
    const QDateTime lastCrash = defaults.dateForKey(JVCrashReporterLastCrashDateKey);
    // The comparison is strict, so a log whose date equals the stored one adds nothing to the
    // count.
    if (!lastCrash.isValid() || lastCrash.toMSecsSinceEpoch() < logDate.toMSecsSinceEpoch()) {
        defaults.setValue(JVCrashReporterLastCrashDateKey, logDate);
        defaults.setValue(JVCrashReporterNumberOfCrashesKey, defaults.integerForKey(JVCrashReporterNumberOfCrashesKey) + 1);
        defaults.synchronize();
    }

    // Offered only when newer than the last report the user sent or discarded.
    const double lastReport = defaults.doubleForKey(JVCrashReporterLastCrashReportDateKey);
    // Dates are compared in seconds with fractions, the form in which storeReportDate saves them.
    // Equal dates count as dealt with, and written as a negation the test also turns away a stored
    // value that is not a number.
    if (!(lastReport < logDate.toMSecsSinceEpoch() / 1000.0))
        return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logCheckError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    // The log is complete only if it fits the limit and the read returned every byte. A longer
    // file or a short read goes on as incomplete, and crashLogFromData then marks where the text
    // stops.
    const qint64 size = file.size();
    const QByteArray data = file.read(JVCrashReporter::MaximumReportBytes);
    const bool complete = size <= JVCrashReporter::MaximumReportBytes && data.size() == size;
    const QString crashLog = JVCrashReporter::crashLogFromData(data, complete);

    const QString version = JVCrashReporter::versionLine(crashLog);
    // versionLine returns null both for a missing line and for a blank one, so this single test
    // covers the two cases.
    if (version.isNull()) {
        QCLOG(2, QStringLiteral("The crash log %1 has no \"Version:\" line; it is not offered").arg(path));
        return;
    }
    const QCVersion crashedVersion = QCVersion::versionWithCrashReporterString(version);
    const QCVersion runningVersion = QCVersion::versionWithBundle();
    // Only crashes of the version now running are offered. The report date stays untouched, so the
    // same log is examined again at the next check.
    if (crashedVersion != runningVersion) {
        QCLOG(1, QStringLiteral("The crash log %1 is of version %2, not of %3; it is not offered")
                     .arg(path, crashedVersion.description(), runningVersion.description()));
        return;
    }

    // A second check while the same crash is on screen offers it once.
    for (const JVCrashReporter *open : JVCrashReporter::openReporters()) {
        // Feedback windows carry no crash date and are passed over; a crash window with this log's
        // date means the crash is already on screen.
        if (!open->feedbackMode() && open->crashDate() == logDate)
            return;
    }
    const QString report = JVCrashReporter::reportText(JVMachineName(), JVCountCores(), JVClockSpeed(), crashLog,
                                                       JVCrashReporter::preferencesText());
    // Lives as long as its window.
    new JVCrashReporter(report, logDate);
}

} // namespace

// --- the rules ---

QString JVCrashReporter::applicationName()
{
    // The name also selects the crash logs and the console log, so it comes from the executable
    // and not from the display name.
    const QString executable = BundleInfo::value(QStringLiteral("CFBundleExecutable")).toString();
    if (!executable.isEmpty())
        return executable;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString JVCrashReporter::findCrashReportPath(const QString &app, const QString &folder)
{
    // The underscore belongs to the match: "Foo" finds "Foo_1.crash" but not "FooBar_1.crash".
    const QString prefix = app + QLatin1Char('_');
    QString newestPath;
    QDateTime newestDate;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".crash")))
            continue;
        const QDateTime date = info.lastModified();
        // On equal dates the path that sorts first wins, so the result does not depend on the
        // order in which the folder is listed.
        if (newestPath.isEmpty() || date > newestDate || (date == newestDate && info.filePath() < newestPath)) {
            newestPath = info.filePath();
            newestDate = date;
        }
    }
    return newestPath;
}

// Turns the raw bytes into the text of the last report in the file. Damage does not discard the
// log: the readable lines before it stay, followed by UnreadableReportText.
QString JVCrashReporter::crashLogFromData(const QByteArray &data, bool complete)
{
    const qsizetype valid = validUtf8Prefix(data);
    QString text;
    if (complete && valid == data.size()) {
        text = QString::fromUtf8(data);
    } else {
        // Keep the whole lines that can be read; mark where reading stopped.
        const qsizetype lineEnd = valid > 0 ? data.lastIndexOf('\n', valid - 1) : -1;
        // With "ab", a newline, "cd" and then a NUL, five bytes are valid and the last newline is
        // at 2, so "ab" and its newline are kept and the mark follows. Without any newline lineEnd
        // is -1 and only the mark remains.
        text = QString::fromUtf8(data.left(lineEnd + 1)) + UnreadableReportText;
    }
    const QStringList pieces = text.split(ReportSeparator);
    // Searches from the end, because a file may hold several reports and blank text may follow the
    // last separator.
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return *it;
    }
    // Reached when every piece is blank, as with an empty file.
    return UnreadableReportText;
}

QString JVCrashReporter::versionLine(const QString &crashLog)
{
    // A line of its own: "OS Version:" must not count.
    static const QRegularExpression line(QStringLiteral("^Version:([^\\n]*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(crashLog);
    if (!match.hasMatch())
        return {};
    // Trimming also drops a carriage return before the line's end. A blank version is returned as
    // null, which callers test for.
    const QString version = match.captured(1).trimmed();
    return version.isEmpty() ? QString() : version;
}

QString JVCrashReporter::corePrefix(int cores)
{
    // Four cores give "4x ", so the line reads "CPU Speed: 4x 2.40 GHz"; a single core or an
    // unknown count adds nothing.
    return cores > 1 ? QStringLiteral("%1x ").arg(cores) : QString();
}

QString JVCrashReporter::reportText(const QString &machine, int cores, int clockMHz, const QString &crashLog,
                                    const QString &preferences)
{
    // All values go in through one arg() call, which substitutes in a single pass. Chained calls
    // would treat a "%1" inside the crash log or the preferences as a place to fill.
    return QStringLiteral("Model: %1\nCPU Speed: %2%3 GHz\n%4\n\nPreferences:\n%5")
        .arg(machine, corePrefix(cores), ghz(clockMHz), crashLog, preferences);
}

// Tries three sources, the most telling first: the reason of an uncaught exception, the first line
// of the application's own information, then the exception type. Returns null when none is found,
// which buildWindow replaces with a fixed text.
QString JVCrashReporter::crashReasonFromReport(const QString &report)
{
    const auto restOfLine = [&report](qsizetype from) {
        const qsizetype end = report.indexOf(QLatin1Char('\n'), from);
        // Without a further newline the length is -1, which makes mid() return everything up to
        // the end.
        return report.mid(from, end < 0 ? -1 : end - from);
    };
    // An uncaught exception's reason: to the end of its line, not of the report.
    const QString reasonMarker = QStringLiteral(", reason: '");
    qsizetype at = report.indexOf(reasonMarker);
    if (at >= 0) {
        QString reason = restOfLine(at + reasonMarker.size());
        // The marker already took the opening quote, so for ", reason: 'bad index'" only the
        // closing one is left to remove. A line that was cut off has none and stays whole.
        if (reason.endsWith(QLatin1Char('\'')))
            reason.chop(1);
        return reason;
    }
    const QString applicationMarker = QStringLiteral("Application Specific Information:\n");
    at = report.indexOf(applicationMarker);
    if (at >= 0) {
        const QString reason = restOfLine(at + applicationMarker.size());
        // The mark of a log that could not be read is no reason.
        if (!reason.trimmed().isEmpty() && reason != UnreadableReportText)
            return reason;
    }
    const QString typeMarker = QStringLiteral("Exception Type:");
    at = report.indexOf(typeMarker);
    // The spaces after the colon are still there; buildWindow trims them.
    if (at >= 0)
        return restOfLine(at + typeMarker.size());
    return {};
}

QString JVCrashReporter::preferencesText()
{
    const QString path = UserDefaults::standard().filePath();
    // A missing file gives the same text that describe() makes of an empty dictionary.
    if (!QFileInfo::exists(path))
        return QStringLiteral("{\n}");
    QString error;
    // Reads the file itself, so the report shows saved values only and not registered defaults. A
    // failed read is told in the text instead of holding up the report.
    const QVariant domain = PropertyList::readFile(path, &error);
    if (!domain.isValid())
        return QStringLiteral("(The preferences could not be read: %1)").arg(error);
    return describe(domain, 0);
}

// --- the reporter ---

JVCrashReporter::JVCrashReporter(QObject *parent)
    : QObject(parent)
{
    // The mode must be set first: buildWindow and readConsoleLog both branch on it.
    m_feedbackMode = true;
    buildWindow();
    readConsoleLog();
}

// `logString` is the full text made by reportText, with the machine's facts and the preferences
// around the log. `crashDate` is the log's modification time; it bounds the console excerpt and
// later the stored report date.
JVCrashReporter::JVCrashReporter(const QString &logString, const QDateTime &crashDate, QObject *parent)
    : QObject(parent)
    , m_logString(logString)
    , m_crashDate(crashDate)
{
    m_feedbackMode = false;
    buildWindow();
    readConsoleLog();
}

JVCrashReporter::~JVCrashReporter()
{
    registry().removeAll(QPointer<JVCrashReporter>(this));
    // Also sweeps out entries that have gone null.
    registry().removeAll(QPointer<JVCrashReporter>());
    if (m_reportWindow) {
        // The window must not ask for this reporter's deletion again.
        disconnect(m_reportWindow, nullptr, this, nullptr);
        // The window goes while the reporter is still whole, since its keep-open condition reads
        // m_submitter through `this`.
        delete m_reportWindow.data();
    }
}

// The caller need not delete the result: the reporter ends when its window is closed.
JVCrashReporter *JVCrashReporter::makeFeedbackReporter()
{
    return new JVCrashReporter;
}

QDialog *JVCrashReporter::reportWindow() const
{
    return m_reportWindow.data();
}

QList<JVCrashReporter *> JVCrashReporter::openReporters()
{
    QList<JVCrashReporter *> open;
    for (const QPointer<JVCrashReporter> &reporter : registry()) {
        if (reporter)
            open << reporter.data();
    }
    return open;
}

void JVCrashReporter::checkForCrash()
{
    // An exception ends here as a log line, so a failing check does not keep the application from
    // starting.
    try {
        checkForCrashUnguarded();
    } catch (const std::exception &e) {
        logCheckError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        logCheckError(QStringLiteral("unknown exception"));
    }
}

// Builds the submitter and the whole dialog but does not show it; displayCrashReporter does that
// once the console text has arrived.
void JVCrashReporter::buildWindow()
{
    SingletonRegistry::registerResetOnce(&registry(), &closeAllReporters);
    registry() << QPointer<JVCrashReporter>(this);

    // The submitter: who reports, and where in the tracker.
    m_submitter = new QCScoutSumbitter(this);
    const QString user = QCBundleExtensions::scoutUsername();
    m_submitter->setScoutUsername(user.isEmpty() ? QStringLiteral("RadeRiv") : user);
    const QVariantMap settings = QCBundleExtensions::crashReporterDict();
    // Project and area are passed on only when the settings name them; otherwise the submitter
    // keeps its own values.
    if (settings.contains(QStringLiteral("Project")))
        m_submitter->setScoutProject(settings.value(QStringLiteral("Project")).toString());
    if (settings.contains(QStringLiteral("Area")))
        m_submitter->setScoutArea(settings.value(QStringLiteral("Area")).toString());
    m_submitter->setMessage(QStringLiteral(""));
    m_submitter->setForceNewBug(true);

    auto *window = new QDialog;
    m_reportWindow = window;
    window->setObjectName(QStringLiteral("JVCrashReporter"));
    // close() deletes the dialog, and its destroyed signal then deletes the reporter. Closing by
    // the title bar stores no report date, so it has the effect of remindMeLater.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(m_feedbackMode ? tr("Feedback for %1").arg(displayName())
                                          : tr("Problem Report for %1").arg(displayName()));
    window->resize(640, 500);
    // Closing the window in any way ends the reporter.
    connect(window, &QObject::destroyed, this, &QObject::deleteLater);
    // While a report is on its way the window stays: closing it would drop the
    // report and what the user typed without a word.
    QCWidgetExtensions::keepOpenWhile(window, [this] { return m_submitter->isSending(); });

    auto *layout = new QVBoxLayout(window);
    auto *top = new QHBoxLayout;
    const QString logoName = settings.value(QStringLiteral("Logo")).toString();
    if (!logoName.isEmpty()) {
        const QIcon logo = QIcon::fromTheme(logoName);
        if (!logo.isNull()) {
            auto *logoLabel = new QLabel(window);
            logoLabel->setObjectName(QStringLiteral("logoLabel"));
            logoLabel->setPixmap(logo.pixmap(64, 64));
            top->addWidget(logoLabel, 0, Qt::AlignTop);
        }
    }
    m_explanationField = new QLabel(window);
    m_explanationField->setObjectName(QStringLiteral("explanationField"));
    m_explanationField->setWordWrap(true);
    QString explanation = m_feedbackMode
        ? tr("Tell us what you think of %%APPNAME, or describe a problem you ran into. The information about your "
             "system and the recent log lines in the other tabs are sent with your message.")
        : tr("%%APPNAME quit unexpectedly the last time it ran. You can help us fix the problem by sending this "
             "report. Please describe what you were doing when it happened.");
    // Filled in after translation, so translated texts must keep "%%APPNAME" unchanged.
    explanation.replace(QStringLiteral("%%APPNAME"), displayName());
    m_explanationField->setText(explanation);
    top->addWidget(m_explanationField, 1);
    layout->addLayout(top);

    const auto textField = [window](const char *name, bool readOnly) {
        auto *field = new QPlainTextEdit(window);
        field->setObjectName(QLatin1String(name));
        field->setReadOnly(readOnly);
        // Logs depend on their columns and line breaks, hence the fixed font and no wrapping; the
        // user's own text keeps the normal look.
        if (readOnly) {
            field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            field->setLineWrapMode(QPlainTextEdit::NoWrap);
        }
        return field;
    };
    m_switchTabView = new QTabWidget(window);
    m_switchTabView->setObjectName(QStringLiteral("switchTabView"));
    m_informationField = textField("informationField", false);
    m_informationField->setPlaceholderText(m_feedbackMode ? tr("Type your feedback here.")
                                                          : tr("What were you doing when the problem happened?"));
    m_crashLogField = textField("crashLogField", true);
    m_consoleLogField = textField("consoleLogField", true);
    const auto addPage = [this](const char *name, QWidget *field, const QString &label) {
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(name));
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->addWidget(field);
        m_switchTabView->addTab(page, label);
    };
    addPage("informationTab", m_informationField, tr("Description"));
    addPage("crashLogTab", m_crashLogField, m_feedbackMode ? tr("System Information") : tr("Crash Log"));
    addPage("consoleLogTab", m_consoleLogField, tr("Console"));
    layout->addWidget(m_switchTabView, 1);

    auto *bottom = new QHBoxLayout;
    m_progressIndicator = new QProgressBar(window);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(160);
    QSizePolicy keepPlace = m_progressIndicator->sizePolicy();
    // The hidden bar keeps its space, so the row does not shift when sending starts or ends.
    keepPlace.setRetainSizeWhenHidden(true);
    m_progressIndicator->setSizePolicy(keepPlace);
    bottom->addWidget(m_progressIndicator);
    bottom->addStretch(1);
    m_discardButton = new QPushButton(m_feedbackMode ? tr("Cancel") : tr("Discard"), window);
    m_discardButton->setObjectName(QStringLiteral("discardButton"));
    m_remindButton = new QPushButton(tr("Remind me later"), window);
    m_remindButton->setObjectName(QStringLiteral("remindButton"));
    m_sendButton = new QPushButton(tr("Send"), window);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setDefault(true);
    bottom->addWidget(m_discardButton);
    bottom->addWidget(m_remindButton);
    bottom->addWidget(m_sendButton);
    layout->addLayout(bottom);
    connect(m_sendButton, &QPushButton::clicked, this, &JVCrashReporter::sendCrashReport);
    connect(m_discardButton, &QPushButton::clicked, this, &JVCrashReporter::discardCrashReport);
    connect(m_remindButton, &QPushButton::clicked, this, &JVCrashReporter::remindMeLater);
    // Must come after the progress bar and all three buttons exist, as setBusy touches each of
    // them.
    setBusy(false);

    if (m_feedbackMode) {
        // There is nothing to be reminded of without a crash, so feedback offers only cancel and
        // send.
        m_remindButton->hide();
        // The machine's facts as a crash report gives them, the system's version in the log's place.
        m_crashLogField->setPlainText(
            QStringLiteral("Application: %1 %2\n").arg(displayName(), BundleInfo::value(QStringLiteral("CFBundleVersion")).toString())
            + reportText(JVMachineName(), JVCountCores(), JVClockSpeed(), QStringLiteral("System Version: ") + JVSystemVersionString(),
                         preferencesText()));
    } else {
        m_crashLogField->setPlainText(m_logString);
        // Taken from the report before m_logString is cleared below. With the reason "bad index"
        // in the application Foo the description sent becomes "Foo: bad index".
        const QString reason = crashReasonFromReport(m_logString);
        m_crashReason = QStringLiteral("%1: %2").arg(applicationName(),
                                                     reason.isNull() ? QStringLiteral("Unknown crash") : reason.trimmed());
        // From here on the text field holds the only copy, and sendCrashReport reads it back from
        // there.
        m_logString.clear();
    }
}

void JVCrashReporter::readConsoleLog()
{
    // The logger is asked here, on the main thread; the file is read on a worker.
    const QString path = QCConsoleLogFetcher::logFilePathForApplication(applicationName());
    QDateTime since;
    QDateTime before;
    if (!m_feedbackMode) {
        // Only the last ConsoleLogSeconds before the crash are wanted. Feedback has no such moment
        // and passes two invalid dates.
        since = m_crashDate.addSecs(-ConsoleLogSeconds);
        before = m_crashDate;
    }
    // The worker only reads the text; the reporter, if it is still there,
    // shows it on its own thread. Nothing of the reporter is touched from the
    // worker, and the application waits for it as it ends, so that it never
    // reads on while the program's statics are torn down.
    const QPointer<JVCrashReporter> self(this);
    consoleLogReaders()->start([self, path, since, before] {
        const QString log = QCConsoleLogFetcher::readConsoleLog(path, since, before);
        // The application object may already be gone by the time the read ends; the text is then
        // dropped.
        if (QCoreApplication *application = QCoreApplication::instance()) {
            // Queued on the application and not on the reporter, which may have been deleted
            // meanwhile. `self` is tested on the main thread, where reporters are deleted too, so
            // it cannot vanish between test and call.
            QMetaObject::invokeMethod(application, [self, log] {
                if (self)
                    self->displayCrashReporter(log);
            }, Qt::QueuedConnection);
        }
    });
}

void JVCrashReporter::displayCrashReporter(const QString &log)
{
    if (!m_reportWindow)
        return;
    // The heading is part of the field's text because sendCrashReport copies the field as it
    // stands.
    m_consoleLogField->setPlainText(log.isEmpty() ? QStringLiteral("Console log:\n\n(No console log entries found.)")
                                                  : QStringLiteral("Console log:\n\n%1").arg(log));
    m_displayed = true;
    QCWidgetExtensions::bringToFront(m_reportWindow);
}

void JVCrashReporter::setBusy(bool busy)
{
    if (busy) {
        // An empty range makes Qt draw a moving bar without a percentage; the range of 0 to 1
        // below stops it.
        m_progressIndicator->setRange(0, 0);
        m_progressIndicator->show();
    } else {
        m_progressIndicator->setRange(0, 1);
        m_progressIndicator->setValue(0);
        m_progressIndicator->hide();
    }
    m_sendButton->setEnabled(!busy);
    m_remindButton->setEnabled(!busy);
    m_discardButton->setEnabled(!busy);
}

void JVCrashReporter::sendCrashReport()
{
    // A second call while a report is under way would change the submitter's fields in the middle
    // of sending.
    if (m_submitter->isSending())
        return;
    setBusy(true);
    // In feedback mode m_crashReason was not set, so the description is empty there.
    m_submitter->setDescription(m_crashReason);
    // One arg() call for all three texts, so that a "%2" typed by the user or found in a log stays
    // as it is.
    m_submitter->setExtra(QStringLiteral("%1\n\n==============================\nCrash log:\n%2\n\n==============================\n%3")
                              .arg(m_informationField->toPlainText(), m_crashLogField->toPlainText(),
                                   m_consoleLogField->toPlainText()));
    // The answer may come after the reporter has gone; the guarded pointer turns such a late call
    // into nothing.
    QPointer<JVCrashReporter> self(this);
    QCScoutSumbitterDelegate delegate;
    delegate.scoutSubmitSucceededWithResponse = [self](const QString &) {
        if (self)
            self->showFinishedMessage(QCError());
    };
    // The submitter's failures always carry their error.
    delegate.scoutSubmitFailedWithError = [self](const QCError &error) {
        if (self)
            self->showFinishedMessage(error);
    };
    m_submitter->sendReport(delegate);
}

// Both outcomes end here, and a null error stands for success. On failure the window stays open
// with its text and working buttons, so the user can try again, and no report date is stored.
void JVCrashReporter::showFinishedMessage(const QCError &error)
{
    setBusy(false);
    if (error.isNull()) {
        if (!m_feedbackMode)
            storeReportDate();
        closeWindow();
        return;
    }
    const Alert alert {m_feedbackMode ? tr("Couldn't send your feedback.") : tr("Couldn't send the crash report."),
                       error.localizedDescription(), {tr("OK")}};
    QCModalRunner::runAlert(alert, m_reportWindow);
}

void JVCrashReporter::storeReportDate()
{
    UserDefaults &defaults = UserDefaults::standard();
    // Never before the crash itself: a log stamped ahead of the clock would
    // otherwise be offered again at every start.
    QDateTime dealtWith = Clock::now();
    // With a crash stamped 10:05 and a clock at 10:00, 10:05 is stored. checkForCrash offers only
    // logs newer than this date, so that one is settled.
    if (m_crashDate.isValid() && m_crashDate > dealtWith)
        dealtWith = m_crashDate;
    defaults.setValue(JVCrashReporterLastCrashReportDateKey, dealtWith.toMSecsSinceEpoch() / 1000.0);
    defaults.synchronize();
}

void JVCrashReporter::discardCrashReport()
{
    // Stores the same date as a successful send: a discarded crash is not offered again, while a
    // newer one is.
    if (!m_feedbackMode)
        storeReportDate();
    closeWindow();
}

// Stores no date on purpose, so the same log still counts as new at the next check.
void JVCrashReporter::remindMeLater()
{
    closeWindow();
}

void JVCrashReporter::closeWindow()
{
    // Closing deletes the dialog, which in turn deletes the reporter. Without a window nothing
    // would start that chain, so the reporter asks for its own deletion.
    if (m_reportWindow)
        m_reportWindow->close();
    else
        deleteLater();
}
