/*
 * Turns a document into the styled title and state lines shown for it, and turns an edited value
 * back into a rename. setTitleSyncCombo extracts a plain name from whichever type the editor
 * delivers and hands it to renameDocument, which decides whether the document is asked to change.
 * Nothing is kept between calls, and the result tells the caller which way a request went.
 */
#include "app/QGDocProxyUIActions.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/AlertPresenter.h"

#include <QCoreApplication>
#include <QFontDatabase>

namespace {

// Sizes are in pixels, not points, so they do not follow the screen's font resolution.
QFont actionsSystemFont(int pixelSize, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QString actionsTr(const char *text)
{
    return QCoreApplication::translate("QGDocProxyUIActions", text);
}

} // namespace

QString QGTitleSyncCombo::plainText() const
{
    // Without a state there is no trailing line break: "Report" stays "Report", not "Report\n".
    if (!hasStatus())
        return title.string();
    return QStringLiteral("%1\n%2").arg(title.string(), status.string());
}

QGTitleSyncCombo QGDocProxyUIActions::titleSyncCombo(QGDataEntryDocBaseProxy *proxy)
{
    QGTitleSyncCombo combo;
    combo.title = QCAttributedString::attributedString(proxy ? proxy->name() : QString(), actionsSystemFont(13, true),
                                                       QColor(Qt::black), Qt::ElideRight, Qt::AlignLeft);
    const QString status = proxy ? proxy->syncStatusString() : QString();
    // An empty state leaves `status` untouched, which is what hasStatus tests.
    if (!status.isEmpty()) {
        combo.status = QCAttributedString::attributedString(status, actionsSystemFont(11, false),
                                                            QColor::fromRgbF(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0),
                                                            Qt::ElideRight, Qt::AlignLeft);
    }
    return combo;
}

QGDocProxyUIActions::RenameResult QGDocProxyUIActions::setTitleSyncCombo(QGDataEntryDocBaseProxy *proxy,
                                                                         const QVariant &value, QWidget *alertParent)
{
    QString name;
    // Types are compared exactly rather than converted, so a number is ignored instead of becoming
    // a name.
    if (value.metaType() == QMetaType::fromType<QString>())
        name = value.toString();
    else if (value.metaType() == QMetaType::fromType<QCAttributedString>())
        name = value.value<QCAttributedString>().string();
    else if (value.metaType() == QMetaType::fromType<QGTitleSyncCombo>())
        name = value.value<QGTitleSyncCombo>().title.string();
    else
        return RenameResult::Ignored;
    return renameDocument(proxy, name, alertParent);
}

QGDocProxyUIActions::RenameResult QGDocProxyUIActions::renameDocument(QGDataEntryDocBaseProxy *proxy,
                                                                      const QString &name, QWidget *alertParent)
{
    if (!proxy)
        return RenameResult::Ignored;
    // Trimming serves this test only; a name like " Plan " is passed on with its spaces.
    if (name.trimmed().isEmpty()) {
        runBlankNameAlert(alertParent);
        return RenameResult::Blank;
    }
    // Compared exactly, so a change of case or spacing alone still counts as a rename.
    if (name == proxy->name()) {
        QCLOG(2, QStringLiteral("Rename of %1 not sent: the name is unchanged.").arg(proxy->resourceID()));
        return RenameResult::Unchanged;
    }
    proxy->setName(name);
    return RenameResult::Renamed;
}

void QGDocProxyUIActions::runBlankNameAlert(QWidget *parent)
{
    QCModalRunner::runAlert(
        Alert{actionsTr("No name given"), actionsTr("A name cannot be empty or blank. Nothing was changed."), {actionsTr("OK")}}, parent);
}
