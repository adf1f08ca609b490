/* Checks the slow-share library from inside a process that preloaded it: which calls count as
   which class in and out of the share (through a link into it and beside it), that only the
   classes held wait, that each wait counts on the thread that made the call, that a call held
   for good ends once the wait is set to 0 and keeps its errno. Exit status 0 when all hold. */
#define _GNU_SOURCE
#include "SlowShare.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Filled in main through dlsym and left null when the slow-share library is not preloaded, in
   which case main stops before any of them is called. */
static void (*setPrefix) (const char*);
static int (*setHold) (const char*);
static void (*setWait) (long);
static void (*getCounts) (Veq2ShareCounts*);
static long (*heldOnThread) (long);

/* Holds the mkdtemp template copied in by main, which fits in 64 bytes; every path the checks use
   is built on it by at. */
static char root[64];
/* Raised by expect on each failed condition; main exits with 1 when it is above 0. */
static int failures;

/* Builds root/relative in one of four static buffers taken in turn, so up to four results stay
   valid together (rename passes two); the fifth call overwrites the first buffer. */
static const char* at (const char* relative)
{
    static char paths[4][PATH_MAX];
    static int next;
    char* path = paths[next++ % 4];
    snprintf (path, PATH_MAX, "%s/%s", root, relative);
    return path;
}

/* Opens a folder under root as a descriptor for the *at calls below; open's -1 passes on to them
   unchecked. */
static int folderFd (const char* relative)
{
    return open (at (relative), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

/* The calls checked; each runs once and leaves the folders as it found them. */
static void statFile (void)           { struct stat s; stat (at ("share/f"), &s); }
/* outside/link leads to ../share, so this stat ends in the share; the table counts it as a lookup,
   while statOutside and lstatLink stay beside the share and count nothing. */
static void statThroughLink (void)    { struct stat s; stat (at ("outside/link"), &s); }
/* Fails with ENOENT, yet the table still counts one lookup, because the path runs through the link
   into the share. */
static void statMissing (void)        { struct stat s; stat (at ("outside/link/missing"), &s); }
static void statOutside (void)        { struct stat s; stat (at ("outside/g"), &s); }
static void lstatLink (void)          { struct stat s; lstat (at ("outside/link"), &s); }
static void lstatFile (void)          { struct stat s; lstat (at ("share/f"), &s); }
static void accessThroughLink (void)  { access (at ("outside/link/f"), W_OK); }
static void statxFile (void)          { struct statx s; statx (AT_FDCWD, at ("share/f"), 0, STATX_SIZE, &s); }
static void openRead (void)           { close (open (at ("share/f"), O_RDONLY)); }
static void openOutside (void)        { close (open (at ("outside/g"), O_RDONLY)); }
/* The O_CREAT open counts as a create rather than a lookup, and the unlink of the same file
   through its direct path is the second create: 2 in the table. */
static void openCreate (void)         { close (open (at ("outside/link/new"), O_WRONLY | O_CREAT, 0644)); unlink (at ("share/new")); }
static void openAtThroughLink (void)  { const int d = folderFd ("outside"); close (openat (d, "link/f", O_RDONLY)); close (d); }
static void fstatatLinkItself (void)  { struct stat s; const int d = folderFd ("outside"); fstatat (d, "link", &s, AT_SYMLINK_NOFOLLOW); close (d); }
static void fstatatThroughLink (void) { struct stat s; const int d = folderFd ("outside"); fstatat (d, "link", &s, 0); close (d); }
/* The open of the share folder counts one lookup and the fstatat of that descriptor with an empty
   path counts another, giving the table's 2. */
static void fstatatEmptyPath (void)   { struct stat s; const int d = folderFd ("share"); fstatat (d, "", &s, AT_EMPTY_PATH); close (d); }
static void makeFolderInShare (void)  { mkdir (at ("outside/link/d"), 0755); rmdir (at ("share/d")); }
static void makeFolderOutside (void)  { mkdir (at ("outside/d"), 0755); rmdir (at ("outside/d")); }
/* outside/link already exists, so this mkdir fails; the path is beside the share and nothing is
   counted. */
static void makeLinkFolderAgain (void){ mkdir (at ("outside/link"), 0755); }
static void renameInShare (void)      { rename (at ("share/f"), at ("share/f2")); rename (at ("share/f2"), at ("share/f")); }
static void renameOutside (void)      { rename (at ("outside/g"), at ("outside/g2")); rename (at ("outside/g2"), at ("outside/g")); }
/* creat and remove each count as a create (2); nothing is left behind. */
static void removeInShare (void)      { close (creat (at ("share/r"), 0644)); remove (at ("share/r")); }
static void openFolder (void)         { DIR* d = opendir (at ("outside/link")); if (d != NULL) closedir (d); }
static void fopenRead (void)          { FILE* f = fopen (at ("share/f"), "r"); if (f != NULL) fclose (f); }
static void fopenWrite (void)         { FILE* f = fopen (at ("share/w"), "w"); if (f != NULL) fclose (f); unlink (at ("share/w")); }
static void resolveThroughLink (void) { char r[PATH_MAX]; realpath (at ("outside/link/f"), r); }
/* opendir counts a lookup and readdir a listing, so the table gives 1 of each. */
static void listShare (void)          { DIR* d = opendir (at ("share")); if (d != NULL) { readdir (d); closedir (d); } }
/* The open counts a lookup and the first read, at offset 0, counts a read. */
static void readShareFile (void)      { char b[4]; const int fd = open (at ("share/f"), O_RDONLY); read (fd, b, sizeof b); close (fd); }

static void expect (int condition, const char* what, const char* detail);

/* Links are read as they are, whether their read waited or not: share/l leads to "f". */
static void expectLinkRead (const char* what, ssize_t length, const char* buffer)
{
    /* readlink does not end the text with a NUL, so only the length and first byte are checked; a
       failed call returns -1 and fails here. */
    expect (length == 1 && buffer[0] == 'f', what, "the link's text was not \"f\"");
}

static void readlinkInShare (void)         { char b[64]; expectLinkRead ("readlink in the share", readlink (at ("share/l"), b, sizeof b), b); }
static void readlinkThroughLink (void)     { char b[64]; expectLinkRead ("readlink through the link", readlink (at ("outside/link/l"), b, sizeof b), b); }
/* The name does not exist, yet the table still counts one lookup for it. */
static void readlinkMissing (void)         { char b[64]; readlink (at ("share/missing"), b, sizeof b); }
static void readlinkLinkItself (void)      { char b[64]; readlink (at ("outside/link"), b, sizeof b); }
static void readlinkOutside (void)         { char b[64]; readlink (at ("outside/g"), b, sizeof b); }
static void readlinkatInShare (void)       { char b[64]; const int d = folderFd ("share"); expectLinkRead ("readlinkat in the share", readlinkat (d, "l", b, sizeof b), b); close (d); }
static void readlinkatThroughLink (void)   { char b[64]; const int d = folderFd ("outside"); expectLinkRead ("readlinkat through the link", readlinkat (d, "link/l", b, sizeof b), b); close (d); }
static void readlinkatLinkItself (void)    { char b[64]; const int d = folderFd ("outside"); readlinkat (d, "link", b, sizeof b); close (d); }
static void readlinkatEmptyPath (void)
{
    char b[64];
    /* O_PATH with O_NOFOLLOW gives a descriptor for the link share/l itself, so the readlinkat
       with an empty path below reads that link; the open and the readlinkat are one lookup each
       (2). */
    const int fd = open (at ("share/l"), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    expectLinkRead ("readlinkat of a link's descriptor", readlinkat (fd, "", b, sizeof b), b);
    close (fd);
}

/* One entry per checked call; checkCases zeroes the columns of the classes not held before
   comparing them with the measured counts. */
static const struct
{
    const char* name;
    void (*call) (void);
    /* Expected increase of each counter while all four classes are held. */
    long lookups, creates, listings, reads; /* counted with every class held */
} cases[] = {
    { "stat of a file in the share", statFile, 1, 0, 0, 0 },
    { "stat of the link into the share", statThroughLink, 1, 0, 0, 0 },
    { "stat of a missing file through the link", statMissing, 1, 0, 0, 0 },
    { "stat of a file beside the share", statOutside, 0, 0, 0, 0 },
    { "lstat of the link itself", lstatLink, 0, 0, 0, 0 },
    { "lstat of a file in the share", lstatFile, 1, 0, 0, 0 },
    { "access through the link", accessThroughLink, 1, 0, 0, 0 },
    { "statx of a file in the share", statxFile, 1, 0, 0, 0 },
    { "open for reading", openRead, 1, 0, 0, 0 },
    { "open beside the share", openOutside, 0, 0, 0, 0 },
    { "open with O_CREAT through the link, then unlink", openCreate, 0, 2, 0, 0 },
    { "openat through the link", openAtThroughLink, 1, 0, 0, 0 },
    { "fstatat of the link itself", fstatatLinkItself, 0, 0, 0, 0 },
    { "fstatat through the link", fstatatThroughLink, 1, 0, 0, 0 },
    { "open of the share and fstatat of its descriptor", fstatatEmptyPath, 2, 0, 0, 0 },
    { "mkdir and rmdir in the share", makeFolderInShare, 0, 2, 0, 0 },
    { "mkdir and rmdir beside the share", makeFolderOutside, 0, 0, 0, 0 },
    { "mkdir where the link is", makeLinkFolderAgain, 0, 0, 0, 0 },
    { "two renames in the share", renameInShare, 0, 2, 0, 0 },
    { "two renames beside the share", renameOutside, 0, 0, 0, 0 },
    { "creat and remove in the share", removeInShare, 0, 2, 0, 0 },
    { "opendir through the link", openFolder, 1, 0, 0, 0 },
    { "fopen for reading", fopenRead, 1, 0, 0, 0 },
    { "fopen for writing, then unlink", fopenWrite, 0, 2, 0, 0 },
    { "realpath through the link", resolveThroughLink, 1, 0, 0, 0 },
    { "opendir and a listing of the share", listShare, 1, 0, 1, 0 },
    { "open and a read from the start", readShareFile, 1, 0, 0, 1 },
    { "readlink of a link in the share", readlinkInShare, 1, 0, 0, 0 },
    { "readlink of a link in the share through the link", readlinkThroughLink, 1, 0, 0, 0 },
    { "readlink of a missing name in the share", readlinkMissing, 1, 0, 0, 0 },
    { "readlink of the link into the share itself", readlinkLinkItself, 0, 0, 0, 0 },
    { "readlink of a file beside the share", readlinkOutside, 0, 0, 0, 0 },
    { "open of the share and readlinkat in it", readlinkatInShare, 2, 0, 0, 0 },
    { "readlinkat through the link", readlinkatThroughLink, 1, 0, 0, 0 },
    { "readlinkat of the link into the share itself", readlinkatLinkItself, 0, 0, 0, 0 },
    { "open of a link in the share (O_PATH) and readlinkat of its descriptor", readlinkatEmptyPath, 2, 0, 0, 0 },
};

/* A snapshot of the library's counters, compared in pairs around each case. */
static Veq2ShareCounts counts (void)
{
    Veq2ShareCounts c;
    getCounts (&c);
    return c;
}

/* Prints the name, then ": detail" when detail is not null, and counts the failure; it never stops
   the run. */
static void expect (int condition, const char* what, const char* detail)
{
    if (! condition)
    {
        printf ("FAILED: %s%s%s\n", what, detail != NULL ? ": " : "", detail != NULL ? detail : "");
        ++failures;
    }
}

/* Every case with the classes held (null: the default), those counted as held given. */
static void checkCases (const char* classes, int lookupsHeld, int createsHeld, int listingsHeld, int readsHeld)
{
    /* setHold returns 0 when every name is known; null selects the default. */
    expect (setHold (classes) == 0, "a known list of classes refused", classes);
    /* Used only in messages, after setHold has already seen the caller's value. */
    classes = classes != NULL ? classes : "the default";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        const Veq2ShareCounts before = counts();
        /* Taken before the call so that only the case's own waits on this thread are compared. */
        const long heldBefore = heldOnThread (0);
        cases[i].call();
        const Veq2ShareCounts after = counts();
        const long heldHere = heldOnThread (0) - heldBefore;
        char detail[256];
        snprintf (detail, sizeof detail, "held %s: %ld lookups, %ld creates, %ld listings, %ld reads counted",
                  classes, after.lookups - before.lookups, after.creates - before.creates,
                  after.listings - before.listings, after.reads - before.reads);
        expect (after.lookups - before.lookups == (lookupsHeld ? cases[i].lookups : 0)
                    && after.creates - before.creates == (createsHeld ? cases[i].creates : 0)
                    && after.listings - before.listings == (listingsHeld ? cases[i].listings : 0)
                    && after.reads - before.reads == (readsHeld ? cases[i].reads : 0),
                cases[i].name, detail);
        /* main sets the wait to 0 before the cases, so each held call has ended by the time it
           returns. */
        expect (after.waiting == 0, cases[i].name, "a call still waits");

        /* Every counted call waited, so the waits counted on this thread must match the sum.
           Example: listShare with the default hold counts 1 listing and no lookup, so heldHere
           must be 1. */
        const long counted = after.lookups - before.lookups + after.creates - before.creates
                             + after.listings - before.listings + after.reads - before.reads;
        snprintf (detail, sizeof detail, "held %s: %ld calls counted, %ld on this thread", classes, counted, heldHere);
        expect (heldHere == counted, cases[i].name, detail);
    }
}

static double secondsNow (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/* Written by the held thread and read only after pthread_join, which makes the writes visible. */
static int heldResult, heldErrno;
/* Volatile because main reads it while the thread may still be running. */
static volatile long heldThreadId;

static void* statHeldMissing (void* unused)
{
    (void) unused;
    struct stat s;
    /* Recorded before the stat so that main can ask heldOnThread about this thread while it waits. */
    heldThreadId = (long) syscall (SYS_gettid);
    /* Cleared so that heldErrno shows only what this stat sets. */
    errno = 0;
    heldResult = stat (at ("share/missing"), &s);
    heldErrno = errno;
    return NULL;
}

/* A stat on a share that never answers waits until the wait is set to 0, then fails as it would
   have, with its own errno. While it waits it counts on its thread, not on this one. */
static void checkHeldForGood (void)
{
    /* Only lookups are held, and a wait below 0 means the share never answers, so the stat blocks
       until the wait changes. */
    setHold ("lookups");
    setWait (-1);
    /* Baseline for this thread, which makes no held call during this check. */
    const long heldHere = heldOnThread (0);
    pthread_t thread;
    pthread_create (&thread, NULL, statHeldMissing, NULL);

    const double start = secondsNow();
    /* Polls every millisecond for up to five seconds until the stat waits; if it never does, the
       expect below reports it. */
    while (counts().waiting < 1 && secondsNow() - start < 5.0)
        usleep (1000);
    usleep (50000);
    expect (counts().waiting == 1, "a stat in a share that never answers", "not waiting");
    /* The thread makes exactly one held call, so its count must be 1 while it still waits. */
    expect (heldOnThread (heldThreadId) == 1, "a stat in a share that never answers", "not counted on its thread while it waits");
    /* Asks both by 0 and by this thread's own gettid id; both must still equal the baseline. */
    expect (heldOnThread (0) == heldHere && heldOnThread ((long) syscall (SYS_gettid)) == heldHere,
            "a stat held on another thread", "counted on this one");

    /* Waiting calls measure against the new value, so 0 answers the blocked stat at once and the
       join can return. */
    setWait (0);
    pthread_join (thread, NULL);
    expect (counts().waiting == 0, "setting the wait to 0", "a call still waits");
    /* share/missing does not exist, so the released stat must fail with ENOENT just as it would
       without the wait. */
    expect (heldResult == -1 && heldErrno == ENOENT, "a released stat of a missing file", strerror (heldErrno));
}

int main (void)
{
    /* RTLD_DEFAULT searches the symbols already loaded, so these are found only when the library
       was preloaded. */
    setPrefix = (void (*) (const char*)) dlsym (RTLD_DEFAULT, "veq2share_set_prefix");
    setHold = (int (*) (const char*)) dlsym (RTLD_DEFAULT, "veq2share_set_hold");
    setWait = (void (*) (long)) dlsym (RTLD_DEFAULT, "veq2share_set_wait");
    getCounts = (void (*) (Veq2ShareCounts*)) dlsym (RTLD_DEFAULT, "veq2share_get_counts");
    heldOnThread = (long (*) (long)) dlsym (RTLD_DEFAULT, "veq2share_held_on_thread");
    if (setPrefix == NULL || setHold == NULL || setWait == NULL || getCounts == NULL || heldOnThread == NULL)
    {
        printf ("the slow-share library is not preloaded\n");
        return 1;
    }

    /* mkdtemp replaces the trailing XXXXXX in root and creates the folder. */
    strcpy (root, "/tmp/veq2-slowsharecheck-XXXXXX");
    /* Builds share with f and l leading to f, and outside with g and link leading to ../share; the
       relative target makes the link resolve into share. */
    if (mkdtemp (root) == NULL || mkdir (at ("share"), 0755) != 0 || mkdir (at ("outside"), 0755) != 0
        || symlink ("../share", at ("outside/link")) != 0 || symlink ("f", at ("share/l")) != 0)
        return 1;
    close (creat (at ("share/f"), 0644));
    close (creat (at ("outside/g"), 0644));

    /* The share is root/share; the library resolves the path when it is set. */
    setPrefix (at ("share"));
    /* A wait of 0 lets held calls be counted without slowing the cases. */
    setWait (0);
    /* An unknown name gives -1 even though lookups is still taken; checkCases sets its own hold
       next. */
    expect (setHold ("lookups,bogus") == -1, "an unknown class", "accepted");

    /* Four holds: all classes, lookups only, creates only, then the default (listings and reads). */
    checkCases ("listings,reads,lookups,creates", 1, 1, 1, 1);
    checkCases ("lookups", 1, 0, 0, 0);
    checkCases ("creates", 0, 1, 0, 0);
    checkCases (NULL, 0, 0, 1, 1);
    /* Comes last because it leaves lookups held; it sets the wait back to 0 itself. */
    checkHeldForGood();

    /* With no share set, the cleanup removals neither wait nor count. */
    setPrefix (NULL);
    unlink (at ("share/f"));
    unlink (at ("share/l"));
    unlink (at ("outside/g"));
    unlink (at ("outside/link"));
    rmdir (at ("share"));
    rmdir (at ("outside"));
    rmdir (root);

    /* The case count comes from the table size; failures includes the checks outside the table. */
    printf ("slow share: %zu calls checked with four sets of classes held; %d failed\n",
            sizeof cases / sizeof cases[0], failures);
    return failures == 0 ? 0 : 1;
}
