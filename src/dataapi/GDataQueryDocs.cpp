/*
 * Maps two listing switches to custom parameters; switching one off passes an empty value, which
 * removes the parameter.
 */
#include "dataapi/GDataQueryDocs.h"

void GDataQueryDocs::setShouldShowFolders(bool show)
{
    addCustomParameterWithName(QStringLiteral("showfolders"), show ? QStringLiteral("true") : QString());
}

void GDataQueryDocs::setShouldShowHiddenObjects(bool show)
{
    addCustomParameterWithName(QStringLiteral("showhidden"), show ? QStringLiteral("true") : QString());
}
