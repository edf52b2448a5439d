// An example console for looking at the kit by eye: count badges, a folder
// tree, placeholder panes and a sidebar. It saves the window's picture with
// the sidebar shown and hidden:
//   interfacekit_example_console OUT_PREFIX   (writes OUT_PREFIX-shown.png, OUT_PREFIX-hidden.png)

#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceGroupProtocol.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCTripleViewConsoleController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

namespace {

// Draws the small icon shown beside an item. The rectangle starts at 1.5 and 2.5, so its one-pixel
// outline falls on whole pixels and stays sharp under antialiasing.
QImage swatch(const QColor &color)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the rounded rectangle leaves a margin uncovered, so
    // the image has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(color.darker(140));
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    return image;
}

// One row of the tree, either a section heading or an ordinary entry. m_section decides between
// them for height, font, selection, image and panes. Children are plain pointers that the item
// does not own, so whoever builds the tree must keep them alive.
class ExampleItem : public QCSourceItemProtocol {
public:
    // The name serves as label, object name and identifier alike, so two items with the same name
    // would report the same identifier.
    ExampleItem(const QString &name, bool section = false) : m_name(name), m_section(section) { setObjectName(name); }
    ~ExampleItem() override
    {
        // A pane may already have been destroyed along with a parent widget. Its QPointer is then
        // null and the delete does nothing; otherwise deleting the pane also takes it out of its
        // parent.
        delete m_content.data();
        delete m_sidebar.data();
    }

    QString sourceItemIdentifier() const override { return m_name; }
    bool sourceViewIsSelectable() const override { return !m_section; }
    // A section can be expanded even when empty, an entry just when it has children: "Reports"
    // holds one and can, "2026" holds none and cannot.
    bool sourceViewIsExpandable() const override { return m_section || !children.isEmpty(); }
    double sourceViewRowHeight() const override { return m_section ? 24.0 : 22.0; }
    QList<QObject *> sourceViewChildren() const override { return children; }
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int) override
    {
        // A new cell is built per call and passes to the caller through the unique_ptr. The column
        // number is ignored, so the same kind of cell serves any column.
        auto cell = std::make_unique<QCSourceViewCell>();
        cell->setRepresentedObject(this);
        return cell;
    }
    bool sourceViewDirty() const override { return false; }
    QCAttributedString sourceViewText(bool selected) const override
    {
        QFont font(QStringLiteral("Arial"));
        if (m_section) {
            // Headings look the same whether selected or not, because sourceViewIsSelectable()
            // refuses them. Sizes are in pixels, so the text keeps its proportion to the fixed row
            // heights.
            font.setBold(true);
            font.setPixelSize(12);
            return QCAttributedString::attributedString(m_name.toUpper(), font, QColor::fromRgbF(0.133f, 0.281f, 0.464f),
                                                        Qt::ElideMiddle, Qt::AlignLeft);
        }
        font.setPixelSize(13);
        QCAttributedString text = QCAttributedString::attributedString(
            m_name, font, selected ? QColor::fromRgbF(0.95f, 0.95f, 0.95f) : QColor::fromRgbF(0.05f, 0.05f, 0.05f),
            Qt::ElideMiddle, Qt::AlignLeft);
        text.firstLineHeadIndent = 6.0;
        return text;
    }
    QImage sourceViewImage() const override { return m_section ? QImage() : image; }
    double imageShadow() const override { return 0.0; }
    QCSourceAnnotation sourceViewAnnotation(bool selected) const override
    {
        // The empty alternative stands for no badge, so a count of 0 gives none, while 1250 gives
        // the plain digits "1250" without a thousands separator.
        if (count <= 0)
            return std::monostate();
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        font.setPixelSize(11);
        Q_UNUSED(selected);
        return QCAttributedString::attributedString(QString::number(count), font, Qt::white);
    }
    QImage sourceViewRightEndImage() const override { return QImage(); }
    bool sourceViewShowProgressIndicator() const override { return busy; }
    QWidget *contentView() override
    {
        if (m_section)
            return nullptr;
        // The pane is built on first request and reused. If its owner has destroyed it since, the
        // QPointer reads null and a new one is built.
        if (!m_content) {
            auto *label = new QLabel(QStringLiteral("Content of \"%1\"").arg(m_name));
            label->setAlignment(Qt::AlignCenter);
            label->setAutoFillBackground(true);
            label->setStyleSheet(QStringLiteral("background: #f4f6f9; color: #334; font-size: 18px;"));
            m_content = label;
        }
        return m_content;
    }
    QWidget *sidebarView() override
    {
        // An item without an inspector answers null, so callers must be ready for that. In this
        // tree it happens for "2026".
        if (!withSidebar)
            return nullptr;
        if (!m_sidebar) {
            auto *label = new QLabel(QStringLiteral("Inspector\n\n%1").arg(m_name));
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setAutoFillBackground(true);
            label->setStyleSheet(QStringLiteral("background: #e3e7ed; color: #223; padding-top: 20px;"));
            m_sidebar = label;
        }
        return m_sidebar;
    }
    bool sourceViewAllowsDrag() const override { return false; }
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *, const QCDragInfo &) override { return Qt::IgnoreAction; }
    bool sourceViewPerformDrag(const QMimeData *, const QCDragInfo &) override { return false; }
    void reloadData() override { }

    QList<QObject *> children;
    QImage image;
    int count = 0;
    bool busy = false;
    bool withSidebar = true;

private:
    QString m_name;
    bool m_section;
    // Both panes are handed out as raw pointers and may gain a parent that deletes them, which is
    // why they are held in pointers that clear themselves.
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_sidebar;
};

// Supplies the top-level rows in list order. It owns none of them.
class ExampleGroup : public QCSourceGroupProtocol {
public:
    QList<QObject *> rootItems() const override { return items; }
    void reloadData() override { }
    QList<QObject *> items;
};

// Runs the event loop by hand, since app.exec() is not called here. Sleeping instead would hold up
// timers and painting. A long-running event can make the wait overrun.
void wait(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    // Settings of the example live and die with it.
    QTemporaryDir home;
    // The variables are set before QApplication exists, so that nothing started by it picks up the
    // real home folder. The directory, declared first, is removed last.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    QApplication app(argc, argv);
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/example-console");

    // Declared after the application and before the group and console, so the items outlive both
    // users of their pointers, and their panes are deleted while QApplication still exists.
    std::vector<std::unique_ptr<ExampleItem>> items;
    // The returned pointer stays valid as the vector grows, because growth moves the unique_ptrs
    // and not the items they point to.
    auto make = [&](const QString &name, const QColor &color, int count = 0, bool section = false) {
        items.push_back(std::make_unique<ExampleItem>(name, section));
        items.back()->image = swatch(color);
        items.back()->count = count;
        return items.back().get();
    };
    ExampleItem *library = make(QStringLiteral("Library"), Qt::gray, 0, true);
    ExampleItem *all = make(QStringLiteral("All Items"), QColor(80, 130, 200), 200);
    ExampleItem *starred = make(QStringLiteral("Starred"), QColor(230, 180, 40), 3);
    // Covers the awkward row: a name long enough to need eliding in the middle, a progress
    // indicator and no badge.
    ExampleItem *recent = make(QStringLiteral("Recently Opened Documents With A Long Name"), QColor(120, 170, 90), 0);
    recent->busy = true;
    ExampleItem *trash = make(QStringLiteral("Trash"), QColor(150, 150, 150), 1250);
    library->children = {all, starred, recent, trash};
    ExampleItem *folders = make(QStringLiteral("Folders"), Qt::gray, 0, true);
    ExampleItem *projects = make(QStringLiteral("Projects"), QColor(110, 150, 210), 12);
    ExampleItem *reports = make(QStringLiteral("Reports"), QColor(110, 150, 210), 4);
    ExampleItem *year = make(QStringLiteral("2026"), QColor(110, 150, 210));
    year->withSidebar = false;
    ExampleItem *personal = make(QStringLiteral("Personal"), QColor(110, 150, 210));
    reports->children = {year};
    projects->children = {reports};
    folders->children = {projects, personal};

    ExampleGroup groups;
    groups.items = {library, folders};
    QCSourceGroupManager::sharedSourceGroupManager().registerSourceGroup(&groups);

    QCTripleViewConsoleController console;
    console.window()->setWindowTitle(QStringLiteral("Example console"));
    console.window()->resize(1000, 640);
    console.window()->show();
    console.sourceViewController()->reloadData();
    console.sourceView()->expandAll();
    console.sourceViewController()->setSelectedItem(all);
    console.window()->activateWindow();
    console.sourceView()->setFocus();
    wait(800);
    bool saved = console.window()->grab().save(prefix + QStringLiteral("-shown.png"));

    console.sidebarViewController()->hideSidebar();
    // "Reports" does offer an inspector, so its absence from the second picture is due to
    // hideSidebar() and not to the item.
    console.sourceViewController()->setSelectedItem(reports);
    wait(800);
    // The save stands to the left of &&, so the second picture is written even if the first
    // failed. The exit code is 0 when both succeeded.
    saved = console.window()->grab().save(prefix + QStringLiteral("-hidden.png")) && saved;
    return saved ? 0 : 1;
}
