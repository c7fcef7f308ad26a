/* The replacement d3d9.dll's cases: the program on a runtime that fails
 * one part of itself on request, or holds the program, or counts what it
 * is asked; what the replacement says on the program's stderr is read
 * here. */
#include "quenzibar_tests.h"

#include <stdio.h>
#include <string.h>

BOOL doubleIdle;

/* The rest of the replacement d3d9.dll's first line that begins with
 * TEXT, or NULL. */
const char *double_said(struct program *p, const char *text)
{
    const char *line = program_output(p);
    const size_t length = strlen(text);
    for (; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL)
        if (strncmp(line, "d3d9 double: ", 13) == 0 && strncmp(line + 13, text, length) == 0)
            return line + 13 + length;
    return NULL;
}

/* Waits up to SECONDS for the replacement d3d9.dll to say TEXT, which a
 * program that has ended no longer does. */
BOOL wait_for_double(struct program *p, const char *text, int seconds)
{
    const DWORD start = GetTickCount();
    DWORD code = 0;
    while (!double_said(p, text)) {
        if (!program_running(p) && !double_said(p, text)) {
            GetExitCodeProcess(program_process(p), &code);
            return fail("expected the replacement d3d9.dll to say \"%s\"; the program ended "
                        "first, with exit code %ld",
                        text, (long)code);
        }
        if (!time_left(start, (DWORD)seconds * 1000))
            return fail("expected the replacement d3d9.dll to say \"%s\" %s; it did not", text,
                        within((DWORD)seconds * 1000));
        Sleep(50);
    }
    return pass("the replacement d3d9.dll said \"%s\"", text);
}

/* Whether the replacement d3d9.dll beside EXE serves the process just
 * started. The replacement says so as it is loaded, with the program's
 * imports, before the program makes any window: a process that ends
 * without a word from it, or that has a window and no word, is served by
 * another runtime. (Which d3d9.dll a process has loaded does not tell:
 * Wine names its own after the file it found beside the program.) Said
 * once; the cases that need the replacement are then left out. */
BOOL expect_double_in_effect(struct program *p, const wchar_t *exe)
{
    wchar_t replacement[MAX_PATH];
    char found[128] = "the program ended";
    const DWORD start = GetTickCount();
    BOOL shown = FALSE;
    DWORD code = 0;

    beside_file(exe, L"d3d9.dll", replacement);
    for (;;) {
        /* The window is looked for before the line is read: once a window
         * is there, so is the line, if it ever comes. */
        shown = find_window_of(program_id(p), NULL) != NULL;
        if (shown || double_said(p, DOUBLE_LOADED) || !program_running(p) ||
            !time_left(start, WINDOW_WAIT))
            break;
        Sleep(50);
    }
    if (double_said(p, DOUBLE_LOADED))
        return TRUE;
    /* Cut short, the wait tells nothing of the replacement. */
    if (time_up() && program_running(p) && !shown)
        return fail("expected the replacement d3d9.dll beside the program (%s) to say that it "
                    "serves it, or the program's window, %s; neither came",
                    utf8(replacement), within(WINDOW_WAIT));
    doubleIdle = TRUE;
    if (program_running(p) && shown)
        snprintf(found, sizeof found, "the program's window came up all the same");
    else if (program_running(p))
        snprintf(found, sizeof found, "the program still runs after %d s", WINDOW_WAIT / 1000);
    else if (GetExitCodeProcess(program_process(p), &code))
        snprintf(found, sizeof found, "the program ended with exit code %ld", (long)code);
    return fail("expected the replacement d3d9.dll beside the program (%s) to serve it, as it says "
                "when the program loads it; it said nothing, and %s. Windows "
                "loads a d3d9.dll from a program's own folder ahead of the system's; Wine does so "
                "only when told to (WINEDLLOVERRIDES=d3d9=n,b). The cases that need the "
                "replacement are not run",
                utf8(replacement), found);
}

/* What the device saw over its life, as the replacement d3d9.dll reports it
 * when the program gives back the device's last reference: each frame call
 * and how many of them it failed, in terms of F, the frames, and S, the
 * frames of its stretch of failures. */
enum term { ZERO, F, S, F_LESS_S };

struct counts
{
    enum term clears, clearsFailed, begins, beginsFailed, ends, presents, presentsFailed;
};

static unsigned term_value(enum term term, unsigned frames, unsigned stretch)
{
    switch (term) {
    case F:
        return frames;
    case S:
        return stretch;
    case F_LESS_S:
        return frames - stretch;
    default:
        return 0;
    }
}

static BOOL uses_stretch(const struct counts *expected)
{
    const enum term terms[] = {expected->clears,        expected->clearsFailed, expected->begins,
                               expected->beginsFailed,  expected->ends,         expected->presents,
                               expected->presentsFailed};
    size_t i;
    for (i = 0; i < sizeof terms / sizeof terms[0]; ++i)
        if (terms[i] == S || terms[i] == F_LESS_S)
            return TRUE;
    return FALSE;
}

/* After the program's end: both interfaces given back to their last
 * reference, the frame calls as EXPECTED, and one Direct3D object and one
 * device over the whole run, never reset nor tested: the program does not
 * handle a lost device, by design, and must not start to. */
static BOOL expect_counts(struct program *p, const struct counts *expected)
{
    const char *line;
    unsigned frames = 0;
    unsigned stretch = 0;
    unsigned n[9];
    unsigned objects = 0;
    unsigned devices = 0;
    unsigned devicesFailed = 0;
    char want[160];
    char found[160];

    line = double_said(p, "Direct3D object released: ");
    if (!line || sscanf(line, "Direct3DCreate9 %u, CreateDevice %u (%u failed)", &objects, &devices,
                        &devicesFailed) != 3)
        return fail("expected the Direct3D object's last reference to be released, with its "
                    "counts; the replacement d3d9.dll did not see it");
    line = double_said(p, "device released: ");
    if (!line ||
        sscanf(line,
               "frames %u, Clear %u (%u failed), BeginScene %u (%u failed), EndScene %u, "
               "Present %u (%u failed), Reset %u, TestCooperativeLevel %u",
               &frames, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8]) != 10)
        return fail("expected the device's last reference to be released, with its counts; the "
                    "replacement d3d9.dll did not see it");
    if (!frames)
        return fail("expected frames over the device's life; found none");
    line = double_said(p, "stretch of ");
    if (line)
        sscanf(line, "%u", &stretch);
    if (uses_stretch(expected) && !stretch)
        return fail("expected a stretch of failed frames, to count the calls through it; the "
                    "replacement d3d9.dll reported none");
    sprintf(want,
            "Direct3DCreate9 1 CreateDevice 1/0 Clear %u/%u BeginScene %u/%u EndScene %u Present "
            "%u/%u Reset 0 TestCooperativeLevel 0",
            term_value(expected->clears, frames, stretch),
            term_value(expected->clearsFailed, frames, stretch),
            term_value(expected->begins, frames, stretch),
            term_value(expected->beginsFailed, frames, stretch),
            term_value(expected->ends, frames, stretch),
            term_value(expected->presents, frames, stretch),
            term_value(expected->presentsFailed, frames, stretch));
    sprintf(found,
            "Direct3DCreate9 %u CreateDevice %u/%u Clear %u/%u BeginScene %u/%u EndScene %u "
            "Present %u/%u Reset %u TestCooperativeLevel %u",
            objects, devices, devicesFailed, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]);
    if (strcmp(want, found) != 0)
        return fail("over %u frames (%u in the stretch of failures) expected calls/failures '%s'; "
                    "found '%s'",
                    frames, stretch, want, found);
    return pass("over %u frames (%u in the stretch of failures), calls/failures %s", frames,
                stretch, found);
}

/* Every CreateDevice fails: start-up fails, after both tries, mixed vertex
 * processing first, then software. */
BOOL case_no_device(void)
{
    char tries[64] = "";
    const char *line;
    struct program *p = start_program(L"", SW_SHOWDEFAULT);
    if (!p || !expect_exit(p, (DWORD)-1))
        return FALSE;
    for (line = program_output(p); line && *line;
         line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL) {
        unsigned long flags;
        if (sscanf(line, "d3d9 double: CreateDevice behavior=0x%lx", &flags) == 1 &&
            strlen(tries) < sizeof tries - 12)
            sprintf(tries + strlen(tries), "%s0x%lx", tries[0] ? " " : "", flags);
    }
    if (strcmp(tries, "0x80 0x20") != 0)
        return fail("expected CreateDevice tried with behaviour flags 0x80, then 0x20; found '%s'",
                    tries);
    return pass("CreateDevice tried with 0x80, then 0x20");
}

/* CreateDevice fails for mixed vertex processing only: the program draws
 * on a device with software vertex processing. */
BOOL case_software_fallback(void)
{
    struct program *p = start_and_check(L"", SW_SHOWDEFAULT);
    if (!p)
        return FALSE;
    if (!double_said(p, "CreateDevice behavior=0x20 hr=0x0"))
        return fail("expected a device with software vertex processing (behaviour 0x20); the "
                    "replacement d3d9.dll made none");
    pass("the device has software vertex processing");
    return press_escape(p) && expect_exit(p, 0);
}

/* A stretch of frames fails: the program neither ends nor resets, tries a
 * frame on every idle pass, and draws again once the stretch is over. */
static BOOL check_stretch(const struct counts *expected)
{
    struct program *p = start_shown();
    if (!p || !wait_for_double(p, "stretch ends at frame", 20))
        return FALSE;
    if (!program_running(p))
        return fail("expected the program to go on through the stretch of failures; it ended");
    if (!expect_window(p, 0))
        return FALSE;
    return press_escape(p) && expect_exit(p, 0) && expect_counts(p, expected);
}

/* Present fails, as on a lost device. */
BOOL case_present_lost(void)
{
    static const struct counts expected = {F, ZERO, F, ZERO, F, F, S};
    return check_stretch(&expected);
}

/* On frames whose scene cannot begin, neither EndScene nor Present is
 * called. */
BOOL case_begin_fail(void)
{
    static const struct counts expected = {F, ZERO, F, S, F_LESS_S, F_LESS_S, ZERO};
    return check_stretch(&expected);
}

/* A failed Clear is ignored: every frame is still begun, ended and
 * presented. */
BOOL case_clear_fail(void)
{
    static const struct counts expected = {F, F, F, ZERO, F, F, ZERO};
    struct program *p = start_shown();
    if (!p || !wait_for_double(p, FRAMES_MARK, 30))
        return FALSE;
    return press_escape(p) && expect_exit(p, 0) && expect_counts(p, &expected);
}

/* Fills the program's queue from this process while the replacement
 * d3d9.dll holds it: COUNT harmless messages (WM_APP), as fast as the queue
 * takes them, then sets the event that lets the program go, and posts no
 * more, so that what the queue holds then is what the program must drain
 * before it draws again. Windows caps a thread's posted messages (10,000
 * by default): PostMessage then fails with ERROR_NOT_ENOUGH_QUOTA, and the
 * flood is what the queue took. Wine has no such cap; options.queueQuota
 * sets one here, for the same flood as Windows'. POSTED is how many the
 * queue holds. */
static BOOL post_flood(struct program *p, unsigned long count, unsigned long *posted)
{
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"quenzibar-flood-posted");
    const unsigned long quota = options.queueQuota;
    const char *full = NULL;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    LARGE_INTEGER frequency;
    double seconds;

    if (!held)
        return fail("expected the held program's event quenzibar-flood-posted (error %lu)",
                    GetLastError());
    QueryPerformanceCounter(&start);
    for (*posted = 0; *posted < count; ++*posted) {
        if (quota && *posted == quota) {
            full = "the quota set here (--queue-quota)";
        } else if (!PostMessageW(program_window(p), WM_APP, *posted, 0)) {
            const DWORD error = GetLastError();
            if (error != ERROR_NOT_ENOUGH_QUOTA) {
                SetEvent(held);
                CloseHandle(held);
                return fail("expected PostMessage to take %lu messages; it failed after %lu "
                            "(error %lu)",
                            count, *posted, error);
            }
            full = "the system's quota (ERROR_NOT_ENOUGH_QUOTA)";
        }
        if (full)
            break;
    }
    QueryPerformanceCounter(&end);
    SetEvent(held);
    CloseHandle(held);
    QueryPerformanceFrequency(&frequency);
    seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    if (!*posted)
        return fail("expected the program's queue to take at least one message; it took none (%s)",
                    full ? full : "nothing to post");
    return pass("posted %lu messages in %.3f s (%.0f per second)%s%s", *posted, seconds,
                seconds > 0 ? *posted / seconds : 0.0, full ? ", then the queue was full: " : "",
                full ? full : "");
}

/* The program is held in a frame while this process fills its queue (by
 * default with ten times what Windows lets a queue hold, where the queue
 * takes it). Let go, it must handle every pending message before it draws
 * again, then go on as before, its working set about the same: the queue
 * is the system's, not the program's. */
BOOL case_flood(void)
{
    static const struct counts expected = {F, ZERO, F, ZERO, F, F, ZERO};
    unsigned long posted = 0;
    unsigned long drained = 0;
    unsigned long presented = 0;
    unsigned long before = 0;
    unsigned long after = 0;
    const char *line;
    struct program *p = start_shown();

    if (!p || !wait_for_double(p, "holding after frame", 20) ||
        !post_flood(p, options.floodMessages, &posted) ||
        !wait_for_double(p, "presented", 60 + (int)(posted / 5000)))
        return FALSE;
    if (!double_said(p, "next frame began") ||
        !strstr(double_said(p, "next frame began"), "waiting: no"))
        return fail("expected the first frame after the flood to find the queue empty; the "
                    "replacement d3d9.dll said: next frame began%s",
                    double_said(p, "next frame began") ? double_said(p, "next frame began")
                                                       : " never");
    line = double_said(p, "next frame began ");
    sscanf(line, "%lu", &drained);
    line = double_said(p, "presented ");
    if (line)
        sscanf(line, "%lu us after the flood; working set %lu", &presented, &after);
    line = double_said(p, "holding after frame ");
    if (line && strstr(line, "working set "))
        sscanf(strstr(line, "working set "), "working set %lu", &before);
    pass("drained %lu messages in %.3f s (%.0f per second); next frame presented %.1f ms after "
         "the flood",
         posted, drained / 1e6, drained ? posted / (drained / 1e6) : 0.0, presented / 1e3);
    if (after > before + 4096)
        return fail("expected the working set to grow by under 4 MiB over the flood; it grew from "
                    "%lu KiB to %lu KiB",
                    before, after);
    pass("working set %lu KiB before the flood, %lu KiB after", before, after);
    if (!expect_window(p, 0))
        return FALSE;
    return press_escape(p) && expect_exit(p, 0) && expect_counts(p, &expected);
}

/* The flood where the queue is capped as Windows caps it, by default at
 * Windows' own 10,000 messages: under Wine, which caps nothing, the flood
 * takes the same path as on Windows. */
BOOL case_flood_quota(void)
{
    const unsigned long given = options.queueQuota;
    BOOL ok;
    if (!given)
        options.queueQuota = WINDOWS_QUEUE_QUOTA;
    ok = case_flood();
    options.queueQuota = given;
    return ok;
}

/* Frames drawn for a trace of their calls, which Wine alone can make: the
 * program draws FRAMES_MARK frames on the replacement d3d9.dll, which
 * changes nothing, and ends on Escape. */
BOOL case_frame_calls(void)
{
    struct program *p = start_shown();
    if (!p || !wait_for_double(p, FRAMES_MARK, 60))
        return FALSE;
    return press_escape(p) && expect_exit(p, 0);
}
