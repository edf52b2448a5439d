// A second program for the defaults tests: reads the application's domain and
// the helper's as the disk helper does, prints what it found, and saves an
// answer in the helper's domain. Exits non-zero when a write fails.
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    UserDefaults &application = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    UserDefaults &helper = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::HelperDomain));
    const QString report = QStringLiteral("QGLoginUsername=%1\nQGLastLogin=%2\nQGDDisplayOption=%3\n")
                               .arg(application.stringForKey(QStringLiteral("QGLoginUsername")),
                                    application.dateForKey(QStringLiteral("QGLastLogin")).toUTC().toString(Qt::ISODate))
                               .arg(helper.integerForKey(QStringLiteral("QGDDisplayOption")));
    std::fputs(report.toUtf8().constData(), stdout);
    if (!application.lastError().isEmpty() || !helper.lastError().isEmpty())
        return 2;
    return helper.setValue(QStringLiteral("QGDHelperAnswer"), QVariantList{QStringLiteral("seen"), 2}) ? 0 : 1;
}
