#pragma once

#include "PrivateServerDefaults.h"
#include "QtPrinters.h"

#include "dataapi/GDataServiceGoogleDocs.h"
#include "docs-service/DocsService.h"

#include <gtest/gtest.h>

// A local document service on a free loopback port with one account, the
// private-server defaults pointing at it and a documents service signed in.
class DocsServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        email = server.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
        pointPrivateServersAt(base);
        docs.setAuthToken(server.issueToken(email, QStringLiteral("writely")));
    }

    QUrl feedURL() const { return GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(false); }
    QUrl entryURL(const QString &resourceID) const { return QUrl(feedURL().toString() + QLatin1Char('/') + resourceID); }

    // Waits (spinning this thread's event loop, which also runs the service) for the call.
    static void wait(const GDataServiceTicketPtr &ticket, int msec = 10000) { ticket->waitForTicket(msec); }

    GDataFeedPtr fetchFeed(GDataServiceBase &service, const QUrl &url, QCError *error)
    {
        auto ticket = service.fetchFeedWithURL(url, nullptr, nullptr);
        wait(ticket);
        *error = ticket->fetchError();
        return ticket->fetchedFeed();
    }

    GDataEntryPtr fetchEntry(const QUrl &url, QCError *error)
    {
        auto ticket = docs.fetchEntryWithURL(url, nullptr, nullptr);
        wait(ticket);
        *error = ticket->fetchError();
        return ticket->fetchedEntry();
    }

    GDataFeedPtr fetchFeedBatch(const GDataFeedPtr &batch, const QUrl &url, QCError *error)
    {
        auto ticket = docs.fetchFeedWithBatchFeed(batch, url, nullptr, nullptr);
        wait(ticket);
        *error = ticket->fetchError();
        return ticket->fetchedFeed();
    }

    DocsService server;
    QString base;
    QString email;
    GDataServiceGoogleDocs docs;
};
