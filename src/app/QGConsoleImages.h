#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

// Cordwyn's own pictures for the main console, drawn in code and kept once
// made: the 16x16 icons of the source list ("ConsoleAllFiles",
// "ConsoleGoogleStandardDocIcon16", "ConsoleStandardDocIcon",
// "ConsoleStarOn", "ConsoleFolderIcon", ...), the toolbar's "Logo" (a
// wordmark of about 120x32), the document table's cells, the drop zone's
// "DropZoneBackground", the inspector's avatar and revert arrow, and the
// connection status lights. Each is
// drawn at twice its size and tagged with a device pixel ratio of 2, so it
// stays crisp on dense screens; sizes are given in device-independent pixels.
// Main thread only.
class QGDataEntryDocBaseProxy;

class QGConsoleImages {
public:
    QGConsoleImages() = delete;

    // The picture of that name; a null image for a name Cordwyn has none of.
    static QImage imageNamed(const QString &name);
    // Every name imageNamed() knows.
    static QStringList imageNames();
    // The document's icon: its own (the desktop theme's icon for its kind of
    // file) where there is one, else Cordwyn's picture for its kind.
    static QIcon documentIcon(const QGDataEntryDocBaseProxy &document);
};
