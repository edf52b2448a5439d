/*
 * Places and shows a single tip window over a point on the screen. The two overloads that take a
 * view turn their position into a global point and pass it to the point overload, which does the
 * sizing and showing. Panel and view are made once in the constructor and reused, so a new text
 * replaces the one on show.
 */
#include "interfacekit/QCPopupTipController.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCPopupTipPanel.h"
#include "interfacekit/QCPopupTipView.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/SingletonRegistry.h"

#include <QGuiApplication>

#include <cmath>

namespace {
QCPopupTipController *s_sharedTipController = nullptr;
}

QCPopupTipController &QCPopupTipController::sharedPopupTipController()
{
    // The reset deletes the controller and nulls the pointer, so the next call builds a new one
    // instead of returning a dangling reference.
    SingletonRegistry::registerResetOnce(&s_sharedTipController, [] {
        delete s_sharedTipController;
        s_sharedTipController = nullptr;
    });
    if (!s_sharedTipController)
        s_sharedTipController = new QCPopupTipController;
    return *s_sharedTipController;
}

QCPopupTipController::QCPopupTipController()
    : m_popupPanel(new QCPopupTipPanel)
    , m_tipView(new QCPopupTipView)
{
    m_popupPanel->setObjectName(QStringLiteral("PopupTip"));
    QCWidgetExtensions::addSubviewAndFit(m_popupPanel, m_tipView);
    // With this as the context object, the connection ends when the controller is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            applicationResignedActive();
    });
}

QCPopupTipController::~QCPopupTipController()
{
    delete m_popupPanel;
}

void QCPopupTipController::displayWithString(const QString &string, const QPoint &systemAttachPoint, bool bubbleStyle)
{
    // Both are QPointers, so they read as null once the widgets have been destroyed elsewhere.
    if (!m_popupPanel || !m_tipView)
        return;
    m_tipView->setDisplayString(string);
    m_tipView->setBubbleStyle(bubbleStyle);
    if (string.isEmpty()) {
        hide();
        return;
    }
    // Measured after the new text is set, since the size comes from the view's string. Rounding up
    // keeps fractions of a point from being cut off: 100.4 × 34 at (500, 300) becomes 101 × 34
    // with its top left at (450, 266).
    const QSizeF size = m_tipView->requiredDisplaySize();
    const int width = int(std::ceil(size.width()));
    const int height = int(std::ceil(size.height()));
    // Above the point, centred on it: the bottom edge (the pointer) at the point.
    m_popupPanel->setGeometry(int(std::lround(systemAttachPoint.x() - width / 2.0)), systemAttachPoint.y() - height,
                              width, height);
    // A window being shown comes up in front; one already up is brought there.
    if (m_popupPanel->isVisible())
        m_popupPanel->raise();
    else
        m_popupPanel->show();
    m_tipView->update();
}

void QCPopupTipController::displayWithString(const QString &string, QWidget *view, const QPoint &viewAttachPoint,
                                             bool bubbleStyle)
{
    if (!view) {
        QCLOG(2, QStringLiteral("No view to show the tip \"%1\" in").arg(string));
        return;
    }
    displayWithString(string, view->mapToGlobal(viewAttachPoint), bubbleStyle);
}

void QCPopupTipController::displayWithString(const QString &string, QWidget *view, bool bubbleStyle)
{
    if (!view) {
        QCLOG(2, QStringLiteral("No view to show the tip \"%1\" in").arg(string));
        return;
    }
    const QRect bounds = QCWidgetExtensions::convertRectToScreen(view, view->rect());
    displayWithString(string, QPoint(int(std::lround(bounds.x() + bounds.width() / 2.0)), bounds.y() + ViewTopInset),
                      bubbleStyle);
}

void QCPopupTipController::hide()
{
    if (m_popupPanel)
        m_popupPanel->hide();
}

void QCPopupTipController::applicationResignedActive()
{
    hide();
}
