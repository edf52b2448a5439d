#pragma once

// Documents of a signed-in account held only by the data layer, with their
// local copies in the library folder and local revisions made from them; no
// service. The data layer's sync manager records the errors posted to it.

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataLink.h"
#include "dataapi/GDataPerson.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/tests/RecordingSyncManager.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

class LocalDocumentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
        manager = new RecordingSyncManager;
        QGDataLayer::setSyncManagerFactory([this] { return std::unique_ptr<QGEngineSyncManager>(manager); });
        // Each reading of the clock is a second later: revisions of one document get folders of their own.
        Clock::setOverride([this] { return m_now.addSecs(m_ticks++); });
    }
    void TearDown() override { Clock::clearOverride(); }

    // An uploaded file named `title`, modified last by "Editor"; its local
    // copy holds `contents` unless that is null.
    QGDocProxyPtr makeFileDocument(const QString &resourceID, const QString &title, const QByteArray &contents,
                                   bool editable = true)
    {
        auto entry = GDataEntryFileDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(title);
        entry->setUpdatedDate(QDateTime(QDate(2026, 12, 3), QTime(16, 5), Qt::LocalTime));
        entry->setLastModifiedBy(GDataPerson(QStringLiteral("Editor"), QStringLiteral("editor@example.com")));
        if (editable)
            entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), QStringLiteral("http://127.0.0.1:1/e")));
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(entry);
        QGDataLayer::sharedDataLayer().addDocProxy(proxy);
        proxy->setSyncedUpdatedDate(entry->updatedDate());
        if (!contents.isNull())
            writeFile(proxy->localPath(), contents);
        return proxy;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        ASSERT_FALSE(path.isEmpty());
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    RecordingSyncManager *manager = nullptr;

private:
    QDateTime m_now = QDateTime(QDate(2026, 12, 4), QTime(9, 30), Qt::LocalTime);
    int m_ticks = 0;
};
