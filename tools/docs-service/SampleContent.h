#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Small, valid files made from text: PNG images, PDF pages, zip archives
// and the HTML of documents.
class SampleContent {
public:
    static QByteArray png(int width, int height, unsigned rgb);
    static QByteArray pdf(const QString &title, const QStringList &lines);
    // A stored (uncompressed) zip of (name, bytes); names ending in "/" are folders.
    static QByteArray zip(const QList<QPair<QString, QByteArray>> &files);
    static QByteArray documentHtml(const QString &title, const QStringList &paragraphs);
    static QString plainText(const QByteArray &html);
};
