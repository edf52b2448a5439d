#pragma once

#include <QObject>
#include <QTimer>

// Gives the memory the helper freed back to the system once a burst of work
// has settled: files uploaded, documents removed, oversized calls refused,
// long folders of the volume listed. The allocator keeps what
// was freed for later use, and the long-lived records made meanwhile pin the
// top of its heap, so a helper that lives for months would otherwise keep
// the high-water mark of every burst. The work is done a few seconds after
// the last upload or removal of a burst, once.
class QGDFreedMemoryReleaser : public QObject {
    Q_OBJECT
public:
    static constexpr int SettleMsec = 5000;

    // Follows the engine's uploads and removals from now on.
    explicit QGDFreedMemoryReleaser(QObject *parent = nullptr);
    ~QGDFreedMemoryReleaser() override;

    // Gives what is free back to the system now.
    static void releaseFreedMemory();
    // Something large was freed (a refused call, say): what is free goes
    // back once the burst it may belong to has settled.
    void settleThenRelease() { m_settle.start(); }

private:
    QTimer m_settle;
};
