#pragma once

#include <QObject>

class JVCrashReporter;

// The target of the "Report a Bug" and "Send Feedback" commands: each opens a
// reporter window in feedback mode, which lives until it is closed.
class JVFeedbackProvider : public QObject {
    Q_OBJECT
public:
    explicit JVFeedbackProvider(QObject *parent = nullptr);

public slots:
    JVCrashReporter *orderFrontBugReportWindow();
    JVCrashReporter *orderFrontFeedbackWindow();
};
