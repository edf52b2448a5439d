#pragma once

#include "foundation/QCFileManagerExtensions.h"
#include "platform/NotificationCenter.h"

// Keys and values of a file's attribute dictionary (a sync file's `metaData`),
// under the names the rest of the system knows them by. Owner, group and
// permission keys come from QCFileManagerExtensions.
CORDWYN_CONSTANT(NSFileType);
CORDWYN_CONSTANT(NSFileSize);
CORDWYN_CONSTANT(NSFileModificationDate);
CORDWYN_CONSTANT(NSFileTypeRegular);
CORDWYN_CONSTANT(NSFileTypeDirectory);
CORDWYN_CONSTANT(NSFileTypeSymbolicLink);
CORDWYN_CONSTANT(NSFileTypeUnknown);
