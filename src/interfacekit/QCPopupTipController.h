#pragma once

#include "interfacekit/QCPopupTipPanel.h"
#include "interfacekit/QCPopupTipView.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QWidget;

// Shows one short text at a time in a floating tip above a point on the
// screen: the tip's bottom edge (the bubble's pointer) is at the point, its
// body above it, centred on it. The tip goes away with hide() and when the
// application stops being active. Main thread only.
class QCPopupTipController : public QObject {
    Q_OBJECT
public:
    // How far below a view's top edge displayWithString(string, view, style) points.
    static constexpr int ViewTopInset = 4;

    // The one controller, made on first use.
    static QCPopupTipController &sharedPopupTipController();

    // Shows `string` above the global point. An empty string hides the tip
    // (there is nothing to show).
    void displayWithString(const QString &string, const QPoint &systemAttachPoint, bool bubbleStyle);
    // The same at a point given in the view's coordinates; nothing (and a log
    // line) without a view.
    void displayWithString(const QString &string, QWidget *view, const QPoint &viewAttachPoint, bool bubbleStyle);
    // The same at the middle of the view's top edge, ViewTopInset down.
    void displayWithString(const QString &string, QWidget *view, bool bubbleStyle);
    void hide();

    QCPopupTipPanel *popupPanel() const { return m_popupPanel; }
    QCPopupTipView *tipView() const { return m_tipView; }

public slots:
    // Hides the tip; called when the application stops being active.
    void applicationResignedActive();

private:
    QCPopupTipController();
    ~QCPopupTipController() override;

    QPointer<QCPopupTipPanel> m_popupPanel;
    QPointer<QCPopupTipView> m_tipView;
};
