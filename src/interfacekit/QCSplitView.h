#pragma once

#include <QPointer>
#include <QSplitter>

#include <optional>

class QCSplitView;

// What a split view asks of the object that governs it. Each answer is
// optional: no answer keeps the proposed value.
class QCSplitViewDelegate {
public:
    virtual ~QCSplitViewDelegate() = default;
    // The least and greatest position of the divider after subview `index`,
    // given the one proposed.
    virtual std::optional<double> splitViewConstrainMinCoordinate(QCSplitView *splitView, double proposed, int index)
    {
        Q_UNUSED(splitView);
        Q_UNUSED(proposed);
        Q_UNUSED(index);
        return std::nullopt;
    }
    virtual std::optional<double> splitViewConstrainMaxCoordinate(QCSplitView *splitView, double proposed, int index)
    {
        Q_UNUSED(splitView);
        Q_UNUSED(proposed);
        Q_UNUSED(index);
        return std::nullopt;
    }
};

// A splitter whose dividers stay within its delegate's limits, whether
// dragged by their handles or set from code (a footer's grip). Its panes
// never collapse.
class QCSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit QCSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    QCSplitViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QCSplitViewDelegate *delegate) { m_delegate = delegate; }

    // The position the divider after subview `index` would take for
    // `proposed`, within the delegate's limits.
    double constrainedPosition(double proposed, int index);
    // Moves the divider after subview `index` (0: between the first two
    // panes) to `proposed`, within the delegate's limits.
    void setDividerPosition(double proposed, int index = 0);
    // The divider's position: the width (or height) of the panes before it.
    int dividerPosition(int index = 0) const;

protected:
    QSplitterHandle *createHandle() override;

private:
    QCSplitViewDelegate *m_delegate = nullptr;
};
