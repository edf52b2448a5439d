#pragma once

#include <QString>
#include <QStringList>

// The data source of a full-screen slideshow of files. This platform has no
// system slideshow, so runSlideshowForFiles only records the files and where
// the show would start, and answers false; the data-source calls still
// answer from the recorded files.
class QCSlideshow {
public:
    // The one slideshow, made on first use.
    static QCSlideshow &sharedSlideshow();

    // Records the files and the start (a negative index starts at the first
    // file); false: no slideshow runs here.
    bool runSlideshowForFiles(const QStringList &filePaths, int startIndex = -1);

    QStringList filePaths() const { return m_filePaths; }
    int startIndex() const { return m_startIndex; }

    int numberOfSlideshowItems() const { return int(m_filePaths.size()); }
    // The path at the index; a null string outside the files.
    QString slideshowItemAtIndex(int index) const;

private:
    QCSlideshow() = default;

    QStringList m_filePaths;
    int m_startIndex = 0;
};
