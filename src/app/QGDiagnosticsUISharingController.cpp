/*
 * Runs a sheet for viewing and changing who one document is shared with. Table selections and
 * edits flow into two properties, the address and the role index, and the sharing buttons read
 * those properties and the current selection when pressed. Each request goes to the selected
 * document's proxy; the access table follows that proxy's aclsChanged signal, not the request's
 * callback. The widgets and both table models exist only once buildWindow has run, so code
 * reachable earlier checks its pointers first.
 */
#include "app/QGDiagnosticsUISharingController.h"

#include "app/QGDiagnosticsDisplayValues.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryContactBase.h"
#include "datalayer/QGACLEntryExtensions.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCWidgetExtensions.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using ACLPtr = std::shared_ptr<GDataEntryACL>;

// The table is made without a parent; the layout it is later added to hands it to the dialog.
// setModel also creates the selection model, so callers may connect to selectionModel() only after
// this returns.
QTableView *makeTable(QAbstractItemModel *model, const QString &name)
{
    auto *table = new QTableView;
    table->setObjectName(name);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    // The columns share the sheet's width: no column hides behind a scroll bar.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// A named push button running its action.
constexpr auto sharingButton = &QCWidgetExtensions::makeButton;

// A null contact, or one without an entry, gives an empty name, so both the name column and the
// sort can call this unchecked.
QString contactName(const QGContactProxyPtr &contact)
{
    const GDataEntryContactBasePtr entry = contact ? contact->representedObject() : nullptr;
    return entry ? entry->fullName() : QString();
}

} // namespace

QGDiagnosticsUISharingController::QGDiagnosticsUISharingController(QObject *parent)
    : QCWindowController(parent)
{
}

QGDiagnosticsUISharingController::~QGDiagnosticsUISharingController()
{
    // The connection's context object is the table model, not this controller, yet its lambda
    // captures this. Destroying the controller would not end it by itself, so it is cut here.
    disconnect(m_aclsConnection);
}

QString QGDiagnosticsUISharingController::roleForIndex(int index)
{
    switch (index) {
    case 0:
        return kGDataRoleWriter;
    case 1:
        return kGDataRoleReader;
    case 2:
        return kGDataRoleNone;
    default:
        return QString();
    }
}

int QGDiagnosticsUISharingController::indexForRole(const QString &role)
{
    // Takes the text after the last '#': "x#reader" gives "reader", and a role without '#' is kept
    // whole.
    const QString plain = role.section(u'#', -1);
    for (int index = 0; index < 3; ++index) {
        if (plain == roleForIndex(index))
            return index;
    }
    return -1;
}

void QGDiagnosticsUISharingController::setEmailAddress(const QString &address)
{
    // Stopping on an equal value ends the round trip between field and property, and keeps the
    // signal for real changes.
    if (address == m_emailAddress)
        return;
    m_emailAddress = address;
    emit emailAddressChanged();
}

void QGDiagnosticsUISharingController::setRoleSelectedIndex(int index)
{
    if (index == m_roleSelectedIndex)
        return;
    m_roleSelectedIndex = index;
    emit roleSelectedIndexChanged();
}

void QGDiagnosticsUISharingController::setSelectedProxy(const QGDocProxyPtr &proxy)
{
    // The previous document must stop driving the table before another takes its place; otherwise
    // its later changes would still schedule reloads.
    disconnect(m_aclsConnection);
    m_selectedProxy = proxy;
    // Called for its effect, not its result: m_aclsModel is made in buildWindow and serves as
    // context object of the connection below.
    window();
    if (proxy) {
        m_aclsConnection = connect(proxy.data(), &QGDataEntryDocBaseProxy::aclsChanged, m_aclsModel, [this] { m_aclsModel->scheduleReload(); });
        // Requested after connecting, so that a change signalled during the call is not missed.
        proxy->updateACLs();
    }
    // Reloads at once, without waiting for the fetch, so the previous document's rows do not
    // linger. With a null proxy this empties the table.
    if (m_aclsModel)
        m_aclsModel->reload();
}

void QGDiagnosticsUISharingController::aclSelectionDidChange(const ACLPtr &entry)
{
    // Losing the selection leaves the address and role as they were, so typed input survives a
    // cleared selection.
    if (!entry)
        return;
    setEmailAddress(entry->scopeValue());
    const int index = indexForRole(entry->role());
    if (index >= 0)
        setRoleSelectedIndex(index);
}

ACLPtr QGDiagnosticsUISharingController::selectedACL() const
{
    return m_aclsModel ? m_aclsModel->firstSelectedRow(m_aclsView).value_or(ACLPtr()) : ACLPtr();
}

QGContactProxyPtr QGDiagnosticsUISharingController::selectedContact() const
{
    return m_contactsModel ? m_contactsModel->firstSelectedRow(m_contactsView).value_or(QGContactProxyPtr()) : QGContactProxyPtr();
}

QGDocumentCallback QGDiagnosticsUISharingController::finishedCallback()
{
    // A request may finish after the controller is gone; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<QGDiagnosticsUISharingController> self(this);
    return [self](const QGDocProxyPtr &proxy, const QCError &) {
        if (self)
            self->sharingACLsChangedForProxy(proxy);
    };
}

void QGDiagnosticsUISharingController::addSharing()
{
    // The setter accepts any index, so the role is checked here: an index of -1 or 3 gives an
    // empty role and no request is sent.
    const QString role = roleForIndex(m_roleSelectedIndex);
    if (!m_selectedProxy || m_emailAddress.isEmpty() || role.isEmpty())
        return;
    m_selectedProxy->shareWithUser(m_emailAddress, role, finishedCallback());
}

void QGDiagnosticsUISharingController::addFromContact()
{
    const QString role = roleForIndex(m_roleSelectedIndex);
    const QGContactProxyPtr contact = selectedContact();
    if (!m_selectedProxy || !contact || role.isEmpty())
        return;
    m_selectedProxy->shareWithContact(contact, role, finishedCallback());
}

// The entry comes from the table selection and the role from the pop-up. The address field plays
// no part, so editing it does not change which entry is modified.
void QGDiagnosticsUISharingController::modifySharing()
{
    const QString role = roleForIndex(m_roleSelectedIndex);
    const ACLPtr entry = selectedACL();
    if (!m_selectedProxy || !entry || role.isEmpty())
        return;
    m_selectedProxy->modifySharing(entry, role, finishedCallback());
}

void QGDiagnosticsUISharingController::removeSharing()
{
    const ACLPtr entry = selectedACL();
    if (!m_selectedProxy || !entry)
        return;
    m_selectedProxy->removeSharing(entry, finishedCallback());
}

void QGDiagnosticsUISharingController::closeSheet()
{
    // Nothing is left to commit on closing, since each button has already sent its own request.
    stopWithReturnCode(QDialog::Accepted);
}

void QGDiagnosticsUISharingController::sharingACLsChangedForProxy(const QGDocProxyPtr &proxy)
{
    Q_UNUSED(proxy);
    QCLOG(1, QStringLiteral("ACLs changed"));
}

void QGDiagnosticsUISharingController::showContactCard()
{
    if (!m_contactCard)
        return;
    const QGContactProxyPtr contact = selectedContact();
    const GDataEntryContactBasePtr entry = contact ? contact->representedObject() : nullptr;
    // The card is filled in place in the browser's own document; without a contact entry it is
    // cleared, so it never shows a contact that is no longer selected.
    if (entry)
        QGDiagnosticsDisplayValues::fillContactCard(*m_contactCard->document(), QGDiagnosticsDisplayValues::contactCard(*entry));
    else
        m_contactCard->clear();
}

bool QGDiagnosticsUISharingController::buildWindow(QDialog *window)
{
    window->setWindowTitle(tr("Sharing"));
    window->resize(760, 460);

    m_contactsModel = new QGDiagnosticsTableModel<QGContactProxyPtr>(
        {{tr("Contact"), [](const QGContactProxyPtr &c) { return QVariant(contactName(c)); },
          [](const QGContactProxyPtr &c) {
              // Fits the icon in a 16 by 16 box without distortion: 64 by 32 becomes 16 by 8.
              const QImage icon = QGDiagnosticsDisplayValues::diagnosticsDisplayIcon(*c);
              return QVariant(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
          }},
         {tr("E-mail"), [](const QGContactProxyPtr &c) { return QVariant(c->primaryEmailAddress()); }}},
        [] {
            QList<QGContactProxyPtr> contacts = QGDataLayer::sharedDataLayer().allContacts();
            // Case is ignored, and contacts without a name come first because an empty string
            // compares lowest. Contacts with equal names have no fixed order among themselves, as
            // std::sort is not stable.
            std::sort(contacts.begin(), contacts.end(), [](const QGContactProxyPtr &a, const QGContactProxyPtr &b) {
                return QString::compare(contactName(a), contactName(b), Qt::CaseInsensitive) < 0;
            });
            return contacts;
        },
        window);
    // Ties a row to its contact's icon, so an icon that arrives late can refresh the row. The
    // connection is returned to the model, which is also its context object.
    m_contactsModel->setRowObserver([model = m_contactsModel.data()](const QGContactProxyPtr &contact, std::function<void()> changed) {
        return connect(contact.data(), &QGDataEntryContactBaseProxy::iconChanged, model, [changed] { changed(); });
    });
    connect(&QGDataLayer::sharedDataLayer(), &QGDataLayer::allContactsChanged, m_contactsModel, [this] { m_contactsModel->scheduleReload(); });
    m_contactsView = makeTable(m_contactsModel, QStringLiteral("contactsTable"));
    m_contactsModel->keepSelectionOf(m_contactsView);
    m_contactCard = new QTextBrowser;
    m_contactCard->setObjectName(QStringLiteral("contactCard"));
    connect(m_contactsView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showContactCard(); });

    m_aclsModel = new QGDiagnosticsTableModel<ACLPtr>(
        {{tr("Address"), [](const ACLPtr &acl) { return QVariant(acl->scopeValue()); },
          [](const ACLPtr &acl) {
              const QImage image = QGACLEntryExtensions::userImage(*acl);
              // An empty QVariant stands for no icon, which avoids scaling a null image.
              return image.isNull() ? QVariant() : QVariant(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
          }},
         {tr("Scope"), [](const ACLPtr &acl) { return QVariant(acl->scopeType()); }},
         {tr("Role"), [](const ACLPtr &acl) { return QVariant(QGACLEntryExtensions::scopeRole(*acl)); }}},
        [this] {
            QList<ACLPtr> entries;
            // The document is read at each reload, not captured when the window is built, so one
            // model serves every document in turn. Without a document the list is empty.
            if (m_selectedProxy) {
                for (const std::shared_ptr<GDataEntryBase> &entry : QGDiagnosticsDisplayValues::diagnosticsACLs(*m_selectedProxy)) {
                    // The source list holds base-class pointers; an entry of another type fails
                    // the cast and is left out.
                    if (auto acl = std::dynamic_pointer_cast<GDataEntryACL>(entry))
                        entries.append(acl);
                }
            }
            return entries;
        },
        window);
    m_aclsView = makeTable(m_aclsModel, QStringLiteral("aclsTable"));
    m_aclsModel->keepSelectionOf(m_aclsView);
    connect(m_aclsView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { aclSelectionDidChange(selectedACL()); });

    auto *email = new QLineEdit;
    email->setObjectName(QStringLiteral("emailAddressField"));
    email->setPlaceholderText(tr("name@example.com"));
    email->setText(m_emailAddress);
    // textEdited fires for the user's typing but not for setText, so updates from the property do
    // not come back as edits.
    connect(email, &QLineEdit::textEdited, this, &QGDiagnosticsUISharingController::setEmailAddress);
    connect(this, &QGDiagnosticsUISharingController::emailAddressChanged, email, [this, email] {
        // Typing "a" sets the property, whose signal arrives here with the texts already equal.
        // Calling setText anyway would move the cursor to the end while the user types mid-text.
        if (email->text() != m_emailAddress)
            email->setText(m_emailAddress);
    });
    auto *role = new QComboBox;
    role->setObjectName(QStringLiteral("rolePopUp"));
    // The order must match roleForIndex, since the item's position is the role's index: "Reader"
    // at 1 gives the reader role.
    role->addItems({tr("Writer"), tr("Reader"), tr("None")});
    role->setCurrentIndex(m_roleSelectedIndex);
    // activated reports only the user's choice, so setCurrentIndex below does not loop back here.
    connect(role, &QComboBox::activated, this, &QGDiagnosticsUISharingController::setRoleSelectedIndex);
    connect(this, &QGDiagnosticsUISharingController::roleSelectedIndexChanged, role, [this, role] { role->setCurrentIndex(m_roleSelectedIndex); });

    auto *contactsPane = new QWidget;
    auto *contactsLayout = new QVBoxLayout(contactsPane);
    contactsLayout->setContentsMargins(0, 0, 0, 0);
    contactsLayout->addWidget(new QLabel(tr("Contacts")));
    contactsLayout->addWidget(m_contactsView, 2);
    contactsLayout->addWidget(m_contactCard, 1);
    auto *aclsPane = new QWidget;
    auto *aclsLayout = new QVBoxLayout(aclsPane);
    aclsLayout->setContentsMargins(0, 0, 0, 0);
    aclsLayout->addWidget(new QLabel(tr("Shared with")));
    aclsLayout->addWidget(m_aclsView, 1);
    auto *split = new QSplitter;
    split->addWidget(contactsPane);
    split->addWidget(aclsPane);

    auto *fields = new QFormLayout;
    fields->addRow(tr("E-mail address:"), email);
    fields->addRow(tr("Role:"), role);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(sharingButton(tr("Add"), QStringLiteral("addSharingButton"), this, [this] { addSharing(); }));
    buttons->addWidget(sharingButton(tr("Add from Contact"), QStringLiteral("addFromContactButton"), this, [this] { addFromContact(); }));
    buttons->addWidget(sharingButton(tr("Modify"), QStringLiteral("modifySharingButton"), this, [this] { modifySharing(); }));
    buttons->addWidget(sharingButton(tr("Remove"), QStringLiteral("removeSharingButton"), this, [this] { removeSharing(); }));
    buttons->addStretch(1);
    buttons->addWidget(sharingButton(tr("Close"), QStringLiteral("closeSheetButton"), this, [this] { closeSheet(); }));

    auto *layout = new QVBoxLayout(window);
    layout->addWidget(split, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    return true;
}
