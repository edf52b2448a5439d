#pragma once

// The console signed in to a small account of every kind of document, with
// the sync policy "none" so that only the documents a test makes local are in
// the library; helpers to select rows and to click on them as the document
// table's context menu does.

#include "ConsoleFixture.h"

#include "app/QGDisplayedDocsModel.h"
#include "app/QGDocListController.h"
#include "app/QGTableView.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "docs-service/DocsItem.h"

#include <QFile>

// A document the data layer does not hold, updated at `updated`.
inline QGDocProxyPtr looseDocument(const QString &title, const QDateTime &updated = QDateTime())
{
    return looseProxy(QStringLiteral("document:loose-") + title, title, updated);
}

class DocListFixture : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Nothing is downloaded unless a test asks for it.
        UserDefaults::standard().setValue(QStringLiteral("QGSyncPolicy"), 5);
        server.setUploadAny(email, true);
        plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "plan");
        budget = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "a,b\n1,2\n");
        deck = server.addDocument(email, DocsService::Presentation, QStringLiteral("Deck"), "deck");
        manual = server.addDocument(email, DocsService::Pdf, QStringLiteral("Manual.pdf"), "%PDF-1.4\n");
        report = server.addFile(email, QStringLiteral("Report.doc"), QStringLiteral("application/msword"), "doc");
        numbers = server.addFile(email, QStringLiteral("Numbers.xlsx"), QStringLiteral("application/vnd.ms-excel"), "xlsx");
        slides = server.addFile(email, QStringLiteral("Slides.pptx"), QStringLiteral("application/vnd.ms-powerpoint"), "pptx");
        paper = server.addFile(email, QStringLiteral("Paper.odt"), QStringLiteral("application/vnd.oasis.opendocument.text"), "odt");
        talk = server.addFile(email, QStringLiteral("Talk.odp"), QStringLiteral("application/vnd.oasis.opendocument.presentation"),
                              "odp");
        notes = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "some notes\n");
        starred = server.addDocument(email, DocsService::Document, QStringLiteral("Favourite"), "star");
        server.setLabel(email, starred, QStringLiteral("starred"), true);
        oldDraft = server.addDocument(email, DocsService::Document, QStringLiteral("Old Draft"), "old");
        server.setTrashed(email, oldDraft, true);
        oldSheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Old Sheet"), "1\n");
        server.setTrashed(email, oldSheet, true);
        projects = server.addFolder(email, QStringLiteral("Projects"));
        kickoff = server.addDocument(email, DocsService::Document, QStringLiteral("Kickoff"), "k", {projects});
        roadmap = server.addDocument(email, DocsService::Document, QStringLiteral("Roadmap"), "r", {projects});
    }

    void openAndShowAll()
    {
        openSignedIn();
        if (HasFatalFailure())
            return;
        showCategory(QStringLiteral("AllFilesCategory"));
    }

    static void showCategory(const QString &identifier)
    {
        console().sourceViewController()->setSelectedItem(categoryRow(identifier));
        console().updateDisplayedDocs();
    }

    // Shows the folder's row and its documents.
    static void showFolder(const QString &folderID)
    {
        console().sourceViewController()->reloadData();
        QObject *row = console().folderSourceItemForFolderProxy(proxy(folderID));
        ASSERT_NE(row, nullptr);
        console().sourceViewController()->setSelectedItem(row);
        console().updateDisplayedDocs();
    }

    static QGDocListController *controller() { return console().docListController(); }
    static QGDisplayedDocsModel *model() { return console().displayedDocsModel(); }
    static QGTableView *table() { return qobject_cast<QGTableView *>(console().docListTableView()); }
    static QGDocProxyPtr proxy(const QString &resourceID) { return dataLayer().docProxyWithResourceID(resourceID); }
    static int rowOf(const QString &resourceID) { return model()->rowOfDocument(proxy(resourceID).data()); }

    // The table's selection, as the user would make it.
    static void select(const QStringList &resourceIDs)
    {
        QList<QGDocProxyPtr> documents;
        for (const QString &id : resourceIDs)
            documents.append(proxy(id));
        console().setSelectedDocuments(documents);
    }

    // A right click on the document's row (none: no row).
    static void clickOn(const QString &resourceID)
    {
        controller()->setClickedRow(resourceID.isEmpty() ? -1 : rowOf(resourceID));
    }

    static QStringList ids(const QList<QGDocProxyPtr> &documents)
    {
        QStringList out;
        for (const QGDocProxyPtr &document : documents)
            out.append(document->resourceID());
        return out;
    }

    // The item of the context menu as the running menu shows it.
    static QAction *menuItem(const QString &action)
    {
        controller()->contextMenu();
        return controller()->contextMenuAction(action);
    }

    // Puts a document newer than any other at the top: every row moves down one.
    static QGDocProxyPtr shiftRowsDown(const QString &title)
    {
        const QGDocProxyPtr newest = looseDocument(title, QDateTime::currentDateTimeUtc().addDays(1));
        model()->setDocuments(model()->documents() << newest);
        return newest;
    }

    // Keeps the document in the library and waits for its file.
    static void makeLocal(const QString &resourceID)
    {
        const QGDocProxyPtr document = proxy(resourceID);
        ASSERT_TRUE(document);
        document->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
        ASSERT_TRUE(spinUntil([document] {
            return document->transferStatus() == QGDataEntryDocBaseProxy::Local && document->isLocal();
        })) << resourceID.toStdString();
    }

    // Takes the network monitor's "connected" away.
    static void goOffline()
    {
        QCNetworkConnectionMonitor::resetSharedNetworkConnectionMonitor();
        ASSERT_FALSE(QCNetworkConnectionMonitor::networkConnectionStatusOK());
    }

    DocsItem *serverItem(const QString &resourceID) const { return server.item(email, resourceID); }

    QString plan, budget, deck, manual, report, numbers, slides, paper, talk, notes, starred, oldDraft, oldSheet;
    QString projects, kickoff, roadmap;
};
