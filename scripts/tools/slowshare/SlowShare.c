/* A folder that behaves like a network share answering late or never, for any host that
   preloads this library (LD_PRELOAD=.../libveq2slowshare.so):
     VEQ2_SHARE_PREFIX   the share: a folder whose listings (and those of its folders), file
                         reads and, where held, path lookups and creations wait
     VEQ2_SHARE_WAIT_MS  how long each waits, in milliseconds, or "never" (the default): the
                         share does not answer at all, as a dead network mount
     VEQ2_SHARE_HOLD     which calls wait, comma-separated (default "listings,reads"):
                           listings  a listing as it starts (the first readdir of a stream)
                           reads     a file read as it starts at the file's beginning
                           lookups   stat, access, statfs, realpath, opendir, readlink and opens
                                     without O_CREAT of a path in the share
                           creates   opens with O_CREAT, creat, mkdir, rename, link, symlink,
                                     unlink, rmdir and remove of a path in the share
                         Everything else passes at once. A dead hard mount stops lookups first.
   Descriptors are placed as the system resolved them (through /proc/self/fd), paths as the C
   library resolves them, so a link into the share counts as the share. Calls that do not follow
   a path's last link (lstat, readlink, the creating calls, O_NOFOLLOW) resolve its folder only: a
   link outside the share that points into it is itself outside. Every call that waits is counted
   by its class and by the thread that made it. A host reads the counts and changes the settings
   through SlowShare.h.

   A waiting call sleeps on a futex and holds no lock, no memory and nothing that exit()
   tears down: threads still waiting when the process exits simply end with it. The checks run
   under a per-thread guard, so the C library resolving a path never comes back in here, and
   errno is kept as the caller left it. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include "SlowShare.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define EXPORTED __attribute__ ((visibility ("default")))

enum
{
    holdListings = 1,
    holdReads = 2,
    holdLookups = 4,
    holdCreates = 8,
    holdDefault = holdListings | holdReads
};

/* Each prefix set stays allocated: a call comparing against the previous one never reads
   freed memory. */
static _Atomic (const char*) sharePrefix;
static atomic_long waitMs = -1;
static atomic_int holding = holdDefault;
static atomic_int generation; /* the futex word: bumped when the wait changes */
static atomic_long listings, reads, lookups, creates, waiting, mostWaiting, answered;

/* Calls that waited, by the system's id of the thread that made them. Slots are taken in order
   and never given back (a later thread with a reused id goes on with its count); threads beyond
   the last slot go uncounted. */
enum { threadSlots = 1024 };
static struct
{
    atomic_long threadId;
    atomic_long held;
} heldByThread[threadSlots];

/* Set while this thread checks a path: calls the check itself makes pass straight on. */
static __thread int checking;

/* The next definition of a symbol after this library's (the C library's, or a sanitizer's). */
static void* nextSymbol (_Atomic (void*)* cache, const char* name)
{
    void* f = atomic_load (cache);
    if (f == NULL)
    {
        f = dlsym (RTLD_NEXT, name);
        atomic_store (cache, f);
    }
    return f;
}

/* NEXT (name, type): the next definition of name, as a pointer of that type. */
#define NEXT(name, type) ((type) nextSymbol (&next_##name, #name))
#define NEXT_SLOT(name) static _Atomic (void*) next_##name

NEXT_SLOT (realpath);
NEXT_SLOT (readlink);

static long parseWait (const char* text)
{
    if (text == NULL || *text == '\0' || strcmp (text, "never") == 0)
        return -1;

    char* end = NULL;
    const long ms = strtol (text, &end, 10);
    return end != text && *end == '\0' ? ms : -1;
}

/* The classes named in text (comma-separated); -1 where a name is unknown. */
static int parseHold (const char* text, int* classes)
{
    static const struct { const char* name; int bit; } names[] = {
        { "listings", holdListings }, { "reads", holdReads }, { "lookups", holdLookups }, { "creates", holdCreates }
    };

    *classes = 0;
    int result = 0;
    for (const char* at = text; at != NULL && *at != '\0';)
    {
        const char* comma = strchr (at, ',');
        const size_t length = comma != NULL ? (size_t) (comma - at) : strlen (at);
        int known = length == 0;
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        {
            if (strlen (names[i].name) == length && strncmp (names[i].name, at, length) == 0)
            {
                *classes |= names[i].bit;
                known = 1;
            }
        }
        result = known ? result : -1;
        at = comma != NULL ? comma + 1 : NULL;
    }
    return result;
}

/* The C library's own resolution of a path (links followed), never this library's. */
static char* resolveReally (const char* path, char* resolved)
{
    char* (*next) (const char*, char*) = NEXT (realpath, char* (*) (const char*, char*));
    return next (path, resolved);
}

EXPORTED void veq2share_set_prefix (const char* folder)
{
    const char* resolved = NULL;
    if (folder != NULL && *folder != '\0')
    {
        char buffer[PATH_MAX];
        ++checking;
        resolved = resolveReally (folder, buffer) != NULL ? strdup (buffer) : strdup (folder);
        --checking;
    }
    atomic_store (&sharePrefix, resolved);
}

EXPORTED void veq2share_set_wait (long milliseconds)
{
    atomic_store (&waitMs, milliseconds);
    atomic_fetch_add (&generation, 1);
    syscall (SYS_futex, (int*) &generation, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
}

EXPORTED int veq2share_set_hold (const char* classes)
{
    int bits = holdDefault;
    const int result = classes != NULL ? parseHold (classes, &bits) : 0;
    atomic_store (&holding, bits);
    return result;
}

EXPORTED void veq2share_get_counts (Veq2ShareCounts* counts)
{
    counts->listings = atomic_load (&listings);
    counts->reads = atomic_load (&reads);
    counts->waiting = atomic_load (&waiting);
    counts->mostWaiting = atomic_load (&mostWaiting);
    counts->answered = atomic_load (&answered);
    counts->lookups = atomic_load (&lookups);
    counts->creates = atomic_load (&creates);
}

static long callingThreadId (void)
{
    return (long) syscall (SYS_gettid);
}

/* The count of a thread's held calls; with claim, a free slot is taken for it where it has none.
   Null where it has none (or no slot is left). */
static atomic_long* heldCountOf (long threadId, int claim)
{
    for (size_t i = 0; i < threadSlots; ++i)
    {
        long seen = atomic_load (&heldByThread[i].threadId);
        if (seen == 0 && claim && atomic_compare_exchange_strong (&heldByThread[i].threadId, &seen, threadId))
            return &heldByThread[i].held;
        if (seen == threadId)
            return &heldByThread[i].held;
        if (seen == 0)
            return NULL;
    }
    return NULL;
}

EXPORTED long veq2share_held_on_thread (long threadId)
{
    const atomic_long* held = heldCountOf (threadId != 0 ? threadId : callingThreadId(), 0);
    return held != NULL ? atomic_load (held) : 0;
}

static void resolveAllNext (void);

__attribute__ ((constructor)) static void readSettings (void)
{
    resolveAllNext();
    atomic_store (&waitMs, parseWait (getenv ("VEQ2_SHARE_WAIT_MS")));
    if (veq2share_set_hold (getenv ("VEQ2_SHARE_HOLD")) != 0)
        fprintf (stderr, "libveq2slowshare: VEQ2_SHARE_HOLD=%s names an unknown class\n", getenv ("VEQ2_SHARE_HOLD"));
    veq2share_set_prefix (getenv ("VEQ2_SHARE_PREFIX"));
}

/* Whether a resolved path is the share or lies in it. */
static int liesInShare (const char* prefix, const char* path)
{
    const size_t n = strlen (prefix);
    return strncmp (path, prefix, n) == 0 && (path[n] == '\0' || path[n] == '/' || strcmp (prefix, "/") == 0);
}

/* Whether the descriptor's resolved path is the share or lies in it. */
static int isInShare (int fd)
{
    const char* prefix = atomic_load (&sharePrefix);
    if (prefix == NULL || fd < 0)
        return 0;

    char link[64], path[PATH_MAX];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t (*readLink) (const char*, char*, size_t) = NEXT (readlink, ssize_t (*) (const char*, char*, size_t));
    const ssize_t length = readLink (link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return liesInShare (prefix, path);
}

/* Resolves path into out (PATH_MAX). With followLast the whole path is resolved where it exists;
   otherwise, or where it does not exist, its folder is (the same way, up to a folder that
   exists) and the last name appended. 0 where nothing resolves. */
static int resolveLoosely (const char* path, int followLast, char* out)
{
    if (followLast && resolveReally (path, out) != NULL)
        return 1;

    char folder[PATH_MAX];
    const size_t length = strnlen (path, PATH_MAX);
    if (length == 0 || length >= PATH_MAX)
        return 0;
    memcpy (folder, path, length + 1);

    size_t end = length;
    while (end > 1 && folder[end - 1] == '/')
        folder[--end] = '\0';

    char* slash = strrchr (folder, '/');
    const char* last = slash != NULL ? slash + 1 : folder;
    char name[NAME_MAX + 1];
    if (strlen (last) > NAME_MAX)
        return 0;
    strcpy (name, last);

    if (slash == NULL)
        strcpy (folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';

    if (name[0] == '\0' || strcmp (name, ".") == 0 || strcmp (name, "..") == 0 || strcmp (folder, path) == 0)
        return resolveReally (folder, out) != NULL;

    if (! resolveLoosely (folder, 1, out))
        return 0;

    const size_t at = strlen (out);
    if (at + 1 + strlen (name) >= PATH_MAX)
        return 0;
    if (at == 0 || out[at - 1] != '/')
        strcat (out, "/");
    strcat (out, name);
    return 1;
}

/* Whether path, relative to the folder open as dirFd where it is relative, lies in the share. */
static int pathIsInShare (const char* prefix, int dirFd, const char* path, int followLast)
{
    char joined[PATH_MAX + 64], resolved[PATH_MAX];
    if (path[0] != '/' && dirFd != AT_FDCWD)
    {
        if (snprintf (joined, sizeof joined, "/proc/self/fd/%d/%s", dirFd, path) >= (int) sizeof joined)
            return 0;
        path = joined;
    }
    return resolveLoosely (path, followLast, resolved) && liesInShare (prefix, resolved);
}

static double secondsSince (const struct timespec* start)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) (now.tv_sec - start->tv_sec) + 1.0e-9 * (double) (now.tv_nsec - start->tv_nsec);
}

static void waitForShare (void)
{
    const long now = atomic_fetch_add (&waiting, 1) + 1;
    for (long most = atomic_load (&mostWaiting); now > most;)
        if (atomic_compare_exchange_weak (&mostWaiting, &most, now))
            break;

    struct timespec start;
    clock_gettime (CLOCK_MONOTONIC, &start);

    for (;;)
    {
        const int seen = atomic_load (&generation);
        const long ms = atomic_load (&waitMs);
        struct timespec timeout, *limit = NULL;

        if (ms >= 0)
        {
            const double left = 1.0e-3 * (double) ms - secondsSince (&start);
            if (left <= 0.0)
                break;
            timeout.tv_sec = (time_t) left;
            timeout.tv_nsec = (long) ((left - (double) timeout.tv_sec) * 1.0e9);
            limit = &timeout;
        }

        /* Wakes when the wait changes, the time is up or a signal comes; all are looked at again. */
        syscall (SYS_futex, (int*) &generation, FUTEX_WAIT_PRIVATE, seen, limit, NULL, 0);
    }

    atomic_fetch_sub (&waiting, 1);
    atomic_fetch_add (&answered, 1);
}

/* The share while calls of the class wait and this thread is not checking a path already. */
static const char* shareHolding (int holdClass)
{
    if (checking != 0 || (atomic_load (&holding) & holdClass) == 0)
        return NULL;
    return atomic_load (&sharePrefix);
}

static void countAndWait (int holdClass)
{
    atomic_fetch_add (holdClass == holdListings ? &listings
                      : holdClass == holdReads  ? &reads
                      : holdClass == holdLookups ? &lookups
                                                 : &creates, 1);
    atomic_long* held = heldCountOf (callingThreadId(), 1);
    if (held != NULL)
        atomic_fetch_add (held, 1);
    waitForShare();
}

/* A listing starts with the first readdir of a stream (and again after a rewind). */
static void waitIfListingStarts (DIR* dir)
{
    if (dir == NULL || shareHolding (holdListings) == NULL)
        return;

    const int saved = errno;
    ++checking;
    const int starts = telldir (dir) == 0 && isInShare (dirfd (dir));
    --checking;
    if (starts)
        countAndWait (holdListings);
    errno = saved;
}

/* A read starts at the file's beginning; offset below 0: the descriptor's own position. */
static void waitIfReadStarts (int fd, off_t offset)
{
    if (shareHolding (holdReads) == NULL)
        return;

    const int saved = errno;
    ++checking;
    const int starts = isInShare (fd) && (offset >= 0 ? offset : lseek (fd, 0, SEEK_CUR)) == 0;
    --checking;
    if (starts)
        countAndWait (holdReads);
    errno = saved;
}

/* A call on a path (relative to dirFd, or to the working folder with AT_FDCWD) waits where its
   class is held and the path lies in the share; an empty path with AT_EMPTY_PATH is dirFd's.
   Whether it waited. */
static int waitForPath (int holdClass, int dirFd, const char* path, int followLast, int emptyIsFd)
{
    const char* prefix = shareHolding (holdClass);
    if (prefix == NULL || path == NULL)
        return 0;

    const int saved = errno;
    ++checking;
    const int inShare = path[0] == '\0' ? emptyIsFd && isInShare (dirFd) : pathIsInShare (prefix, dirFd, path, followLast);
    --checking;
    if (inShare)
        countAndWait (holdClass);
    errno = saved;
    return inShare;
}

static void waitForOpen (int dirFd, const char* path, int flags)
{
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        waitForPath (holdCreates, dirFd, path, 0, 0);
    else
        waitForPath (holdLookups, dirFd, path, (flags & O_NOFOLLOW) == 0, 0);
}

static int needsMode (int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static int holdClassOfMode (const char* mode)
{
    return mode != NULL && (strchr (mode, 'w') != NULL || strchr (mode, 'a') != NULL) ? holdCreates : holdLookups;
}

/* Listings and reads. */

NEXT_SLOT (readdir);
NEXT_SLOT (readdir64);
NEXT_SLOT (read);
NEXT_SLOT (__read_chk);
NEXT_SLOT (pread);
NEXT_SLOT (pread64);

EXPORTED struct dirent* readdir (DIR* dir)
{
    struct dirent* (*next) (DIR*) = NEXT (readdir, struct dirent* (*) (DIR*));
    waitIfListingStarts (dir);
    return next (dir);
}

EXPORTED struct dirent64* readdir64 (DIR* dir)
{
    struct dirent64* (*next) (DIR*) = NEXT (readdir64, struct dirent64* (*) (DIR*));
    waitIfListingStarts (dir);
    return next (dir);
}

EXPORTED ssize_t read (int fd, void* buffer, size_t size)
{
    ssize_t (*next) (int, void*, size_t) = NEXT (read, ssize_t (*) (int, void*, size_t));
    waitIfReadStarts (fd, -1);
    return next (fd, buffer, size);
}

/* What read becomes where the caller was compiled with _FORTIFY_SOURCE. */
EXPORTED ssize_t __read_chk (int fd, void* buffer, size_t size, size_t bufferSize)
{
    ssize_t (*next) (int, void*, size_t, size_t) = NEXT (__read_chk, ssize_t (*) (int, void*, size_t, size_t));
    waitIfReadStarts (fd, -1);
    return next (fd, buffer, size, bufferSize);
}

EXPORTED ssize_t pread (int fd, void* buffer, size_t size, off_t offset)
{
    ssize_t (*next) (int, void*, size_t, off_t) = NEXT (pread, ssize_t (*) (int, void*, size_t, off_t));
    waitIfReadStarts (fd, offset);
    return next (fd, buffer, size, offset);
}

EXPORTED ssize_t pread64 (int fd, void* buffer, size_t size, off64_t offset)
{
    ssize_t (*next) (int, void*, size_t, off64_t) = NEXT (pread64, ssize_t (*) (int, void*, size_t, off64_t));
    waitIfReadStarts (fd, (off_t) offset);
    return next (fd, buffer, size, offset);
}

/* Lookups. The older __xstat family is what binaries built against glibc before 2.33 call. */

int __xstat (int, const char*, struct stat*);
int __xstat64 (int, const char*, struct stat64*);
int __lxstat (int, const char*, struct stat*);
int __lxstat64 (int, const char*, struct stat64*);
int __fxstatat (int, int, const char*, struct stat*, int);
int __fxstatat64 (int, int, const char*, struct stat64*, int);
char* __realpath_chk (const char*, char*, size_t);

/* LOOKUP (name, followLast, Result, parameters, arguments, pathArgument): a lookup by path. */
#define LOOKUP(name, followLast, Result, parameters, arguments, pathArgument)          \
    NEXT_SLOT (name);                                                                    \
    EXPORTED Result name parameters                                                      \
    {                                                                                    \
        Result (*next) parameters = NEXT (name, Result (*) parameters);                  \
        waitForPath (holdLookups, AT_FDCWD, pathArgument, followLast, 0);                \
        return next arguments;                                                           \
    }

LOOKUP (stat, 1, int, (const char* p, struct stat* s), (p, s), p)
LOOKUP (stat64, 1, int, (const char* p, struct stat64* s), (p, s), p)
LOOKUP (lstat, 0, int, (const char* p, struct stat* s), (p, s), p)
LOOKUP (lstat64, 0, int, (const char* p, struct stat64* s), (p, s), p)
LOOKUP (__xstat, 1, int, (int v, const char* p, struct stat* s), (v, p, s), p)
LOOKUP (__xstat64, 1, int, (int v, const char* p, struct stat64* s), (v, p, s), p)
LOOKUP (__lxstat, 0, int, (int v, const char* p, struct stat* s), (v, p, s), p)
LOOKUP (__lxstat64, 0, int, (int v, const char* p, struct stat64* s), (v, p, s), p)
LOOKUP (access, 1, int, (const char* p, int m), (p, m), p)
LOOKUP (euidaccess, 1, int, (const char* p, int m), (p, m), p)
LOOKUP (eaccess, 1, int, (const char* p, int m), (p, m), p)
LOOKUP (statfs, 1, int, (const char* p, struct statfs* s), (p, s), p)
LOOKUP (statfs64, 1, int, (const char* p, struct statfs64* s), (p, s), p)
LOOKUP (statvfs, 1, int, (const char* p, struct statvfs* s), (p, s), p)
LOOKUP (statvfs64, 1, int, (const char* p, struct statvfs64* s), (p, s), p)
LOOKUP (opendir, 1, DIR*, (const char* p), (p), p)
EXPORTED char* realpath (const char* p, char* r)
{
    waitForPath (holdLookups, AT_FDCWD, p, 1, 0);
    return resolveReally (p, r);
}

LOOKUP (__realpath_chk, 1, char*, (const char* p, char* r, size_t n), (p, r, n), p)
LOOKUP (canonicalize_file_name, 1, char*, (const char* p), (p), p)

/* Reading a link looks the link itself up: its folder is resolved, never the link. */
ssize_t __readlink_chk (const char*, char*, size_t, size_t);

EXPORTED ssize_t readlink (const char* p, char* b, size_t n)
{
    ssize_t (*next) (const char*, char*, size_t) = NEXT (readlink, ssize_t (*) (const char*, char*, size_t));
    waitForPath (holdLookups, AT_FDCWD, p, 0, 0);
    return next (p, b, n);
}

LOOKUP (__readlink_chk, 0, ssize_t, (const char* p, char* b, size_t n, size_t m), (p, b, n, m), p)

/* LOOKUP_AT: the same relative to a folder's descriptor, flags telling whether the last link is
   followed and whether an empty path means the descriptor itself. */
#define LOOKUP_AT(name, parameters, arguments, fdArgument, pathArgument, flagsArgument)          \
    NEXT_SLOT (name);                                                                              \
    EXPORTED int name parameters                                                                   \
    {                                                                                              \
        int (*next) parameters = NEXT (name, int (*) parameters);                                  \
        waitForPath (holdLookups, fdArgument, pathArgument, ((flagsArgument) & AT_SYMLINK_NOFOLLOW) == 0, \
                     ((flagsArgument) & AT_EMPTY_PATH) != 0);                                      \
        return next arguments;                                                                     \
    }

LOOKUP_AT (fstatat, (int d, const char* p, struct stat* s, int f), (d, p, s, f), d, p, f)
LOOKUP_AT (fstatat64, (int d, const char* p, struct stat64* s, int f), (d, p, s, f), d, p, f)
LOOKUP_AT (__fxstatat, (int v, int d, const char* p, struct stat* s, int f), (v, d, p, s, f), d, p, f)
LOOKUP_AT (__fxstatat64, (int v, int d, const char* p, struct stat64* s, int f), (v, d, p, s, f), d, p, f)
LOOKUP_AT (statx, (int d, const char* p, int f, unsigned int m, struct statx* s), (d, p, f, m, s), d, p, f)
LOOKUP_AT (faccessat, (int d, const char* p, int m, int f), (d, p, m, f), d, p, f)

/* An empty path reads the link open as the descriptor (O_PATH | O_NOFOLLOW). */
ssize_t __readlinkat_chk (int, const char*, char*, size_t, size_t);

#define READLINK_AT(name, parameters, arguments, fdArgument, pathArgument)                          \
    NEXT_SLOT (name);                                                                              \
    EXPORTED ssize_t name parameters                                                               \
    {                                                                                              \
        ssize_t (*next) parameters = NEXT (name, ssize_t (*) parameters);                          \
        waitForPath (holdLookups, fdArgument, pathArgument, 0, 1);                                 \
        return next arguments;                                                                     \
    }

READLINK_AT (readlinkat, (int d, const char* p, char* b, size_t n), (d, p, b, n), d, p)
READLINK_AT (__readlinkat_chk, (int d, const char* p, char* b, size_t n, size_t m), (d, p, b, n, m), d, p)

/* Opens: a lookup, or a creation with O_CREAT or O_TMPFILE. */

int __open_2 (const char*, int);
int __open64_2 (const char*, int);
int __openat_2 (int, const char*, int);
int __openat64_2 (int, const char*, int);

/* The mode that follows flags when they create a file. */
#define TAKE_MODE(flags)                                                        \
    mode_t mode = 0;                                                            \
    if (needsMode (flags))                                                      \
    {                                                                           \
        va_list rest;                                                           \
        va_start (rest, flags);                                                 \
        mode = va_arg (rest, mode_t);                                           \
        va_end (rest);                                                          \
    }

#define OPEN(name)                                                              \
    NEXT_SLOT (name);                                                           \
    EXPORTED int name (const char* path, int flags, ...)                        \
    {                                                                           \
        int (*next) (const char*, int, ...) = NEXT (name, int (*) (const char*, int, ...)); \
        TAKE_MODE (flags);                                                      \
        waitForOpen (AT_FDCWD, path, flags);                                    \
        return next (path, flags, mode);                                        \
    }

#define OPEN_AT(name)                                                           \
    NEXT_SLOT (name);                                                           \
    EXPORTED int name (int dirFd, const char* path, int flags, ...)             \
    {                                                                           \
        int (*next) (int, const char*, int, ...) = NEXT (name, int (*) (int, const char*, int, ...)); \
        TAKE_MODE (flags);                                                      \
        waitForOpen (dirFd, path, flags);                                       \
        return next (dirFd, path, flags, mode);                                 \
    }

OPEN (open)
OPEN (open64)
OPEN_AT (openat)
OPEN_AT (openat64)

/* What open becomes where the caller was compiled with _FORTIFY_SOURCE and passes no mode. */
#define OPEN_CHECKED(name)                                                      \
    NEXT_SLOT (name);                                                           \
    EXPORTED int name (const char* path, int flags)                             \
    {                                                                           \
        int (*next) (const char*, int) = NEXT (name, int (*) (const char*, int)); \
        waitForOpen (AT_FDCWD, path, flags);                                    \
        return next (path, flags);                                              \
    }

#define OPEN_AT_CHECKED(name)                                                   \
    NEXT_SLOT (name);                                                           \
    EXPORTED int name (int dirFd, const char* path, int flags)                  \
    {                                                                           \
        int (*next) (int, const char*, int) = NEXT (name, int (*) (int, const char*, int)); \
        waitForOpen (dirFd, path, flags);                                       \
        return next (dirFd, path, flags);                                       \
    }

OPEN_CHECKED (__open_2)
OPEN_CHECKED (__open64_2)
OPEN_AT_CHECKED (__openat_2)
OPEN_AT_CHECKED (__openat64_2)

#define FOPEN(name)                                                             \
    NEXT_SLOT (name);                                                           \
    EXPORTED FILE* name (const char* path, const char* mode)                    \
    {                                                                           \
        FILE* (*next) (const char*, const char*) = NEXT (name, FILE* (*) (const char*, const char*)); \
        const int holdClass = holdClassOfMode (mode);                           \
        waitForPath (holdClass, AT_FDCWD, path, holdClass == holdLookups, 0);   \
        return next (path, mode);                                               \
    }

FOPEN (fopen)
FOPEN (fopen64)

/* Creations: a path that need not exist yet, placed by its folder. */

#define CREATE(name, Result, parameters, arguments, ...)                        \
    NEXT_SLOT (name);                                                           \
    EXPORTED Result name parameters                                             \
    {                                                                           \
        Result (*next) parameters = NEXT (name, Result (*) parameters);         \
        const struct { int fd; const char* path; } paths[] = { __VA_ARGS__ };  \
        for (size_t i = 0; i < sizeof paths / sizeof paths[0]; ++i)             \
            if (waitForPath (holdCreates, paths[i].fd, paths[i].path, 0, 0))    \
                break;                                                          \
        return next arguments;                                                  \
    }

#define CWD AT_FDCWD

CREATE (creat, int, (const char* p, mode_t m), (p, m), { CWD, p })
CREATE (creat64, int, (const char* p, mode_t m), (p, m), { CWD, p })
CREATE (mkdir, int, (const char* p, mode_t m), (p, m), { CWD, p })
CREATE (mkdirat, int, (int d, const char* p, mode_t m), (d, p, m), { d, p })
CREATE (rename, int, (const char* a, const char* b), (a, b), { CWD, a }, { CWD, b })
CREATE (renameat, int, (int da, const char* a, int db, const char* b), (da, a, db, b), { da, a }, { db, b })
CREATE (renameat2, int, (int da, const char* a, int db, const char* b, unsigned int f), (da, a, db, b, f), { da, a }, { db, b })
CREATE (link, int, (const char* a, const char* b), (a, b), { CWD, a }, { CWD, b })
CREATE (linkat, int, (int da, const char* a, int db, const char* b, int f), (da, a, db, b, f), { da, a }, { db, b })
CREATE (symlink, int, (const char* target, const char* p), (target, p), { CWD, p })
CREATE (symlinkat, int, (const char* target, int d, const char* p), (target, d, p), { d, p })
CREATE (unlink, int, (const char* p), (p), { CWD, p })
CREATE (unlinkat, int, (int d, const char* p, int f), (d, p, f), { d, p })
CREATE (rmdir, int, (const char* p), (p), { CWD, p })
CREATE (remove, int, (const char* p), (p), { CWD, p })

/* Looks every next definition up once, at load, before any of the hooks can hold a thread. */
static void resolveAllNext (void)
{
    static const struct { _Atomic (void*)* slot; const char* name; } all[] = {
#define ENTRY(name) { &next_##name, #name }
        ENTRY (realpath), ENTRY (readdir), ENTRY (readdir64), ENTRY (read), ENTRY (__read_chk), ENTRY (pread),
        ENTRY (pread64), ENTRY (stat), ENTRY (stat64), ENTRY (lstat), ENTRY (lstat64), ENTRY (__xstat),
        ENTRY (__xstat64), ENTRY (__lxstat), ENTRY (__lxstat64), ENTRY (access), ENTRY (euidaccess),
        ENTRY (eaccess), ENTRY (statfs), ENTRY (statfs64), ENTRY (statvfs), ENTRY (statvfs64), ENTRY (opendir),
        ENTRY (__realpath_chk), ENTRY (canonicalize_file_name), ENTRY (readlink), ENTRY (__readlink_chk),
        ENTRY (readlinkat), ENTRY (__readlinkat_chk), ENTRY (fstatat), ENTRY (fstatat64),
        ENTRY (__fxstatat), ENTRY (__fxstatat64), ENTRY (statx), ENTRY (faccessat), ENTRY (open), ENTRY (open64),
        ENTRY (openat), ENTRY (openat64), ENTRY (__open_2), ENTRY (__open64_2), ENTRY (__openat_2),
        ENTRY (__openat64_2), ENTRY (fopen), ENTRY (fopen64), ENTRY (creat), ENTRY (creat64), ENTRY (mkdir),
        ENTRY (mkdirat), ENTRY (rename), ENTRY (renameat), ENTRY (renameat2), ENTRY (link), ENTRY (linkat),
        ENTRY (symlink), ENTRY (symlinkat), ENTRY (unlink), ENTRY (unlinkat), ENTRY (rmdir), ENTRY (remove)
#undef ENTRY
    };
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        nextSymbol (all[i].slot, all[i].name);
}
