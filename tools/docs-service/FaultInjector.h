#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Faults tests ask the service for: forced answers, delays, dropped
// connections, captcha demands, batch interruptions, chunked exports.
// A route is a name such as "list" or "batch" (see the protocol), or "*".
class FaultInjector {
public:
    struct Forced {
        int status = 0;
        QString reason;
        int remaining = -1;  // -1: every request
    };

    void setForcedStatus(const QString &route, int status, const QString &reason);
    void setForcedStatusCount(const QString &route, int status, const QString &reason, int count);
    void setDelay(const QString &route, int milliseconds);
    // The next `count` requests of the route are dropped, after `skip` of
    // them have passed untouched (so a test can drop, say, the second chunk of
    // an upload). A count of 0 or less takes the fault away.
    void setDropBeforeAnswer(const QString &route, int count = 1, int skip = 0);
    void setDropMidBody(const QString &route, int count = 1, int skip = 0);
    void requireCaptcha(const QString &email, const QString &answer = QStringLiteral("cordwyn"));
    void setBatchInterruptAfter(int processed);
    void setChunkedExports(bool chunked) { m_chunkedExports = chunked; }
    void setScoutError(const QString &text) { m_scoutError = text; }
    void clear();

    // Used by the service.
    std::optional<Forced> takeForced(const QString &route);
    int delayFor(const QString &route) const;
    bool takeDropBeforeAnswer(const QString &route);
    bool takeDropMidBody(const QString &route);
    std::optional<QString> captchaAnswerFor(const QString &email) const;
    void captchaSolved(const QString &email) { m_captcha.remove(email); }
    int takeBatchInterrupt();
    bool chunkedExports() const { return m_chunkedExports; }
    QString scoutError() const { return m_scoutError; }

private:
    struct Drops {
        int count = 0;
        int skip = 0;
    };
    static void setDrops(QHash<QString, Drops> &drops, const QString &route, int count, int skip);
    static bool takeCount(QHash<QString, Drops> &drops, const QString &route);

    QHash<QString, Forced> m_forced;
    QHash<QString, int> m_delays;
    QHash<QString, Drops> m_dropBefore;
    QHash<QString, Drops> m_dropMid;
    QHash<QString, QString> m_captcha;
    int m_batchInterrupt = -1;
    bool m_chunkedExports = false;
    QString m_scoutError;
};
