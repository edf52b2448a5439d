#pragma once

#include <QString>

// What the data layer's source files share among themselves and nobody else reads.
namespace QGDataLayerPrivate {

// The processing description shown while the document list is fetched or loaded.
QString updatingDocumentsListText();

} // namespace QGDataLayerPrivate
