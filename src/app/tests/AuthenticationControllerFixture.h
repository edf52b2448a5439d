#pragma once

#include "auth/tests/AuthFixture.h"

#include "app/QGAuthenticationController.h"
#include "app/QGAuthenticationPanel.h"
#include "app/QGCaptchaPanel.h"
#include "auth/EMGenericKeychainItem.h"
#include "auth/EMKeychainProxy.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/DelayedPerform.h"
#include "platform/FileSecretStore.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <memory>

// Plays the disk helper on a bus: takes its name and object and records
// the login and logout calls it gets (and a marker call tests send to
// know that everything sent before it has arrived).
class HelperStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenlo.CordwynTarndisk")
public:
    struct Call {
        QString method;
        QStringList arguments;
        bool replyRequired = true;
    };

    QList<Call> calls;

public slots:
    Q_SCRIPTABLE void fileSystemLogInNotification(const QString &username, const QString &password)
    {
        record({username, password});
    }
    Q_SCRIPTABLE void fileSystemLogOutNotification() { record({}); }
    Q_SCRIPTABLE void marker() { record({}); }

private:
    void record(const QStringList &arguments)
    {
        calls.append({message().member(), arguments, message().isReplyRequired()});
    }
};

// `dbus-monitor` on a bus, printing every signal sent on it.
class BusSignalMonitor {
public:
    explicit BusSignalMonitor(const QString &address)
    {
        m_process.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), address, QStringLiteral("type='signal'")});
    }
    ~BusSignalMonitor()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool isStarted() { return m_process.waitForStarted(5000); }
    QString output()
    {
        m_text += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_text;
    }
    // Sends a marker signal on `connection` now and then until the monitor has
    // printed it: then it has printed every signal sent before it there.
    bool catchUp(QDBusConnection connection, const QString &token)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/CordwynTest"), QStringLiteral("com.quenlo.CordwynTest"), QStringLiteral("Marker"));
        signal << token;
        QElapsedTimer sent;
        return spinUntil([&] {
            if (!sent.isValid() || sent.elapsed() > 200) {
                connection.send(signal);
                sent.start();
            }
            return output().contains(token);
        });
    }

private:
    QProcess m_process;
    QString m_text;
};

// The login sheet and the captcha panel against the local document service
// (ClientLogin, private-server defaults), with a window to attach the sheet
// to and the keychain in a file of the test's home. Every sheet and panel is
// answered by `answer`: the sheet from `sheetAnswers` in order (Cancel when
// none is left), the captcha panel by `captchaAnswer` (Cancel without one).
class AuthenticationControllerFixture : public AuthFixture {
protected:
    // What a user does with the sheet: types into the fields, presses a button.
    struct SheetAnswer {
        QString username;
        QString password;
        int code = QGAuthenticationPanel::LoginReturnCode;
    };

    void SetUp() override
    {
        AuthFixture::SetUp();
        SecretStore::setDefaultStore(std::make_shared<FileSecretStore>(SecretStore::defaultFilePath()));
        QGAuthenticationManager::setAuthenticationType(QStringLiteral("ClientLogin"));
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
        window->show();
        QCModalRunner::setResponder([this](const QCModalRequest &request) { return answer(request); });
    }

    void TearDown() override
    {
        window.reset();
        AuthFixture::TearDown();
    }

    static QGAuthenticationController &authController() { return QGAuthenticationController::sharedAuthenticationController(); }
    static QGAuthenticationManager &authentication() { return *QGAuthenticationManager::sharedAuthenticationManager(); }
    static QGAuthenticationPanel *sheet() { return qobject_cast<QGAuthenticationPanel *>(authController().authenticationPanel()); }

    QCModalResponse answer(const QCModalRequest &request)
    {
        requests.append(request.identifier);
        if (request.identifier == QLatin1String("AuthenticationPanel")) {
            sheetErrors.append(sheet()->errorText());
            if (sheetAnswers.isEmpty())
                return {QGAuthenticationPanel::CancelReturnCode, std::nullopt};
            const SheetAnswer typed = sheetAnswers.takeFirst();
            authController().usernameTextField()->setText(typed.username);
            authController().passwordTextField()->setText(typed.password);
            return {typed.code, std::nullopt};
        }
        if (request.identifier == QLatin1String("CaptchaPanel") && captchaAnswer)
            return captchaAnswer(request);
        return {0, std::nullopt};
    }

    int requestsFor(const QString &identifier) const { return static_cast<int>(requests.count(identifier)); }

    // Until the login under way, and every sheet and panel it brings, is over.
    static bool waitUntilSettled()
    {
        return spinUntil([] {
            return !authentication().isAuthenticating() && !authController().panelIsDisplayed()
                && DelayedPerform::pending(&authController()) == 0;
        });
    }

    // The remembered account as another run would find it.
    static QString storedUsername() { return UserDefaults::standard().stringForKey(QStringLiteral("QGUsername")); }
    // Whether any password is kept under the keychain service.
    static bool anyPasswordStored()
    {
        SecretStore::Attributes match = EMGenericKeychainItem::attributesFor(QGKeychainLoginServiceName, QString());
        match.remove(EMKeychainItem::accountTag());
        return SecretStore::defaultStore()->findItem(match).has_value();
    }
    static QString storedPassword(const QString &username)
    {
        const auto item = EMKeychainProxy::sharedProxy().genericKeychainItemForService(QGKeychainLoginServiceName, username);
        return item ? item->password() : QString();
    }
    static void storeAccount(const QString &username, const QString &password)
    {
        UserDefaults::standard().setValue(QStringLiteral("QGUsername"), username);
        if (!password.isNull())
            EMKeychainProxy::sharedProxy().addGenericKeychainItemForService(QGKeychainLoginServiceName, username,
                                                                            password);
    }

    std::unique_ptr<QWidget> window;
    QStringList requests;
    QStringList sheetErrors;
    QList<SheetAnswer> sheetAnswers;
    std::function<QCModalResponse(const QCModalRequest &)> captchaAnswer;
};
