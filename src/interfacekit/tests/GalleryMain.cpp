// A gallery of the kit's small widgets for looking at by eye: the custom
// views, an image view caught mid-download, a popup bubble, a tip, both
// accessory alerts and the polished window in its two looks. It saves the
// screen and each window's picture:
//   interfacekit_gallery OUT_PREFIX   (writes OUT_PREFIX-screen.png, -views.png, -popup.png, -tip.png,
//                                      -checkbox-alert.png, -textfield-alert.png,
//                                      -polished-flat.png, -polished.png)
// Run it on a real display (QT_QPA_PLATFORM=xcb, e.g. under xvfb-run).

#include "interfacekit/NSAlertCheckbox.h"
#include "interfacekit/NSAlertTextField.h"
#include "interfacekit/PolishedWindow.h"
#include "interfacekit/QCBorderedView.h"
#include "interfacekit/QCColoredView.h"
#include "interfacekit/QCHorizontalGradientView.h"
#include "interfacekit/QCImageBackgroundView.h"
#include "interfacekit/QCPopupTipController.h"
#include "interfacekit/QCPopupWindow.h"
#include "interfacekit/QCURLImageView.h"
#include "interfacekit/QCVerticallyCenteredTextFieldCell.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Keeps events flowing for at least the given time. The server, the download and the painting
// share this thread, so none of them would advance during a plain sleep.
void settle(int msec)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msec)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Makes a sample picture with a diagonal gradient. The image is not cleared first because the
// opaque gradient covers its whole area.
QImage picture(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(70, 120, 200));
    gradient.setColorAt(1, QColor(230, 180, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("picture"));
    return image;
}

// Answers any request with an image header, a length of 1,000 bytes and only
// 400 of them, then holds the connection: the view stays mid-download.
class StallingServer : public QTcpServer {
public:
    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the loop takes
            // connections until the queue returns null.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The socket is also the context object, so the handler is disconnected when the
                // socket is destroyed and cannot run on a dead pointer.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\n");
                    // 400 of the promised 1000 bytes is the 40% named in the gallery's caption;
                    // change one and the other must follow. The socket is left open, so the client
                    // goes on waiting for the other 600.
                    socket->write(QByteArray(400, 'x'));
                });
            }
        });
    }
};

// Puts a caption above a view and returns the box, whose layout takes both as children. The view
// has the stretch factor, so spare height goes to it and not to the caption. The minimum size
// keeps a view without a size hint of its own from collapsing.
QWidget *labelled(const QString &text, QWidget *view)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(text));
    view->setMinimumSize(140, 80);
    layout->addWidget(view, 1);
    return box;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");

    StallingServer server;
    // No port is given, so the system picks a free one. This must come before the image address is
    // built, because serverPort() returns 0 until the server listens.
    server.listen(QHostAddress::LocalHost);

    // Declared after the server, so the window and its image view are destroyed first, while the
    // server they load from still exists.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Interface kit gallery"));
    auto *grid = new QGridLayout(&window);

    auto *frame = new QCBorderedView;
    frame->setBackgroundColor(QColor(245, 245, 245));
    frame->setBorderColor(QColor(120, 120, 120));
    // 15 is 1 + 2 + 4 + 8, one bit per edge. The next view sets 1 | 4, which is 5, for the two
    // edges in its caption.
    frame->setDrawnBorders(15);
    grid->addWidget(labelled(QStringLiteral("Bordered, all edges"), frame), 0, 0);

    auto *leftTop = new QCBorderedView;
    leftTop->setBackgroundColor(QColor(225, 235, 250));
    leftTop->setBorderColor(QColor(40, 80, 160));
    leftTop->setDrawnBorders(1 | 4);
    grid->addWidget(labelled(QStringLiteral("Bordered, left and top"), leftTop), 0, 1);

    auto *rounded = new QCColoredView;
    rounded->setFillColor(QColor(255, 240, 200));
    rounded->setBorderColor(QColor(200, 140, 20));
    rounded->setBorderRadius(10);
    rounded->setBorderWidth(2);
    grid->addWidget(labelled(QStringLiteral("Coloured, rounded"), rounded), 0, 2);

    auto *gradient = new QCHorizontalGradientView;
    gradient->setLeftColor(QColor(60, 60, 70));
    gradient->setRightColor(QColor(200, 200, 210));
    grid->addWidget(labelled(QStringLiteral("Horizontal gradient"), gradient), 1, 0);

    auto *imageBackground = new QCImageBackgroundView;
    imageBackground->setBackgroundImage(picture(QSize(160, 90)));
    grid->addWidget(labelled(QStringLiteral("Image background"), imageBackground), 1, 1);

    auto *urlImage = new QCURLImageView;
    urlImage->setDashedBorder(true);
    urlImage->setImageAddress(QStringLiteral("http://127.0.0.1:%1/captcha.png").arg(server.serverPort()));
    grid->addWidget(labelled(QStringLiteral("Image view, 40% downloaded"), urlImage), 1, 2);

    // The window is the model's parent because QTableView::setModel() does not take ownership. The
    // items do pass to the model through setItem().
    auto *model = new QStandardItemModel(3, 1, &window);
    const QStringList titles = {QStringLiteral("Quarterly report"), QStringLiteral("Notes"),
                                QStringLiteral("A title long enough to be cut at the column's edge")};
    for (int row = 0; row < titles.size(); ++row)
        model->setItem(row, 0, new QStandardItem(titles.at(row)));
    auto *table = new QTableView;
    table->setModel(model);
    // setItemDelegate() takes no ownership either, so the delegate is given the table.
    table->setItemDelegate(new QCVerticallyCenteredTextFieldCell(table));
    // Rows taller than one line of text leave space above and below, without which centred and
    // top-aligned titles would look alike.
    table->verticalHeader()->setDefaultSectionSize(30);
    // With the single column stretched to the table's width, the long title is cut at the
    // right-hand side of the table.
    table->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(labelled(QStringLiteral("Vertically centred cells"), table), 2, 0, 1, 3);

    window.resize(640, 460);
    window.move(40, 40);
    window.show();
    // The popup and the tip below are placed relative to this window, so it must be on screen at
    // its final position first.
    settle(800);

    QCPopupWindow popup;
    popup.resize(240, 120);
    auto *popupLayout = new QVBoxLayout(&popup);
    popupLayout->setContentsMargins(30, 24, 30, 24);
    auto *popupText = new QLabel(QStringLiteral("A bubble attached to\nthe point at its arrow."));
    popupText->setStyleSheet(QStringLiteral("color: white"));
    popupLayout->addWidget(popupText);
    // The point lies outside the window, to its right and below. With the window's contents at
    // (40, 40) and 640 wide, it is (690, 560) on the screen.
    popup.makeKeyAndOrderFrontWithAttachPoint(window.mapToGlobal(QPoint(window.width() + 10, 520)));

    QCPopupTipController::sharedPopupTipController().displayWithString(QStringLiteral("Shared with 3 people"),
                                                                       frame, true);

    auto *checkboxAlert = NSAlertCheckbox::alertWithMessageText(
        QStringLiteral("Move 2 documents to the trash?"), QStringLiteral("Move to Trash"), QStringLiteral("Cancel"),
        QString(), QStringLiteral("The documents stay in the trash until it is emptied."), nullptr);
    checkboxAlert->setShowsCheckbox(true);
    checkboxAlert->setCheckboxText(QStringLiteral("Do not ask again"));
    checkboxAlert->move(720, 40);
    // show() returns at once, unlike exec(), so both alerts can be open together when the pictures
    // are taken. They stand at x = 720, clear of the gallery window, which ends near 680.
    checkboxAlert->show();

    auto *fieldAlert = NSAlertTextField::alertWithMessageText(
        QStringLiteral("New folder"), QStringLiteral("Create"), QStringLiteral("Cancel"), QString(),
        QStringLiteral("Choose a name for the folder."), nullptr);
    fieldAlert->setShowsTextField(true);
    fieldAlert->setStaticTextFieldText(QStringLiteral("Name:"));
    fieldAlert->setEditableTextFieldText(QStringLiteral("Untitled folder"));
    fieldAlert->move(720, 260);
    fieldAlert->show();

    // The polished window in both looks, each with a little content between
    // its top band and bottom bar.
    PolishedWindow flatWindow(nullptr, true);
    PolishedWindow polishedWindow(nullptr, false);
    // Pairs each window with its title and place so that one loop sets up both. The first is 360
    // wide from x = 40 and ends near 400, which leaves a gap before the second at 440.
    const struct {
        PolishedWindow *window;
        const char *title;
        QPoint position;
    } polishedWindows[] = {{&flatWindow, "Polished window, flat look", QPoint(40, 620)},
                           {&polishedWindow, "Polished window", QPoint(440, 620)}};
    for (const auto &shown : polishedWindows) {
        shown.window->setWindowTitle(QString::fromUtf8(shown.title));
        auto *content = new QLabel(QStringLiteral("Content between the bands"));
        content->setAlignment(Qt::AlignCenter);
        shown.window->setCentralWidget(content);
        shown.window->setMinSize(QSize(100, 100));
        shown.window->resize(360, 220);
        shown.window->move(shown.position);
        shown.window->show();
    }

    // One wait serves the popup, the tip, the alerts and both polished windows, which have had no
    // events processed since they were shown.
    settle(1500);

    // grab() renders the widget itself, so windows that overlap do not spoil these pictures. The
    // positions chosen above matter for the screen picture alone.
    flatWindow.grab().save(prefix + QStringLiteral("-polished-flat.png"));
    polishedWindow.grab().save(prefix + QStringLiteral("-polished.png"));
    window.grab().save(prefix + QStringLiteral("-views.png"));
    popup.grab().save(prefix + QStringLiteral("-popup.png"));
    QCPopupTipController::sharedPopupTipController().popupPanel()->grab().save(prefix + QStringLiteral("-tip.png"));
    checkboxAlert->grab().save(prefix + QStringLiteral("-checkbox-alert.png"));
    fieldAlert->grab().save(prefix + QStringLiteral("-textfield-alert.png"));
    // There may be no primary screen, and then this picture is skipped. Window id 0 stands for the
    // whole screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(prefix + QStringLiteral("-screen.png"));

    // The alerts were created without a parent, so they are deleted here, while the application
    // object still exists.
    delete checkboxAlert;
    delete fieldAlert;
    return 0;
}
