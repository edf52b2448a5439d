/*
 * Gives the service tests a common base: googletest builds a new object for each test, so a test
 * gets its own service, account and token. SetUp fills the string members and the client, and
 * feed(), entryUrl() and atomSend() depend on them.
 */
#pragma once

#include "AtomTestReader.h"
#include "HttpTestClient.h"

#include "docs-service/DocsService.h"

#include <gtest/gtest.h>

#include <memory>

// A started service with one account "alice" and a client signed in for documents.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override;

    QString feed() const { return base + QStringLiteral("/feeds/default/private/full"); }
    QString entryUrl(const QString &resourceId) const;
    static QByteArray entryXml(const QString &title, const QString &kind = QString(), const QStringList &labels = {},
                               const QString &resourceId = QString());
    HttpTestClient::Response atomSend(const QByteArray &method, const QString &url, const QByteArray &xml,
                                      const QByteArray &ifMatch = QByteArray());

    DocsService service;
    QString base;
    QString email;
    QString token;
    // Declared after service, so it is destroyed before the service it talks to.
    std::unique_ptr<HttpTestClient> client;
};
