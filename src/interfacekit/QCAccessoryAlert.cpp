#include "interfacekit/QCAccessoryAlert.h"

#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

namespace {

// Space between the informative text and the controls under it, and from
// the controls to the window's right edge.
constexpr int kGapBelowText = 14;
constexpr int kRightInset = 24;

} // namespace

QCAccessoryAlert::QCAccessoryAlert(QWidget *parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("alert"));
    setAttribute(Qt::WA_QuitOnClose, false);
    if (!qApp->windowIcon().isNull())
        setIconPixmap(qApp->windowIcon().pixmap(64, 64));
    m_accessory = new QWidget(this);
    m_accessory->setObjectName(QStringLiteral("alertAccessory"));
    m_accessory->hide();
}

void QCAccessoryAlert::setUpAlert(const QString &message, const QString &defaultButton, const QString &alternateButton,
                                  const QString &otherButton, const QString &informativeText)
{
    setText(message);
    setInformativeText(informativeText);
    QStringList titles{defaultButton.isEmpty() ? QCWindowController::localizedString(QStringLiteral("OK")) : defaultButton};
    if (!alternateButton.isEmpty())
        titles << alternateButton;
    if (!otherButton.isEmpty())
        titles << otherButton;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const ButtonRole role = i == 0 ? AcceptRole : QCModalRunner::isCancelTitle(titles.at(i)) ? RejectRole : ActionRole;
        QPushButton *button = addButton(titles.at(i), role);
        if (i == 0)
            setDefaultButton(button);
        if (role == RejectRole)
            setEscapeButton(button);
        m_buttons.append(button);
    }
}

QStringList QCAccessoryAlert::buttonTitles() const
{
    QStringList titles;
    for (const QPointer<QAbstractButton> &button : m_buttons) {
        if (button)
            titles << button->text();
    }
    return titles;
}

int QCAccessoryAlert::runModal()
{
    placeAccessory(wantsAccessory());
    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Alert;
    request.identifier = objectName();
    request.title = text();
    request.text = informativeText();
    request.buttons = buttonTitles();
    request.parent = parentWidget();

    // The button the user pressed, seen by its click: a message box's own
    // code for a custom button is opaque.
    QPointer<QAbstractButton> pressed;
    const QMetaObject::Connection clicked =
        connect(this, &QMessageBox::buttonClicked, this, [&pressed](QAbstractButton *button) { pressed = button; });
    const bool answeredByResponder = QCModalRunner::hasResponder();
    QPointer<QCAccessoryAlert> guard(this);
    const int code = QCModalRunner::runPanel(this, request);
    if (!guard)
        return QCModalRunner::NoButtonReturnCode;
    disconnect(clicked);
    if (code == QCModalRunner::NoButtonReturnCode)
        return code;
    const int count = static_cast<int>(m_buttons.size());
    if (answeredByResponder)
        return code >= 0 && code < count ? code : 0;
    const qsizetype index = pressed ? m_buttons.indexOf(pressed) : -1;
    return index < 0 ? 0 : static_cast<int>(index);
}

QWidget *QCAccessoryAlert::informativeLabel() const
{
    if (!hasInformativeText())
        return nullptr;
    // The box's own name for the label; by its text should that name change.
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"), Qt::FindDirectChildrenOnly))
        return label;
    const QList<QLabel *> labels = findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    const auto it = std::find_if(labels.rbegin(), labels.rend(),
                                 [this](const QLabel *label) { return label->text() == informativeText(); });
    return it == labels.rend() ? nullptr : *it;
}

void QCAccessoryAlert::placeAccessory(bool wanted)
{
    auto *grid = qobject_cast<QGridLayout *>(layout());
    QWidget *anchor = grid ? informativeLabel() : nullptr;
    const int anchorIndex = anchor ? grid->indexOf(anchor) : -1;
    const bool place = wanted && anchorIndex >= 0;
    const int existing = grid ? grid->indexOf(m_accessory) : -1;
    if (existing >= 0 && !place)
        delete grid->takeAt(existing);
    if (!place) {
        m_accessory->hide();
        if (existing >= 0)
            refitShownWindow();
        return;
    }

    // 14 px from the informative text to the controls: less what the grid's
    // spacing and the label's own bottom margin already give.
    const int spacing = std::max(0, grid->verticalSpacing());
    const int top = std::max(0, kGapBelowText - spacing - anchor->contentsMargins().bottom());
    // The anchor's column reaches the grid's right edge; the controls stop
    // 24 px short of the window's.
    const int right = std::max(0, kRightInset - grid->contentsMargins().right() - contentsMargins().right());
    m_accessory->setContentsMargins(0, top, right, 0);
    m_accessory->setFont(anchor->font());
    if (existing < 0) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(anchorIndex, &row, &column, &rowSpan, &columnSpan);
        const int below = row + rowSpan;
        // A grid cannot insert a row: everything from the row below the text
        // on (the buttons, the details) moves down by one.
        struct Placed {
            QLayoutItem *item;
            int row, column, rowSpan, columnSpan;
        };
        QList<Placed> moved;
        for (int i = grid->count() - 1; i >= 0; --i) {
            int r = 0, c = 0, rs = 0, cs = 0;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            if (r >= below)
                moved.append({grid->takeAt(i), r, c, rs, cs});
        }
        for (const Placed &p : moved)
            grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan, p.item->alignment());
        grid->addWidget(m_accessory, below, column, 1, columnSpan);
    }
    const bool wasHidden = m_accessory->isHidden();
    m_accessory->show();
    if ((existing < 0 || wasHidden) && isVisible()) {
        refitShownWindow();
        if (QWidget *focus = initialFocusWidget())
            focus->setFocus(Qt::OtherFocusReason);
    }
}

void QCAccessoryAlert::refitShownWindow()
{
    // A shown box keeps the fixed size it took when shown: it takes the
    // height its layout needs now, at its width or the wider one the
    // controls need.
    if (!isVisible() || !layout())
        return;
    layout()->activate();
    const int fittedWidth = std::max(width(), layout()->totalMinimumSize().width());
    const int fittedHeight = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(fittedWidth)
                                                           : layout()->totalMinimumSize().height();
    setFixedSize(fittedWidth, fittedHeight);
}

QWidget *QCAccessoryAlert::initialFocusWidget() const
{
    return m_buttons.isEmpty() ? nullptr : m_buttons.first().data();
}

void QCAccessoryAlert::showEvent(QShowEvent *event)
{
    // Before the box sizes itself to its layout, so the window grows by the
    // controls' height.
    placeAccessory(wantsAccessory());
    QMessageBox::showEvent(event);
    if (QWidget *focus = initialFocusWidget())
        focus->setFocus(Qt::OtherFocusReason);
}
