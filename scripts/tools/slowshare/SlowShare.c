/* A folder that behaves like a network share answering late or never, for any host that
   preloads this library (LD_PRELOAD=.../libveq2slowshare.so):
     VEQ2_SHARE_PREFIX   the share: a folder whose listings (and those of its folders) and
                         file reads wait
     VEQ2_SHARE_WAIT_MS  how long each waits, in milliseconds, or "never" (the default): the
                         share does not answer at all, as a dead network mount
   A listing waits as it starts (the first readdir of a stream), a file read as it starts at
   the file's beginning; everything else passes at once. Paths are compared as the system
   resolved them (through /proc/self/fd), so a link into the share counts as the share.
   A host reads the counts and changes both settings through SlowShare.h.

   A waiting call sleeps on a futex and holds no lock, no memory and nothing that exit()
   tears down: threads still waiting when the process exits simply end with it. */
#define _GNU_SOURCE
#include "SlowShare.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define EXPORTED __attribute__ ((visibility ("default")))

/* Each prefix set stays allocated: a call comparing against the previous one never reads
   freed memory. */
static _Atomic (const char*) sharePrefix;
static atomic_long waitMs = -1;
static atomic_int generation; /* the futex word: bumped when the wait changes */
static atomic_long listings, reads, waiting, mostWaiting, answered;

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

static long parseWait (const char* text)
{
    if (text == NULL || *text == '\0' || strcmp (text, "never") == 0)
        return -1;

    char* end = NULL;
    const long ms = strtol (text, &end, 10);
    return end != text && *end == '\0' ? ms : -1;
}

EXPORTED void veq2share_set_prefix (const char* folder)
{
    const char* resolved = NULL;
    if (folder != NULL && *folder != '\0')
    {
        resolved = realpath (folder, NULL);
        if (resolved == NULL)
            resolved = strdup (folder);
    }
    atomic_store (&sharePrefix, resolved);
}

EXPORTED void veq2share_set_wait (long milliseconds)
{
    atomic_store (&waitMs, milliseconds);
    atomic_fetch_add (&generation, 1);
    syscall (SYS_futex, (int*) &generation, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
}

EXPORTED void veq2share_get_counts (Veq2ShareCounts* counts)
{
    counts->listings = atomic_load (&listings);
    counts->reads = atomic_load (&reads);
    counts->waiting = atomic_load (&waiting);
    counts->mostWaiting = atomic_load (&mostWaiting);
    counts->answered = atomic_load (&answered);
}

__attribute__ ((constructor)) static void readSettings (void)
{
    atomic_store (&waitMs, parseWait (getenv ("VEQ2_SHARE_WAIT_MS")));
    veq2share_set_prefix (getenv ("VEQ2_SHARE_PREFIX"));
}

/* Whether the descriptor's resolved path is the share or lies in it. */
static int isInShare (int fd)
{
    const char* prefix = atomic_load (&sharePrefix);
    if (prefix == NULL || fd < 0)
        return 0;

    char link[64], path[PATH_MAX];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink (link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';

    const size_t n = strlen (prefix);
    return strncmp (path, prefix, n) == 0 && (path[n] == '\0' || path[n] == '/' || strcmp (prefix, "/") == 0);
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

/* A listing starts with the first readdir of a stream (and again after a rewind). */
static void waitIfListingStarts (DIR* dir)
{
    if (dir == NULL || atomic_load (&sharePrefix) == NULL)
        return;

    const int saved = errno;
    if (telldir (dir) == 0 && isInShare (dirfd (dir)))
    {
        atomic_fetch_add (&listings, 1);
        waitForShare();
    }
    errno = saved;
}

/* A read starts at the file's beginning; offset below 0: the descriptor's own position. */
static void waitIfReadStarts (int fd, off_t offset)
{
    if (atomic_load (&sharePrefix) == NULL)
        return;

    const int saved = errno;
    if (isInShare (fd) && (offset >= 0 ? offset : lseek (fd, 0, SEEK_CUR)) == 0)
    {
        atomic_fetch_add (&reads, 1);
        waitForShare();
    }
    errno = saved;
}

EXPORTED struct dirent* readdir (DIR* dir)
{
    static _Atomic (void*) real;
    struct dirent* (*next) (DIR*) = (struct dirent* (*) (DIR*)) nextSymbol (&real, "readdir");
    waitIfListingStarts (dir);
    return next (dir);
}

EXPORTED struct dirent64* readdir64 (DIR* dir)
{
    static _Atomic (void*) real;
    struct dirent64* (*next) (DIR*) = (struct dirent64* (*) (DIR*)) nextSymbol (&real, "readdir64");
    waitIfListingStarts (dir);
    return next (dir);
}

EXPORTED ssize_t read (int fd, void* buffer, size_t size)
{
    static _Atomic (void*) real;
    ssize_t (*next) (int, void*, size_t) = (ssize_t (*) (int, void*, size_t)) nextSymbol (&real, "read");
    waitIfReadStarts (fd, -1);
    return next (fd, buffer, size);
}

/* What read becomes where the caller was compiled with _FORTIFY_SOURCE. */
EXPORTED ssize_t __read_chk (int fd, void* buffer, size_t size, size_t bufferSize)
{
    static _Atomic (void*) real;
    ssize_t (*next) (int, void*, size_t, size_t) = (ssize_t (*) (int, void*, size_t, size_t)) nextSymbol (&real, "__read_chk");
    waitIfReadStarts (fd, -1);
    return next (fd, buffer, size, bufferSize);
}

EXPORTED ssize_t pread (int fd, void* buffer, size_t size, off_t offset)
{
    static _Atomic (void*) real;
    ssize_t (*next) (int, void*, size_t, off_t) = (ssize_t (*) (int, void*, size_t, off_t)) nextSymbol (&real, "pread");
    waitIfReadStarts (fd, offset);
    return next (fd, buffer, size, offset);
}

EXPORTED ssize_t pread64 (int fd, void* buffer, size_t size, off64_t offset)
{
    static _Atomic (void*) real;
    ssize_t (*next) (int, void*, size_t, off64_t) = (ssize_t (*) (int, void*, size_t, off64_t)) nextSymbol (&real, "pread64");
    waitIfReadStarts (fd, (off_t) offset);
    return next (fd, buffer, size, offset);
}
