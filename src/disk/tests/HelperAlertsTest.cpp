// The engine's questions and failures in the running helper, which nobody
// can answer: each reaches the desktop as a notification, and a question
// takes the answer that deletes and changes nothing. A document the user
// shares stays on the account when the engine is asked to trash it; a
// refused upload is told, and the uploads queued behind it still go.
#include "MountedHelperFixture.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

// What a notification shows: its summary, then its body's text.
QString alertNoticeText(const ReceivedNotification &notice)
{
    const QString body = shownTextOfMarkup(notice.body);
    return notice.summary + QLatin1Char('\n') + (body.isNull() ? notice.body : body);
}

} // namespace

class HelperAlertsTest : public MountedHelperFixture {
protected:
    void SetUp() override
    {
        serveNotifications();
        MountedHelperFixture::SetUp();
    }

    void addAccountDocuments() override
    {
        shared = server.addFile(email, QStringLiteral("Budget.pdf"), QStringLiteral("application/pdf"), "the budget");
        // The user owns it, and one more person may edit it.
        if (DocsItem *item = server.item(email, shared))
            item->acl.append(DocsAclRule {QStringLiteral("user"), QStringLiteral("bob@cordwyn.test"), QStringLiteral("writer"), 1});
        mine = server.addFile(email, QStringLiteral("Notes.pdf"), QStringLiteral("application/pdf"), "the notes");
    }
    QStringList expectedAllItems() const override { return {QStringLiteral("Budget.pdf"), QStringLiteral("Notes.pdf")}; }

    // An engine command as Cordwyn sends it: without waiting for an answer.
    void send(const QString &member, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName, member);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        ASSERT_TRUE(busConnection().send(message));
    }

    // An engine command whose answer Cordwyn waits for; the service spins meanwhile.
    QDBusMessage call(const QString &member, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName, member);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        QDBusPendingCall pending = busConnection().asyncCall(message, kOperationMsec);
        spinUntil([&] { return pending.isFinished(); }, kOperationMsec + 5000);
        return pending.reply();
    }

    bool notified(const QStringList &texts) const
    {
        return std::any_of(notifications().cbegin(), notifications().cend(), [&](const ReceivedNotification &notice) {
            const QString shown = alertNoticeText(notice);
            return std::all_of(texts.cbegin(), texts.cend(), [&](const QString &text) { return shown.contains(text); });
        });
    }
    std::string allNotified() const
    {
        QStringList out;
        for (const ReceivedNotification &notice : notifications())
            out << alertNoticeText(notice);
        return out.join(QStringLiteral(" | ")).toStdString();
    }

    // Whether the service had a request of the document that `matches`.
    bool requestedFor(const QString &resourceID, const std::function<bool(const DocsService::RecordedRequest &)> &matches) const
    {
        const QList<DocsService::RecordedRequest> all = server.requests();
        return std::any_of(all.cbegin(), all.cend(), [&](const DocsService::RecordedRequest &request) {
            return matches(request) && QUrl::fromPercentEncoding(request.path.toUtf8()).contains(resourceID);
        });
    }

    QString shared;
    QString mine;
};

TEST_F(HelperAlertsTest, ASharedDocumentIsNotTrashedForEveryoneAndTheUserIsToldWhereToDoIt)
{
    send(QStringLiteral("downloadAclsAndDeleteDocumentWithResourceID"), {shared});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(spinUntil([&] {
        return notified({QStringLiteral("Trash shared file?"), QStringLiteral("“Budget.pdf” was not moved to the trash"),
                         QStringLiteral("from Cordwyn's window")});
    })) << allNotified();
    EXPECT_TRUE(requestedFor(shared, [](const DocsService::RecordedRequest &r) { return r.route == QLatin1String("acl"); }))
        << "decided without the sharing list";

    // The user's own document, shared with nobody, is trashed by the same
    // command: anything sent for the first one was sent before it.
    send(QStringLiteral("downloadAclsAndDeleteDocumentWithResourceID"), {mine});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForItem(mine, [](const DocsItem *item) { return item && item->trashed; }));
    const DocsItem *kept = server.item(email, shared);
    ASSERT_NE(kept, nullptr) << "deleted for good";
    EXPECT_FALSE(kept->trashed);
    EXPECT_FALSE(requestedFor(shared, [](const DocsService::RecordedRequest &r) { return r.method == "DELETE"; }));
    EXPECT_EQ(notifications().size(), 1) << allNotified();
}

TEST_F(HelperAlertsTest, AnUploadRefusedForTheQuotaIsToldAndTheUploadsQueuedBehindItStillGo)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString big = files.filePath(QStringLiteral("Big.pdf"));
    const QString small = files.filePath(QStringLiteral("Small.pdf"));
    for (const auto &[path, size] : {std::pair {big, 20000}, std::pair {small, 100}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(volumefs::bytesTagged(path.toStdString(), size));
    }
    // Room for the small file, not for the big one.
    server.setQuota(email, 10000);
    const qsizetype before = mark();

    // One request: the big file is sent first, the small one waits behind it.
    const QDBusMessage reply = call(QStringLiteral("uploadFilesAtPathsallowConversionpostURL"), {QStringList {big, small}, false, QString()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    ASSERT_TRUE(spinUntil([&] {
        return notified({QStringLiteral("Unable to upload 'Big.pdf'"), QStringLiteral("You have reached your Google Docs storage quota.")});
    })) << allNotified();
    // "Cancel all uploads" was not pressed: the small file goes all the same.
    ASSERT_TRUE(spinUntil([&] { return itemsTitled(QStringLiteral("Small.pdf")).size() == 1; }));
    const QList<DocsService::RecordedRequest> uploads = uploadsStarted(before);
    ASSERT_FALSE(uploads.isEmpty());
    EXPECT_EQ(uploads.first().status, 403) << "the small file was not waiting behind the refused one";
    EXPECT_TRUE(itemsTitled(QStringLiteral("Big.pdf")).isEmpty());
    EXPECT_EQ(notifications().size(), 1) << allNotified();
}
