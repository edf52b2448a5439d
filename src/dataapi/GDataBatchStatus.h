#pragma once

#include <QString>

// The outcome of one entry of a batch: an HTTP status code and its reason.
class GDataBatchStatus {
public:
    GDataBatchStatus() = default;
    GDataBatchStatus(int code, const QString &reason) : m_code(code), m_reason(reason) {}
    int code() const { return m_code; }
    QString reason() const { return m_reason; }
    bool isNull() const { return m_code == 0; }
    bool operator==(const GDataBatchStatus &other) const = default;

private:
    int m_code = 0;
    QString m_reason;
};
