#pragma once

#include "dataapi/GDataOAuthAuthentication.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

// Stands in for the user's browser during OAuth sign-ins: opens the local
// document service's authorize page with the test-only answer (approve or
// refuse, as `email`) and follows its redirect back to the client.
class ApprovingBrowser {
public:
    explicit ApprovingBrowser(QString email) : m_email(std::move(email))
    {
        GDataOAuthAuthentication::setBrowserHandler([this](const QUrl &url) { open(url); });
    }
    ~ApprovingBrowser() { GDataOAuthAuthentication::setBrowserHandler(nullptr); }
    ApprovingBrowser(const ApprovingBrowser &) = delete;
    ApprovingBrowser &operator=(const ApprovingBrowser &) = delete;

    bool approve = true;
    // How many authorize pages were opened.
    int opened = 0;

private:
    void open(const QUrl &url)
    {
        ++opened;
        QUrl page = url;
        QUrlQuery query(page);
        query.addQueryItem(QStringLiteral("login_hint"), m_email);
        query.addQueryItem(QStringLiteral("approve"), approve ? QStringLiteral("true") : QStringLiteral("false"));
        page.setQuery(query);
        QNetworkRequest request(page);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

    QString m_email;
    QNetworkAccessManager m_network;
};
