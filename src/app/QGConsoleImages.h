#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Cordwyn's own pictures for the main console, drawn in code and kept once
// made: the 16x16 icons of the source list ("ConsoleAllFiles",
// "ConsoleGoogleStandardDocIcon16", "ConsoleStandardDocIcon",
// "ConsoleStarOn", "ConsoleFolderIcon", ...), the toolbar's "Logo" (a
// wordmark of about 120x32) and the drop zone's "UploadDropZone". Each is
// drawn at twice its size and tagged with a device pixel ratio of 2, so it
// stays crisp on dense screens; sizes are given in device-independent pixels.
// Main thread only.
class QGConsoleImages {
public:
    QGConsoleImages() = delete;

    // The picture of that name; a null image for a name Cordwyn has none of.
    static QImage imageNamed(const QString &name);
    // Every name imageNamed() knows.
    static QStringList imageNames();
};
