#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

// The custom icons of the volume's nodes: icon-family data by node class. The
// file-system delegate fills it when it builds the root groups; the nodes read
// it from the FUSE threads, so every access takes the manager's lock.
class QGDocsCustomIconsManager {
public:
    // The one manager of the process; a reset of the singletons drops it.
    static QGDocsCustomIconsManager &sharedCustomIconsManager();

    // Registers the image as a 128 px icon family for the class. The first
    // registration of a class stays; a null image, or one that cannot be
    // converted, registers nothing.
    void registerCustomIcon(const QImage &image, const QString &nodeClass);
    // The same with ready icon-family data; null data registers nothing.
    void registerCustomIconData(const QByteArray &data, const QString &nodeClass);
    // The registered data; null when the class has none.
    QByteArray customIconDataForFileSystemItemClass(const QString &nodeClass) const;
    void deregisterCustomIconForFileSystemItemClass(const QString &nodeClass);

private:
    QGDocsCustomIconsManager() = default;
    bool hasIconForClass(const QString &nodeClass) const;

    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_cachedFileSystemIcons;
};
