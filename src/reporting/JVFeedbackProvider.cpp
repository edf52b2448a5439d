/*
 * Both slots end in the same factory call and return its reporter; the provider itself keeps no
 * pointer to it.
 */
#include "reporting/JVFeedbackProvider.h"

#include "reporting/JVCrashReporter.h"

JVFeedbackProvider::JVFeedbackProvider(QObject *parent)
    : QObject(parent)
{
}

JVCrashReporter *JVFeedbackProvider::orderFrontBugReportWindow()
{
    return JVCrashReporter::makeFeedbackReporter();
}

JVCrashReporter *JVFeedbackProvider::orderFrontFeedbackWindow()
{
    return JVCrashReporter::makeFeedbackReporter();
}
