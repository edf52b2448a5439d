#pragma once

#include <ctime>

// One entry of an FTP directory listing (a line of the reply to LIST).
// `name` and `id` point into the parsed line; they are neither copied nor
// terminated.
struct ftpparse {
    const char *name;
    int nameLength;
    int mayBeFolder; // 1: worth a change of directory
    int mayBeFile;   // 1: worth fetching
    int sizeKind;    // FtpSizeUnknown or FtpSizeBinary
    long size;
    int timeKind;    // one of the FtpTime... kinds
    time_t time;     // seconds since 1 January 1970
    int idKind;      // FtpIdUnknown or FtpIdFull
    const char *id;
    int idLength;
};

enum : int {
    FtpSizeUnknown = 0,
    FtpSizeBinary = 1, // bytes as stored on the server
};

enum : int {
    FtpTimeUnknown = 0,
    FtpTimeAbsolute = 1,   // universal time
    FtpTimeLocalMinute = 2, // server-local time to the minute, read as if universal
    FtpTimeLocalDay = 3,    // server-local date, read as if universal
};

enum : int {
    FtpIdUnknown = 0,
    FtpIdFull = 1, // stays the same for the same file
};

// Reads one listing line of `length` bytes (without the line end) in any of
// the common styles: EPLF, UNIX long listings (with their NetPresenz and
// NetWare variants), VMS and MS-DOS. Answers 1 and fills `entry` when the line
// was recognised, 0 otherwise (the entry is cleared either way first).
int ftpparse(struct ftpparse *entry, const char *line, int length);

// 0 to 11 for a three-letter English month abbreviation in any case, -1 otherwise.
int getmonth(const char *text, int length);
// Seconds from 1 January 1970 to the start of that day (month 0 to 11), Gregorian.
time_t totai(long year, long month, long mday);
// The start of that day in the year that puts it less than 350 days before
// now, or after now; 0 when no year up to a century ahead fits.
time_t guesstai(long month, long mday);
