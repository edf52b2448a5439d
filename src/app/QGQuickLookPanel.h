#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QPdfDocument;
class QPlainTextEdit;
class QStackedWidget;

// The Quick Look window: one file at a time, shown as an image (scaled down to
// fit, keeping its aspect), as plain text (the first TextLimit bytes, read as
// UTF-8 with replacement characters for anything else) or as a PDF document
// (its pages one under the other, fitted to the width). A non-modal tool window
// named "QuickLookPanel"; closing it only hides it. QGQuickLookController
// owns the one window of the process and decides what it shows.
class QGQuickLookPanel : public QWidget {
    Q_OBJECT
public:
    enum class Content { None, Image, Text, Pdf };

    static constexpr qint64 TextLimit = 1024 * 1024;

    explicit QGQuickLookPanel(QWidget *parent = nullptr);
    ~QGQuickLookPanel() override;

    // Shows the file and titles the window `title`. False, with the window
    // emptied, when the file is of no kind the window shows or cannot be read.
    bool loadFile(const QString &path, const QString &title);
    // Empties the window; `message` (may be empty) is shown in its place.
    void clear(const QString &message = QString());

    Content content() const { return m_content; }
    // The image shown (at its own size) while the content is Image.
    QImage image() const { return m_image; }
    // The text shown while the content is Text.
    QString text() const;
    // Pages of the PDF shown; 0 for other content.
    int pageCount() const;

signals:
    // The window was shown or hidden.
    void visibilityChanged(bool visible);

protected:
    // Rescales the picture whenever its label changes size.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool loadImage(const QString &path);
    bool loadText(const QString &path);
    bool loadPDF(const QString &path);
    void updateScaledImage();
    void setContent(Content content);

    QStackedWidget *m_stack = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_imageLabel = nullptr;
    QPlainTextEdit *m_textView = nullptr;
    QWidget *m_pdfView = nullptr;
    QPdfDocument *m_pdfDocument = nullptr;
    QImage m_image;
    Content m_content = Content::None;
};
