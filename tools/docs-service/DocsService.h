#pragma once

#include "docs-service/DocsContext.h"
#include "docs-service/DocsStore.h"
#include "docs-service/FaultInjector.h"
#include "docs-service/SampleAccountBuilder.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

class AccountHandler;
class AuthHandler;
class DocsHttpServer;
class DocsTcpServer;
class DocumentListHandler;
class TransferHandler;
class QTcpSocket;

// The local document service: an HTTP server on 127.0.0.1 speaking the
// document-list protocol of PROTOCOL.md, with the calls tests use to fill
// accounts and to inject faults. Runs on the event loop of its thread.
class DocsService : public QObject {
    Q_OBJECT
public:
    enum Kind { Document, Spreadsheet, Presentation, Pdf, File, Folder };

    struct RecordedRequest {
        QByteArray method;
        QString path;
        QString query;
        QString route;
        int status = 0;
        qint64 bodySize = 0;
        // The request's Authorization field as sent (its token), empty without one.
        QByteArray authorization;
    };

    // An empty data directory means a private temporary one.
    explicit DocsService(const QString &dataDir = QString(), QObject *parent = nullptr);
    ~DocsService() override;

    // Listens on 127.0.0.1 (port 0: a free one); answers the base URL, empty on failure.
    QString start(quint16 port = 0);
    QString baseUrl() const { return m_base; }
    quint16 port() const { return m_port; }
    // Client connections the service holds open now (refused ones are not counted).
    int openConnections() const;

    DocsStore &store() { return *m_store; }

    // Keeps the accounts in the data directory from now on, after loading
    // what it holds (see DocsStore::open). Every change made through the
    // protocol is then on disk before its answer is sent.
    bool open(QString *error);
    FaultInjector &faults() { return m_faults; }

    // Fixtures. IDs are resource IDs ("document:key").
    QString addAccount(const QString &user, const QString &password);
    QString addFolder(const QString &email, const QString &title, const QStringList &parents = {});
    QString addDocument(const QString &email, Kind kind, const QString &title, const QByteArray &content,
                        const QStringList &parents = {});
    QString addFile(const QString &email, const QString &filename, const QString &mimeType, const QByteArray &bytes,
                    const QStringList &parents = {});
    QString addSharedDocument(const QString &email, const QString &ownerEmail, Kind kind, const QString &title,
                              const QByteArray &content, const QString &role);
    bool setLabel(const QString &email, const QString &resourceId, const QString &label, bool on);
    bool setTrashed(const QString &email, const QString &resourceId, bool trashed);
    DocsItem *item(const QString &email, const QString &resourceId) const;
    QString issueToken(const QString &email, const QString &service);
    void revokeAllTokens(const QString &email);
    void setUploadAny(const QString &email, bool on);
    void setQuota(const QString &email, qint64 totalBytes);
    void setMaxUploadSize(const QString &email, const QString &kind, qint64 bytes);
    QString addContact(const QString &email, const QString &fullName, const QString &address,
                       const QByteArray &photo = QByteArray());

    // A generated account of `count` items (see SampleAccountBuilder); what
    // was made (nothing for an unknown account).
    SampleAccountBuilder::Summary fillSample(const QString &email, int count, unsigned seed = 1);

    static QString kindName(Kind kind);

    // The latest requests, oldest first: at most 10,000 unless set otherwise.
    QList<RecordedRequest> requests() const { return m_requests; }
    // Those of them made to `path`, oldest first.
    QList<RecordedRequest> requestsAt(const QString &path) const;
    void setRecordedRequestLimit(qsizetype limit) { m_recordedRequestLimit = std::max<qsizetype>(1, limit); }
    QList<DocsContext::MakerRequest> makerRequests() const { return m_context.makerRequests; }

private:
    void dispatch(const DocsRequest &request, QPointer<QTcpSocket> socket);
    void record(const RecordedRequest &request);
    // Commits what a fixture changed.
    void persist();
    QString routeOf(const DocsRequest &request) const;
    HttpReply handle(const DocsRequest &request, const QString &route);
    HttpReply handleFeeds(const DocsRequest &request, const QString &route);
    HttpReply handleMaker(const DocsRequest &request);
    void deliver(const DocsRequest &request, const QString &route, QPointer<QTcpSocket> socket, const HttpReply &reply);

    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<DocsStore> m_store;
    FaultInjector m_faults;
    DocsContext m_context;
    std::unique_ptr<AuthHandler> m_auth;
    std::unique_ptr<DocumentListHandler> m_list;
    std::unique_ptr<TransferHandler> m_transfer;
    std::unique_ptr<AccountHandler> m_accountFeeds;
    std::unique_ptr<DocsHttpServer> m_server;
    QString m_base;
    quint16 m_port = 0;
    QPointer<DocsTcpServer> m_listener;
    QList<RecordedRequest> m_requests;
    qsizetype m_recordedRequestLimit = 10000;
};
