#pragma once

#include "dataapi/GDataEntryBase.h"

// One sheet of a spreadsheet: its title and size.
class GDataEntryWorksheet : public GDataEntryBase {
public:
    GDataEntryPtr copy() const override;
    qint64 rowCount() const { return m_rowCount; }
    qint64 columnCount() const { return m_columnCount; }

protected:
    bool readChild(GDataXMLReader &reader) override;
    void writeChildren(QXmlStreamWriter &writer) const override;

private:
    qint64 m_rowCount = 0;
    qint64 m_columnCount = 0;
};
