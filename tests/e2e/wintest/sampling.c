/* A long run, watched from outside the process: what it holds that a leak
 * would raise (handles, GDI and USER objects, private bytes), sampled, and
 * judged against nothing at all or against a floor, the least program that
 * makes the same calls. */
#include "kit.h"

#include <psapi.h>
#include <winternl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

/* What Wine's SDK headers (the clang-cl builds) lack, as Windows' own SDK
 * has it. */
#ifndef GR_GDIOBJECTS
#define GR_GDIOBJECTS 0
#define GR_USEROBJECTS 1
#endif
#ifdef __WINE_WINBASE_H
WINBASEAPI BOOL WINAPI GetProcessHandleCount(HANDLE, PDWORD);
#endif

/* The verdict on private bytes beside a floor: the program may grow per
 * frame as much as the floor times FLOOR_MARGIN, plus PRIVATE_SLACK_KIB
 * over the run (for the heap's and the runtime's own steps); growing past
 * that fails it only where it also rose past the floor's share between most
 * pairs of samples. It must present at least MIN_FRAMES frames for that to
 * mean anything. */
#define FLOOR_MARGIN 1.5
#define PRIVATE_SLACK_KIB 48
#define MIN_FRAMES 100

static const char *const objectNames[OBJECT_KINDS] = {"handles", "GDI objects", "USER objects"};

/* Waits until W has presented FRAMES frames. */
BOOL wait_for_frame_count(const struct watched *w, LONG frames)
{
    const DWORD start = GetTickCount();
    while (*w->frames < frames) {
        if (WaitForSingleObject(program_process(w->program), 0) != WAIT_TIMEOUT)
            return fail("expected the %s to present %ld frames; it ended after %ld", w->name,
                        (long)frames, (long)*w->frames);
        if (!time_left(start, WINDOW_WAIT))
            return fail("expected the %s to present %ld frames %s; it presented %ld", w->name,
                        (long)frames, within(WINDOW_WAIT), (long)*w->frames);
        Sleep(10);
    }
    return TRUE;
}

/* The handle count of process PID in the system's list of processes
 * (NtQuerySystemInformation, which winternl.h documents). */
static BOOL listed_handle_count(DWORD pid, DWORD *handles)
{
    typedef LONG(WINAPI * QueryFn)(SYSTEM_INFORMATION_CLASS, void *, ULONG, ULONG *);
    const QueryFn query = (QueryFn)(void (*)(void))GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                                  "NtQuerySystemInformation");
    static char list[1 << 20];
    const SYSTEM_PROCESS_INFORMATION *process = (const SYSTEM_PROCESS_INFORMATION *)list;
    ULONG size = 0;
    if (!query || query(SystemProcessInformation, list, sizeof list, &size) < 0)
        return FALSE;
    for (;;) {
        if ((DWORD)(ULONG_PTR)process->UniqueProcessId == pid) {
            *handles = process->HandleCount;
            return TRUE;
        }
        if (!process->NextEntryOffset)
            return FALSE;
        process =
            (const SYSTEM_PROCESS_INFORMATION *)((const char *)process + process->NextEntryOffset);
    }
}

/* GetGuiResources' count of FLAGS for PROCESS; ERROR is its error where
 * it gave 0 by failing, else 0. */
static DWORD gui_count(HANDLE process, DWORD flags, DWORD *error)
{
    DWORD count;
    SetLastError(ERROR_SUCCESS);
    count = GetGuiResources(process, flags);
    *error = count ? ERROR_SUCCESS : GetLastError();
    return count;
}

/* Takes and prints one sample of W, MS after the warm-up, with the frames
 * presented since the one before. */
BOOL take_sample(struct watched *w, unsigned long ms)
{
    const HANDLE process = program_process(w->program);
    struct sample *s = &w->samples[w->count];
    /* PROCESS_MEMORY_COUNTERS_EX, which Wine's SDK headers lack: the older
     * structure, then PrivateUsage. */
    struct
    {
        PROCESS_MEMORY_COUNTERS counters;
        SIZE_T PrivateUsage;
    } memory;
    if (w->count == MAX_SAMPLES)
        return fail("expected at most %d samples of the %s; there would be more", MAX_SAMPLES,
                    w->name);
    memset(&memory, 0, sizeof memory);
    memory.counters.cb = sizeof memory;
    s->ms = ms;
    s->frames = *w->frames;
    if (!GetProcessHandleCount(process, &s->objects[HANDLES]) ||
        !GetProcessMemoryInfo(process, &memory.counters, sizeof memory))
        return fail("expected to read the %s's handles and memory (error %lu)", w->name,
                    GetLastError());
    /* No process runs without a handle: 0 is Wine's, which does not count
     * them there, though its process list does. */
    if (s->objects[HANDLES] == 0 &&
        !listed_handle_count(program_id(w->program), &s->objects[HANDLES]))
        return fail("expected to count the %s's handles", w->name);
    s->objects[GDI_OBJECTS] = gui_count(process, GR_GDIOBJECTS, &s->countErrors[GDI_OBJECTS]);
    s->objects[USER_OBJECTS] = gui_count(process, GR_USEROBJECTS, &s->countErrors[USER_OBJECTS]);
    /* The commit charge, which Windows gives in both fields; for another
     * process Wine fills only the older one. */
    s->privateKib = (unsigned long)((memory.PrivateUsage ? memory.PrivateUsage
                                                         : memory.counters.PagefileUsage) /
                                    1024);
    s->workingSetKib = (unsigned long)(memory.counters.WorkingSetSize / 1024);
    trace("%8.2f s %-9s frames %8ld (+%ld)  handles %lu  gdi %lu  user %lu  private %lu KiB  "
          "working set %lu KiB",
          ms / 1000.0, w->name, (long)s->frames,
          (long)(w->count ? s->frames - w->samples[w->count - 1].frames : 0),
          (unsigned long)s->objects[HANDLES], (unsigned long)s->objects[GDI_OBJECTS],
          (unsigned long)s->objects[USER_OBJECTS], s->privateKib, s->workingSetKib);
    ++w->count;
    return TRUE;
}

static const struct sample *first_sample(const struct watched *w)
{
    return &w->samples[0];
}

const struct sample *last_sample(const struct watched *w)
{
    return &w->samples[w->count - 1];
}

/* How far a count of objects rose from the first sample to the last ones,
 * read so that one held for a moment while a late sample was taken is no
 * rise: the least of the last three samples. A leak that stops at a limit
 * (10,000 GDI objects a process on Windows) still shows, so long as the
 * first sample came before it. */
static long rise(const struct watched *w, enum object_kind kind)
{
    const int k = w->count < RISE_SAMPLES ? 1 : 3;
    DWORD late = ULONG_MAX;
    int i;
    for (i = 0; i < k; ++i) {
        const DWORD last = w->samples[w->count - 1 - i].objects[kind];
        late = last < late ? last : late;
    }
    return (long)late - (long)first_sample(w)->objects[kind];
}

long frames_over_run(const struct watched *w)
{
    return (long)(last_sample(w)->frames - first_sample(w)->frames);
}

static long private_growth_kib(const struct watched *w)
{
    return (long)last_sample(w)->privateKib - (long)first_sample(w)->privateKib;
}

/* Between how many pairs of samples W's private bytes rose by more than
 * PER_FRAME bytes a frame (the floor's share, with its margin). */
static int rising_intervals(const struct watched *w, double perFrame)
{
    int rising = 0;
    int i;
    for (i = 1; i < w->count; ++i) {
        const struct sample *before = &w->samples[i - 1];
        const struct sample *after = &w->samples[i];
        const double share = perFrame * (double)(after->frames - before->frames) / 1024;
        if ((double)after->privateKib - (double)before->privateKib > share)
            ++rising;
    }
    return rising;
}

/* Whether this system counts objects of KIND for a process, as it counts
 * handles: GetGuiResources of this process, while it holds one of its own
 * (a brush, a menu), must count it. Wine's is a stub that gives 0 for
 * every process; WHY then says so. Asked once a run. */
static BOOL gui_objects_counted(enum object_kind kind, char *why, size_t size)
{
    static int counted[OBJECT_KINDS];
    static char reason[OBJECT_KINDS][160];
    if (!counted[kind]) {
        const BOOL gdi = kind == GDI_OBJECTS;
        HBRUSH brush = gdi ? CreateSolidBrush(RGB(0, 0, 0)) : NULL;
        HMENU menu = gdi ? NULL : CreateMenu();
        DWORD mine;
        DWORD error;
        SetLastError(ERROR_SUCCESS);
        mine = GetGuiResources(GetCurrentProcess(), gdi ? GR_GDIOBJECTS : GR_USEROBJECTS);
        error = GetLastError();
        counted[kind] = mine ? 1 : -1;
        snprintf(reason[kind], sizeof reason[kind],
                 "GetGuiResources gives 0 %s even for this process, which holds %s (error %lu)",
                 objectNames[kind], gdi ? "a brush" : "a menu", (unsigned long)error);
        if (brush)
            DeleteObject(brush);
        if (menu)
            DestroyMenu(menu);
    }
    snprintf(why, size, "%s", reason[kind]);
    return counted[kind] > 0;
}

/* A verdict over samples needs two of them at least, and frames between:
 * a run with fewer shows nothing rise. */
static BOOL expect_samples(const struct watched *w)
{
    if (w->count < 2)
        return fail("expected at least 2 samples of the %s; there %s %d", w->name,
                    w->count == 1 ? "was" : "were", w->count);
    if (frames_over_run(w) <= 0)
        return fail("expected the %s to present frames between its first and last samples; it "
                    "presented %ld",
                    w->name, frames_over_run(w));
    return TRUE;
}

/* Handles, GDI and USER objects: none may be left behind, frame after
 * frame; FLOOR, if there is one, ran beside the program, for comparison.
 * Where the system does not count GDI and USER objects (Wine does not),
 * they are skipped, with the reason; a leak of them still shows in private
 * bytes. Where it does, a count that failed fails, and so does a count of
 * no USER object, for the process has a window. */
BOOL expect_no_object_left(const struct watched *w, const struct watched *floor)
{
    char compared[96] = "";
    char why[160];
    int kind;
    if (!expect_samples(w) || (floor && !expect_samples(floor)))
        return FALSE;
    for (kind = 0; kind < OBJECT_KINDS; ++kind) {
        const DWORD first = first_sample(w)->objects[kind];
        const DWORD last = last_sample(w)->objects[kind];
        const long rose = rise(w, (enum object_kind)kind);
        if (kind != HANDLES && !gui_objects_counted((enum object_kind)kind, why, sizeof why)) {
            skip("%s: not counted on this system: %s; a leak of them shows in private bytes",
                 objectNames[kind], why);
            continue;
        }
        if (kind != HANDLES) {
            const DWORD error = first_sample(w)->countErrors[kind]
                                    ? first_sample(w)->countErrors[kind]
                                    : last_sample(w)->countErrors[kind];
            if (error)
                return fail("expected to count the %s's %s, as this system counts them; "
                            "GetGuiResources failed (error %lu)",
                            w->name, objectNames[kind], (unsigned long)error);
            /* A process with a window holds one USER object at least. */
            if (kind == USER_OBJECTS && (first == 0 || last == 0))
                return fail("expected the %s's window among its USER objects; the %s sample "
                            "counted none",
                            w->name, first == 0 ? "first" : "last");
        }
        if (floor)
            snprintf(compared, sizeof compared, " (the floor's: %lu, %lu, a rise of %ld)",
                     (unsigned long)first_sample(floor)->objects[kind],
                     (unsigned long)last_sample(floor)->objects[kind],
                     rise(floor, (enum object_kind)kind));
        if (rose > 0)
            return fail("expected the program's %s to stay as they were after the warm-up; they "
                        "rose by %ld over %ld frames, from %lu to %lu%s",
                        objectNames[kind], rose, frames_over_run(w), (unsigned long)first,
                        (unsigned long)last, compared);
        pass("%s: %lu at first, %lu at last, over %ld frames%s", objectNames[kind],
             (unsigned long)first, (unsigned long)last, frames_over_run(w), compared);
    }
    return TRUE;
}

/* Private bytes on frames that cost the runtime nothing: whatever grows is
 * the program's. A leak of 16 bytes every tenth frame is some 200 KiB of
 * heap over the run, blocks and their headers, so three steps of the
 * heap's commit or more. */
BOOL expect_private_flat(const struct watched *w, long slackKib)
{
    const long frames = frames_over_run(w);
    const long grew = private_growth_kib(w);
    if (!expect_samples(w))
        return FALSE;
    if (grew > slackKib)
        return fail("expected the program's private bytes to grow by at most %ld KiB over %ld "
                    "frames; they grew by %ld KiB, from %lu to %lu KiB, %.2f bytes a frame",
                    slackKib, frames, grew, first_sample(w)->privateKib, last_sample(w)->privateKib,
                    (double)grew * 1024 / frames);
    return pass("private bytes: %+ld KiB over %ld frames, from %lu to %lu KiB; at most %ld KiB "
                "allowed",
                grew, frames, first_sample(w)->privateKib, last_sample(w)->privateKib, slackKib);
}

/* Private bytes on the real runtime: a runtime may grow by itself (wined3d
 * does, frame after frame); the floor, the least program that makes the
 * same calls, grows by the runtime's share alone. The program may grow by
 * as much per frame, with a margin, and a little more: on a runtime that
 * stays flat, that little is all it may grow. A leak takes a little every
 * frame, so it shows between most samples; a runtime's own steps (a block
 * committed once, the runtime settling after the warm-up) show between a
 * few, and are no leak however large. */
BOOL expect_private_like_floor(const struct watched *w, const struct watched *floor)
{
    const long frames = frames_over_run(w);
    const long floorFrames = frames_over_run(floor);
    const long grew = private_growth_kib(w);
    const long floorGrew = private_growth_kib(floor);
    const double floorPerFrame =
        floorGrew > 0 && floorFrames > 0 ? (double)floorGrew * 1024 / floorFrames : 0;
    const double allowed = floorPerFrame * frames * FLOOR_MARGIN / 1024 + PRIVATE_SLACK_KIB;
    const int intervals = w->count - 1;
    const int rising = rising_intervals(w, floorPerFrame * FLOOR_MARGIN);
    if (!expect_samples(w) || !expect_samples(floor))
        return FALSE;
    if (frames < MIN_FRAMES || floorFrames < MIN_FRAMES)
        return fail("expected the program and the floor each to present at least %d frames over "
                    "the run; they presented %ld and %ld",
                    MIN_FRAMES, frames, floorFrames);
    if (grew > allowed && 2 * rising > intervals)
        return fail("expected the program's private bytes to grow by at most %.0f KiB over %ld "
                    "frames (the floor's %.1f bytes a frame, times %.1f, and %d KiB); they grew "
                    "by %ld KiB, %.1f bytes a frame, rising past the floor's share between %d of "
                    "the %d pairs of samples",
                    allowed, frames, floorPerFrame, FLOOR_MARGIN, PRIVATE_SLACK_KIB, grew,
                    (double)grew * 1024 / frames, rising, intervals);
    if (grew > allowed)
        return pass("private bytes: %+ld KiB over %ld frames, more than the %.0f KiB allowed, but "
                    "in steps, rising past the floor's share between only %d of the %d pairs of "
                    "samples: no leak; the floor's %+ld KiB over %ld frames",
                    grew, frames, allowed, rising, intervals, floorGrew, floorFrames);
    return pass("private bytes: %+ld KiB over %ld frames (%.1f bytes a frame); the floor's %+ld "
                "KiB over %ld frames (%.1f bytes a frame); at most %.0f KiB allowed",
                grew, frames, (double)grew * 1024 / frames, floorGrew, floorFrames,
                (double)floorGrew * 1024 / floorFrames, allowed);
}
