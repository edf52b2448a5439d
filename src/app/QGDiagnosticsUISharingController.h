#pragma once

#include "app/QGDiagnosticsTableModel.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "interfacekit/QCWindowController.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>

class GDataEntryACL;
class QComboBox;
class QLineEdit;
class QTableView;
class QTextBrowser;
class QGDataEntryContactBaseProxy;
using QGContactProxyPtr = QSharedPointer<QGDataEntryContactBaseProxy>;

// The diagnostics window's sharing sheet for one document: the account's
// contacts (with the selected one's card), the document's access list, an
// e-mail address and a role pop-up (writer, reader, none), and buttons that
// share with the address or the selected contact, give the selected access
// entry the chosen role, or take it away.
//
// Selecting an access entry puts its address in the field and its role in the
// pop-up; a role the pop-up does not offer (the owner's) leaves the pop-up as
// it was. The sheet is reused for each document. Main thread only.
class QGDiagnosticsUISharingController : public QCWindowController {
    Q_OBJECT
    Q_PROPERTY(QString emailAddress READ emailAddress WRITE setEmailAddress NOTIFY emailAddressChanged)
    Q_PROPERTY(int roleSelectedIndex READ roleSelectedIndex WRITE setRoleSelectedIndex NOTIFY roleSelectedIndexChanged)
public:
    explicit QGDiagnosticsUISharingController(QObject *parent = nullptr);
    ~QGDiagnosticsUISharingController() override;

    // The pop-up's roles: 0 writer, 1 reader, 2 none; empty for another index.
    static QString roleForIndex(int index);
    // The pop-up's index of a role (also given as a URI ending in "#role"); -1 for a role it does not offer.
    static int indexForRole(const QString &role);

    QString emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const QString &address);
    int roleSelectedIndex() const { return m_roleSelectedIndex; }
    void setRoleSelectedIndex(int index);
    QGDocProxyPtr selectedProxy() const { return m_selectedProxy; }
    // The document whose sharing the sheet shows; its access list is fetched again.
    void setSelectedProxy(const QGDocProxyPtr &proxy);

    // The selection of the access list moved to `entry` (null: none).
    void aclSelectionDidChange(const std::shared_ptr<GDataEntryACL> &entry);

    // Each does nothing without its input (an address, a selected contact or
    // access entry, a role of the pop-up) or without a document.
    void addSharing();
    void addFromContact();
    void modifySharing();
    void removeSharing();
    void closeSheet();
    // The end of a sharing change: logged.
    void sharingACLsChangedForProxy(const QGDocProxyPtr &proxy);

    QTableView *contactsView() const { return m_contactsView; }
    QTableView *aclsView() const { return m_aclsView; }

signals:
    void emailAddressChanged();
    void roleSelectedIndexChanged();

protected:
    bool buildWindow(QDialog *window) override;

private:
    std::shared_ptr<GDataEntryACL> selectedACL() const;
    QGContactProxyPtr selectedContact() const;
    // The finished callback the four sharing requests share.
    QGDocumentCallback finishedCallback();
    void showContactCard();

    QString m_emailAddress;
    int m_roleSelectedIndex = 0;
    QGDocProxyPtr m_selectedProxy;
    QMetaObject::Connection m_aclsConnection;
    QPointer<QTableView> m_contactsView;
    QPointer<QTableView> m_aclsView;
    QPointer<QTextBrowser> m_contactCard;
    QPointer<QGDiagnosticsTableModel<QGContactProxyPtr>> m_contactsModel;
    QPointer<QGDiagnosticsTableModel<std::shared_ptr<GDataEntryACL>>> m_aclsModel;
};
