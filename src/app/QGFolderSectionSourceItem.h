#pragma once

#include "app/QGFolderSourceItem.h"
#include "app/QGSourceItem.h"

#include <QList>
#include <QPointer>

// A section row over folder trees ("MY FOLDERS", "FOLDERS SHARED WITH ME"):
// not selectable itself, it lists the data layer's folders that head a tree
// in the section and are not in the trash, by name, each with its
// subfolders. Subclasses give the title, say which folders head a tree and
// take drops. Main thread only.
class QGFolderSectionSourceItem : public QGSourceItem {
    Q_OBJECT
public:
    ~QGFolderSectionSourceItem() override;

    bool sourceViewIsSelectable() const override { return false; }
    // The folder rows as of the last reloadData().
    QList<QObject *> sourceViewChildren() const override { return liveRows(m_sourceViewChildren); }
    // The section's title, translated in the subclass's context.
    QCAttributedString sourceViewText(bool selected) const override;
    // The console's document view and its sidebar.
    QWidget *contentView() override { return consoleDocsView(); }
    QWidget *sidebarView() override { return consoleDocSidebarView(); }
    // Rebuilds the rows of the section's folders, reusing the rows of folders
    // still there.
    void reloadData() override;

protected:
    // `title` is the untranslated title (also the row's object name),
    // translated in `context` when drawn; both must outlive the row (literals).
    QGFolderSectionSourceItem(const char *context, const char *title, QObject *parent);

    // Whether `folder`, not in the trash, heads a tree in this section.
    virtual bool headsSectionTree(const QGDocProxyPtr &folder) const = 0;

private:
    const char *m_context;
    const char *m_title;
    QList<QPointer<QGFolderSourceItem>> m_sourceViewChildren;
};
