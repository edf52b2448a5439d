#pragma once

// The shared controller of the system's media browser panel (pictures and
// movies to pick from). This platform has no such system panel, so the
// controller only keeps its state: showing, hiding and toggling the panel do
// nothing, and the selection is stored without effect.
class QCMediaBrowserController {
public:
    // Which browser the panel would show.
    enum BrowserSelection { ImageBrowser = 0, MovieBrowser = 1 };

    // The one controller, made on first use.
    static QCMediaBrowserController &sharedMediaBrowserController();

    // Always false: there is no media browser panel here.
    static constexpr bool isAvailable() { return false; }

    int browserSelection() const { return m_browserSelection; }
    void setBrowserSelection(int selection) { m_browserSelection = selection; }

    void showPanel() { }
    void hidePanel() { }
    void togglePanel() { }

private:
    QCMediaBrowserController() = default;

    int m_browserSelection = ImageBrowser;
};
