#pragma once

// A small C interface over the autostart entries, addressed by index. The
// current user's entries are the files of $XDG_CONFIG_HOME/autostart (read
// and write); any user's are those of the autostart folders of
// $XDG_CONFIG_DIRS (read only: adding and removing there answer false).
// Entries are in the order of their file names; switched-off ("Hidden=true")
// and broken files are not entries. An entry's "Path" is the program of its
// Exec line, its "Hide" the key X-Cordwyn-Hide (absent counts as false).
// Strings cross as ASCII C strings. Main thread only.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Which user's entries a call addresses: one of the two constants below,
// compared by identity; any other value makes every function fail.
typedef const struct LoginItemsUser *LoginItemsUserRef;
extern const LoginItemsUserRef kLoginItemsCurrentUser;
extern const LoginItemsUserRef kLoginItemsAnyUser;

// Property numbers of ReturnLoginItemPropertyAtIndex.
enum {
    kLoginItemFullPath = 1,       // the program's full path
    kLoginItemExecutableName = 2, // the last named component of the path
    kLoginItemHide = 3            // "true" or "false"
};

// The number of entries; 0 for another user value.
int GetCountOfLoginItems(LoginItemsUserRef user);
// Writes a new entry starting `fullPath` (hidden after launch when `hideFlag`
// is 1); true when it was written.
bool AddLoginItemWithPropertiesToUser(LoginItemsUserRef user, const char *fullPath, int hideFlag);
// Deletes the entry at `index` (0 to count-1); true when it was deleted.
bool RemoveLoginItemAtIndex(LoginItemsUserRef user, int index);
// One property of the entry at `index`, in a static 1,025-byte buffer that the
// next call overwrites, or NULL (then the buffer is left as it was) for a bad
// argument, a missing property, or a path that is not ASCII or is longer than
// 1,024 characters.
char *ReturnLoginItemPropertyAtIndex(LoginItemsUserRef user, int property, int index);

// Printing to standard output.
bool PrintNumberOfLoginItems(LoginItemsUserRef user);
bool PrintOutLoginItemAtIndex(LoginItemsUserRef user, int index);
bool PrintOutAllLoginItems(LoginItemsUserRef user);

#ifdef __cplusplus
}
#endif
