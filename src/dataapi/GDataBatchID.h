#pragma once

#include <QString>

// The identifier a batch request gives an entry, echoed in the answer.
class GDataBatchID {
public:
    GDataBatchID() = default;
    static GDataBatchID batchIDWithString(const QString &string)
    {
        GDataBatchID batchID;
        batchID.m_string = string;
        return batchID;
    }
    QString stringValue() const { return m_string; }
    bool isNull() const { return m_string.isNull(); }
    bool operator==(const GDataBatchID &other) const = default;

private:
    QString m_string;
};
