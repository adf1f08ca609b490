#pragma once

/* The controls of the slow-share library (SlowShare.c) for a host that preloaded it. A host
   finds them with dlsym (RTLD_DEFAULT, ...), so it runs without the library as well. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    long listings;    /* folder listings started in the share */
    long reads;       /* file reads started at a file's beginning in the share */
    long waiting;     /* calls waiting for the share now */
    long mostWaiting; /* the most calls that waited at once */
    long answered;    /* calls whose wait has ended */
    long lookups;     /* path lookups in the share (stat, access, readlink, opens without O_CREAT, ...) */
    long creates;     /* creations, renames and removals in the share */
} Veq2ShareCounts;

/* The share: the calls held (below) on this folder and anything in it wait. Null or empty:
   nothing waits. The path is resolved (links followed) when set. */
void veq2share_set_prefix (const char* folder);

/* Which calls wait, comma-separated from "listings", "reads", "lookups" and "creates"; null:
   "listings,reads" (the default). Returns -1 where a name is unknown (the others still count). */
int veq2share_set_hold (const char* classes);

/* How long each held call waits, in milliseconds; below 0 the share never answers. Calls
   waiting now measure their wait against the new value: 0 answers them all at once. */
void veq2share_set_wait (long milliseconds);

void veq2share_get_counts (Veq2ShareCounts* counts);

/* How many calls the thread with that id (the system's, as gettid returns it; 0: the calling
   thread) has made that waited for the share, whatever their class; counted as each wait
   begins, so a call that never returns counts too. */
long veq2share_held_on_thread (long threadId);

#ifdef __cplusplus
}
#endif
