/*
 * Turns INI text and XML into variant maps. parseINIFile reads the file and passes its text to
 * parseINIText, which walks it once as a state machine and stops at the first character that
 * breaks the rules. The XML functions leave both reading and conversion to QCXMLElement. Text that
 * cannot be parsed is logged and gives nullopt, which a caller can tell from an empty map.
 */
#include "interfacekit/QCDictionaryParsers.h"

#include "foundation/QCLogger.h"
#include "foundation/QCXMLElement.h"

#include <QFile>

namespace {

// What the parser is in the middle of. Start lasts until the first kept character and, unlike
// LineStart, refuses a line feed.
enum class INIState {
    Start,
    AfterOpenBracket,
    LineStart,
    InSectionName,
    InKey,
    AfterEquals,
    InValue,
};

// Control and format characters are dropped; the halves of a character beyond
// the Basic Multilingual Plane are not, so such characters survive.
bool isSkippedCharacter(QChar c)
{
    // Private-use and unassigned characters are not printable to Qt either, so they are dropped
    // too.
    return !c.isPrint() && !c.isSurrogate();
}

} // namespace

std::optional<QVariantMap> QCDictionaryParsers::parseINIFile(const QString &path)
{
    QFile file(path);
    QString text;
    // Bytes that are not valid UTF-8 become replacement characters and do not fail the read.
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    else
        QCLOG(1, QStringLiteral("Cannot read %1 (%2); reading it as empty").arg(path, file.errorString()));
    return parseINIText(text, path);
}

std::optional<QVariantMap> QCDictionaryParsers::parseINIText(const QString &text, const QString &origin)
{
    QVariantMap top;
    // The open section, gathered here and stored under its name when the next
    // section starts and at the end.
    std::optional<QString> sectionName;
    QVariantMap section;
    QString name;
    QString key;
    QString value;
    INIState state = INIState::Start;
    int line = 1;

    // Why the text was refused, at `line`; empty while it is fine.
    QString failure;
    // Only records the reason; the caller has to leave the loop itself.
    auto refuse = [&](QChar c, const char *why) {
        const QString shown = c == QLatin1Char('\n') ? QStringLiteral("line feed") : QStringLiteral("\"%1\"").arg(c);
        failure = QStringLiteral("%1 %2").arg(shown, QLatin1String(why));
    };
    // Does nothing while no section has been opened, since those keys go straight into the top
    // map.
    auto closeSection = [&] {
        if (sectionName)
            top.insert(*sectionName, section);
    };

    for (const QChar c : text) {
        if (c == QLatin1Char('\r'))
            continue;
        if (c == QLatin1Char('\n')) {
            // Entries are stored only here. The line "a = 1" gives the key "a " and the value "
            // 1", as nothing trims the blanks around "=".
            if (state == INIState::InValue) {
                (sectionName ? section : top).insert(key, value);
                state = INIState::LineStart;
            } else if (state != INIState::LineStart) {
                refuse(c, state == INIState::InKey ? "ends a key without \"=\""
                                   : state == INIState::AfterEquals ? "ends a line without a value"
                                   : state == INIState::Start ? "starts the file with an empty line"
                                                              : "ends an unfinished section name");
                break;
            }
            // Counted only once the line feed is accepted, so a refused one is reported under the
            // line it ends.
            ++line;
        } else if (c == QLatin1Char('=')) {
            // A value cannot hold "=" either: "a=b=c" is refused at the second one.
            if (state != INIState::InKey) {
                refuse(c, "outside a key");
                break;
            }
            state = INIState::AfterEquals;
        } else if (c == QLatin1Char('[')) {
            if (state != INIState::Start && state != INIState::LineStart) {
                refuse(c, "not at the start of a line");
                break;
            }
            state = INIState::AfterOpenBracket;
        } else if (c == QLatin1Char(']')) {
            // "[]" is refused here, because the state is still AfterOpenBracket and a name needs
            // at least one character.
            if (state != INIState::InSectionName) {
                refuse(c, "outside a section name");
                break;
            }
            // The open section must be stored before its name and map are overwritten below.
            closeSection();
            sectionName = name;
            section = QVariantMap();
            // The empty map takes the place of an earlier section or top key of that name;
            // closeSection later writes the filled one over it.
            top.insert(name, section);
            // The line feed after "]" then passes as the end of a blank line.
            state = INIState::LineStart;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && state == INIState::LineStart) {
            continue;
        } else if (isSkippedCharacter(c) && c != QLatin1Char('\t')) {
            // Qt counts a tab as unprintable, hence its exception in the test, which keeps tabs
            // inside keys and values.
            continue;
        } else {
            // The first character of a key, name or value is assigned, which clears the previous
            // text; later ones are appended.
            switch (state) {
            case INIState::Start:
            case INIState::LineStart:
                key = c;
                state = INIState::InKey;
                break;
            case INIState::AfterOpenBracket:
                name = c;
                state = INIState::InSectionName;
                break;
            case INIState::AfterEquals:
                value = c;
                state = INIState::InValue;
                break;
            case INIState::InSectionName:
                name += c;
                break;
            case INIState::InKey:
                key += c;
                break;
            case INIState::InValue:
                value += c;
                break;
            }
        }
    }
    // A refused text gives nothing at all, not even the entries read before the failure.
    if (!failure.isEmpty()) {
        QCLOG(2, QStringLiteral("Cannot parse INI file %1: line %2: %3").arg(origin).arg(line).arg(failure));
        return std::nullopt;
    }
    closeSection();
    return top;
}

QVariantMap QCDictionaryParsers::dictionaryWithXML(const QCXMLElement &element)
{
    // The element tree keeps text and child elements in document order and
    // converts itself by exactly these rules.
    return element.toDictionary();
}

std::optional<QVariantMap> QCDictionaryParsers::dictionaryWithXMLData(const QByteArray &data)
{
    QCError error;
    // The tree lives only for this call, and the map is built from it before it goes.
    const std::unique_ptr<QCXMLElement> root = QCXMLElement::elementWithXMLData(data, &error);
    if (!root) {
        QCLOG(2, QStringLiteral("Cannot read XML: %1").arg(error.localizedDescription()));
        return std::nullopt;
    }
    return dictionaryWithXML(*root);
}
