/*
 * Shows one file at a time in a tool window made of a stack of four pages: a message, a picture,
 * text and a PDF view. loadFile() empties every page, then tries the loaders that fit the file's
 * MIME type until one succeeds; that loader fills its page and brings it forward through
 * setContent(). The full-size picture is kept apart from the scaled copy on the label, which is
 * made afresh when the label is resized or the window shown. Show and hide events become
 * visibilityChanged, which QGQuickLookController uses to track its control of the panel.
 */
#include "app/QGQuickLookPanel.h"

#include "foundation/QCLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QPdfDocument>
#include <QPdfView>

QGQuickLookPanel::QGQuickLookPanel(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("QuickLookPanel"));
    setWindowTitle(tr("Quick Look"));
    // The controller keeps its pointer and shows the same window again, so closing must not delete
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window follows the table's selection: showing it never takes the
    // keyboard from the table, and it never keeps the application running.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 480);

    // The message label is added first, which makes it the stack's current page from the start, in
    // step with the initial Content::None.
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_messageLabel = new QLabel(m_stack);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setWordWrap(true);
    m_stack->addWidget(m_messageLabel);

    m_imageLabel = new QLabel(m_stack);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    // The label follows the window; the picture is scaled to it, not it to the picture.
    m_imageLabel->setMinimumSize(1, 1);
    // Ignoring the size hint keeps the pixmap's own size from driving the layout, so a large
    // picture does not push the window wider.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The label's resize is watched rather than the window's, because the label's size is what the
    // picture is fitted to.
    m_imageLabel->installEventFilter(this);
    m_stack->addWidget(m_imageLabel);

    m_textView = new QPlainTextEdit(m_stack);
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_stack->addWidget(m_textView);

    // The panel owns the document and the view only refers to it, so clear() can close the
    // document while the view stays attached.
    m_pdfDocument = new QPdfDocument(this);
    auto *pdfView = new QPdfView(m_stack);
    pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    pdfView->setDocument(m_pdfDocument);
    m_pdfView = pdfView;
    m_stack->addWidget(m_pdfView);

    // Escape puts the window away, as the close box does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

QGQuickLookPanel::~QGQuickLookPanel() = default;

// Clearing comes first so that a failure at any later step leaves the window empty instead of
// showing the previous file.
bool QGQuickLookPanel::loadFile(const QString &path, const QString &title)
{
    clear();
    if (!QFileInfo(path).isFile()) {
        QCLOG(2, QStringLiteral("No file to preview at \"%1\"").arg(path));
        return false;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    bool shown = false;
    // Images are recognised by the type's name, the other kinds by inheritance, so source code and
    // other types derived from plain text are shown as text. A failed loader lets the next test
    // run: an SVG that the image reader cannot decode may still appear as its XML text.
    if (type.name().startsWith(QLatin1String("image/")))
        shown = loadImage(path);
    if (!shown && type.inherits(QStringLiteral("application/pdf")))
        shown = loadPDF(path);
    if (!shown && type.inherits(QStringLiteral("text/plain")))
        shown = loadText(path);
    if (!shown)
        return false;
    // Set only on success, since clear() has put the default title back.
    setWindowTitle(title);
    return true;
}

// Empties all the pages, not just the visible one, so that no earlier file stays in memory or
// open. With m_image null, a later resize of the label cannot bring the old picture back.
void QGQuickLookPanel::clear(const QString &message)
{
    m_image = QImage();
    m_imageLabel->clear();
    m_textView->clear();
    m_pdfDocument->close();
    m_messageLabel->setText(message);
    setWindowTitle(tr("Quick Look"));
    setContent(Content::None);
}

QString QGQuickLookPanel::text() const
{
    return m_content == Content::Text ? m_textView->toPlainText() : QString();
}

int QGQuickLookPanel::pageCount() const
{
    return m_content == Content::Pdf ? m_pdfDocument->pageCount() : 0;
}

bool QGQuickLookPanel::loadImage(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file: a photo saved as 4000 x 3000 with a quarter turn
    // is kept as 3000 x 4000.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        QCLOG(2, QStringLiteral("Cannot read the image \"%1\": %2").arg(path, reader.errorString()));
        return false;
    }
    m_image = image;
    // m_image has to be set before updateScaledImage(), which does nothing for a null image.
    setContent(Content::Image);
    updateScaledImage();
    return true;
}

// Reads at most TextLimit, 1048576 bytes. A multi-byte character cut at that point also ends as a
// replacement character.
bool QGQuickLookPanel::loadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QCLOG(2, QStringLiteral("Cannot read the text file \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    // A large file shows its beginning; bytes that are no UTF-8 become replacement characters.
    m_textView->setPlainText(QString::fromUtf8(file.read(TextLimit)));
    setContent(Content::Text);
    return true;
}

// A file that needs a password counts as unreadable, as none is supplied.
bool QGQuickLookPanel::loadPDF(const QString &path)
{
    const QPdfDocument::Error error = m_pdfDocument->load(path);
    if (error != QPdfDocument::Error::None) {
        QCLOG(2, QStringLiteral("Cannot read the PDF file \"%1\" (error %2)").arg(path).arg(int(error)));
        m_pdfDocument->close();
        return false;
    }
    setContent(Content::Pdf);
    return true;
}

// Scales from m_image each time, never from the pixmap on the label, so repeated resizing does not
// add up losses. In a 640 x 480 label a 2000 x 1000 picture becomes 640 x 320, while a 300 x 200
// one is used as it is.
void QGQuickLookPanel::updateScaledImage()
{
    if (m_image.isNull())
        return;
    // Scaled down to fit the window, never up: a small picture stays sharp.
    const QSize room = m_imageLabel->size();
    QSize size = m_image.size();
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room, Qt::KeepAspectRatio);
    // Whole-number scaling can bring a side down to 0: 5000 x 2 fitted to 640 x 480 gives 640 x 0,
    // raised here to 640 x 1 because an empty size would yield a null image.
    m_imageLabel->setPixmap(QPixmap::fromImage(
        size == m_image.size() ? m_image : m_image.scaled(size.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The one place that changes m_content and the current page, which keeps text() and pageCount() in
// agreement with what is on screen.
void QGQuickLookPanel::setContent(Content content)
{
    m_content = content;
    switch (content) {
    case Content::None:
        m_stack->setCurrentWidget(m_messageLabel);
        break;
    case Content::Image:
        m_stack->setCurrentWidget(m_imageLabel);
        break;
    case Content::Text:
        m_stack->setCurrentWidget(m_textView);
        break;
    case Content::Pdf:
        m_stack->setCurrentWidget(m_pdfView);
        break;
    }
}

// Only observes the resize; the event is passed on so that the label still handles it.
bool QGQuickLookPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_imageLabel && event->type() == QEvent::Resize)
        updateScaledImage();
    return QWidget::eventFilter(watched, event);
}

// The picture is fitted again before the signal, so listeners find the window ready.
void QGQuickLookPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateScaledImage();
    emit visibilityChanged(true);
}

// Escape, the close box and a plain hide() all lead here, so listeners need no separate signal for
// closing.
void QGQuickLookPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}
