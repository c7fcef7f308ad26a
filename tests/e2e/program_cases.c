/* The program's own cases: its window, what it shows, and how it ends,
 * used as a person would use it. */
#include "quenzibar_tests.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* The variables that the options give the program, in this process's
 * environment, which the program inherits. */
static void set_program_env(void)
{
    int i;
    for (i = 0; i < options.programEnvCount; ++i) {
        wchar_t *equals = wcschr(options.programEnv[i], L'=');
        *equals = 0;
        SetEnvironmentVariableW(options.programEnv[i], equals + 1);
        *equals = L'=';
    }
}

struct program *start_with(const wchar_t *exe, const wchar_t *arguments, WORD showWindow)
{
    struct program *p;
    SetEnvironmentVariableW(L"D3D9_DOUBLE", caseDouble);
    set_program_env();
    p = start_exe(exe, arguments, showWindow, CLASS_NAME);
    return p && (!caseDouble || expect_double_in_effect(p, exe)) ? p : NULL;
}

struct program *start_program(const wchar_t *arguments, WORD showWindow)
{
    return start_with(options.program, arguments, showWindow);
}

BOOL expect_program_window(struct program *p)
{
    return wait_for_window(p, CLASS_NAME) &&
           pass("window of class and title Quenzibar, visible and in the foreground");
}

/* The client's pixels on the screen, against teal. */
static BOOL read_client(const struct geometry *g, struct pixels *px)
{
    const RECT client = client_area(g);
    const RECT area = clip_to_screen(&client, g);
    return read_pixels(&area, TEAL, px);
}

/* The window's place and size, and the screen's, for the record. */
static void trace_geometry(const struct geometry *g)
{
    trace("screen %dx%d (dpi %d), frame %ldx%ld at %ld,%ld, client %ldx%ld at %ld,%ld, style "
          "0x%08lx",
          g->screenWidth, g->screenHeight, g->dpi, g->frame.right - g->frame.left,
          g->frame.bottom - g->frame.top, g->frame.left, g->frame.top,
          g->client.right - g->client.left, g->client.bottom - g->client.top, g->origin.x,
          g->origin.y, (unsigned long)g->style);
}

/* Every pixel of the client area that is on the screen is teal, once the
 * first frames are there: after FRAMES_WAIT, or, on the replacement
 * d3d9.dll, as soon as it says that FRAMES_MARK frames are presented and
 * the screen shows a frame. The screen may lag the presents: under Wine 10
 * it has read all black, the window as it is before its first frame, just
 * after the 100th was presented. */
static BOOL expect_teal(struct program *p, const struct geometry *g)
{
    struct pixels px;
    const DWORD start = GetTickCount();
    do {
        const BOOL presented = caseDouble && double_said(p, FRAMES_MARK);
        BOOL unframed;
        if (!read_client(g, &px))
            return FALSE;
        unframed = px.wrong == px.count && px.firstWrong == 0 && px.firstWrongCount == px.count;
        if (!px.count || !px.wrong || (presented && !unframed))
            break;
        Sleep(100);
    } while (time_left(start, FRAMES_WAIT));
    /* No pixel to judge is no proof of teal. */
    if (!px.count)
        return fail_seen("teal",
                         "expected some of the %ldx%ld client on the %dx%d screen, to read its "
                         "pixels; none of it is there (client at %ld,%ld)",
                         g->client.right - g->client.left, g->client.bottom - g->client.top,
                         g->screenWidth, g->screenHeight, g->origin.x, g->origin.y);
    if (px.wrong)
        return fail_seen("teal",
                         "expected all %ld client pixels on the screen (%ldx%ld at %ld,%ld) to be "
                         "(0,120,160) %s; found %ld others, the first (%lu,%lu,%lu), %ld of that",
                         px.count, px.area.right - px.area.left, px.area.bottom - px.area.top,
                         px.area.left, px.area.top, within(FRAMES_WAIT), px.wrong,
                         (px.firstWrong >> 16) & 0xFF, (px.firstWrong >> 8) & 0xFF,
                         px.firstWrong & 0xFF, px.firstWrongCount);
    return pass("all %ld client pixels on the screen are (0,120,160)", px.count);
}

BOOL expect_window(struct program *p, int dpi)
{
    struct geometry g;
    long cw;
    long ch;
    long fw;
    long fh;
    long x;
    long y;
    if (!measure(program_window(p), &g))
        return FALSE;
    cw = g.client.right - g.client.left;
    ch = g.client.bottom - g.client.top;
    fw = g.frame.right - g.frame.left;
    fh = g.frame.bottom - g.frame.top;
    trace_geometry(&g);
    if (dpi && g.dpi != dpi)
        return fail_seen("dpi", "expected the display at %d DPI; found %d", dpi, g.dpi);
    if (dpi)
        pass("display at %d DPI", g.dpi);
    if (cw != CLIENT_WIDTH || ch != CLIENT_HEIGHT)
        return fail_seen("client", "expected a client area of %dx%d; found %ldx%ld", CLIENT_WIDTH,
                         CLIENT_HEIGHT, cw, ch);
    pass("client area %ldx%ld", cw, ch);
    /* C's division truncates toward zero, as the program's must. */
    x = (g.screenWidth - fw) / 2;
    y = (g.screenHeight - fh) / 2;
    if (g.frame.left != x || g.frame.top != y)
        return fail_seen(
            "centred",
            "expected the %ldx%ld frame centred on the %dx%d screen at %ld,%ld; found it "
            "at %ld,%ld",
            fw, fh, g.screenWidth, g.screenHeight, x, y, g.frame.left, g.frame.top);
    pass("frame centred at %ld,%ld", x, y);
    if ((DWORD)g.style != WINDOW_STYLE)
        return fail_seen("style", "expected style 0x%08lx; found 0x%08lx",
                         (unsigned long)WINDOW_STYLE, (unsigned long)g.style);
    pass("style 0x%08lx", (unsigned long)g.style);
    return expect_teal(p, &g);
}

struct program *start_shown(void)
{
    struct program *p = start_program(L"", SW_SHOWDEFAULT);
    return p && expect_program_window(p) && expect_runtime(p) ? p : NULL;
}

struct program *start_and_check(const wchar_t *arguments, WORD showWindow)
{
    struct program *p = start_program(arguments, showWindow);
    return p && expect_program_window(p) && expect_runtime(p) && expect_window(p, 0) ? p : NULL;
}

BOOL case_window(void)
{
    struct program *p = start_and_check(L"", SW_SHOWDEFAULT);
    return p && press_escape(p) && expect_exit(p, 0);
}

BOOL case_close_box(void)
{
    struct program *p = start_and_check(L"", SW_SHOWDEFAULT);
    return p && click_close_box(p) && expect_exit(p, 0);
}

BOOL case_alt_f4(void)
{
    struct program *p = start_and_check(L"", SW_SHOWDEFAULT);
    return p && press_with(p, VK_MENU, VK_F4) && expect_exit(p, 0);
}

BOOL case_other_keys(void)
{
    static const WORD keys[] = {'A', VK_SPACE, VK_RETURN, VK_TAB, VK_BACK};
    struct program *p = start_and_check(L"", SW_SHOWDEFAULT);
    if (!p || !press(p, keys, sizeof keys / sizeof keys[0]))
        return FALSE;
    /* That nothing happens can only be watched for a while. */
    Sleep(wait_time(1000));
    if (time_up())
        return fail("expected to watch the program for 1 s after the keys; the run's time limit "
                    "ran out");
    if (!program_running(p))
        return fail("expected the program to go on after A, Space, Return, Tab and Backspace; "
                    "it ended");
    pass("the program goes on after A, Space, Return, Tab and Backspace");
    return expect_program_window(p) && expect_window(p, 0) && press_escape(p) && expect_exit(p, 0);
}

/* A display at the DPI that the case's name ends with (dpi-144): the
 * program declares itself DPI-aware, so its client is still 800 x 600
 * device pixels, in a frame measured as a DPI-aware process measures it. */
BOOL case_dpi(void)
{
    const char *number = strrchr(context(), '-');
    const int dpi = number ? atoi(number + 1) : 0;
    struct program *p;
    if (dpi <= 0)
        return fail("expected a case named dpi-N, N the display's DPI; it is named %s", context());
    p = start_shown();
    return p && expect_window(p, dpi) && press_escape(p) && expect_exit(p, 0);
}

/* Waits up to FRAMES_WAIT for the client's pixels on the screen to be all
 * teal, measuring the window afresh each time, and leaves the last
 * measurement in G and PX: for a window that is still coming, whose place
 * may change. */
static BOOL wait_for_frames(const struct program *p, struct geometry *g, struct pixels *px)
{
    const DWORD start = GetTickCount();
    do {
        if (!measure(program_window(p), g) || !read_client(g, px))
            return FALSE;
        if (px->count && !px->wrong)
            break;
        Sleep(100);
    } while (time_left(start, FRAMES_WAIT));
    return TRUE;
}

/* The program reads neither its show command nor its command line: a start
 * that asks for a minimised window (STARTUPINFO, as `start /min` or a
 * shortcut set to "Minimised" does), and a long command line of quotes,
 * shell and Windows metacharacters and letters outside ASCII, both give the
 * usual window. The window is visible from its creation, but the program
 * shows it (the step that could take the show command) only once its
 * device exists: the window is looked at once frames are there. */
static BOOL check_odd_start(const wchar_t *arguments, WORD showWindow)
{
    struct geometry g;
    struct pixels px;
    struct program *p = start_program(arguments, showWindow);
    if (!p || !expect_program_window(p) || !wait_for_frames(p, &g, &px))
        return FALSE;
    if (IsIconic(program_window(p)))
        return fail_seen("minimised", "expected the window shown normally; it is minimised");
    return expect_program_window(p) && expect_runtime(p) && expect_window(p, 0) &&
           press_escape(p) && expect_exit(p, 0);
}

BOOL case_start_min(void)
{
    return check_odd_start(L"", SW_SHOWMINNOACTIVE);
}

BOOL case_command_line(void)
{
    static wchar_t arguments[9000];
    wmemset(arguments, L'x', 8000);
    arguments[8000] = 0;
    wcscat(arguments, L" \"say \\\"hi\\\"\" \"half \"C:\\dir\\ \\\"\" \"%PATH% & | < > ^\" "
                      L"\u00e9\u00fc\u00ff \u00fcn\u00efc\u00f8d\u00e9");
    return check_odd_start(arguments, SW_SHOWDEFAULT);
}

/* A screen smaller than the frame: the frame sticks out on both sides, its
 * position truncated toward zero. */
BOOL case_small_screen(void)
{
    struct geometry g;
    struct program *p = start_and_check(L"", SW_SHOWDEFAULT);
    if (!p || !measure(program_window(p), &g))
        return FALSE;
    if (g.frame.left >= 0 || g.frame.top >= 0)
        return fail_seen("frame",
                         "expected the frame to stick out of the %dx%d screen; found it at %ld,%ld",
                         g.screenWidth, g.screenHeight, g.frame.left, g.frame.top);
    pass("the frame sticks out of the screen, at %ld,%ld", g.frame.left, g.frame.top);
    return press_escape(p) && expect_exit(p, 0);
}

/* Start-up fails: the program ends with -1, and leaves no window. */
BOOL case_no_start(void)
{
    struct program *p = start_program(L"", SW_SHOWDEFAULT);
    return p && expect_exit(p, (DWORD)-1);
}

/* The window as it comes, for the record, without judging it (a program
 * without its manifest, say); then Escape ends it. */
BOOL case_record(void)
{
    struct geometry g;
    struct pixels px;
    struct program *p = start_program(L"", SW_SHOWDEFAULT);
    if (!p || !expect_program_window(p) || !wait_for_frames(p, &g, &px))
        return FALSE;
    trace("frame %ldx%ld at %ld,%ld, client %ldx%ld at %ld,%ld; %ld pixels on the screen, %ld of "
          "them not (0,120,160)",
          g.frame.right - g.frame.left, g.frame.bottom - g.frame.top, g.frame.left, g.frame.top,
          g.client.right - g.client.left, g.client.bottom - g.client.top, g.origin.x, g.origin.y,
          px.count, px.wrong);
    return press_escape(p) && expect_exit(p, 0);
}

/* The frame that a window with the program's caption takes around its
 * client area on this system, for a set-up that needs it: "frame W H". */
int print_frame(void)
{
    RECT rc;
    SetRect(&rc, 0, 0, CLIENT_WIDTH, CLIENT_HEIGHT);
    if (!AdjustWindowRect(&rc, WINDOW_STYLE & ~WS_CLIPSIBLINGS, FALSE)) {
        fprintf(stderr, "quenzibar-tests: AdjustWindowRect failed (error %lu)\n", GetLastError());
        return 1;
    }
    printf("frame %ld %ld\n", rc.right - rc.left, rc.bottom - rc.top);
    return 0;
}

/* The program (or the floor, WINDOW_CLASS) shown for SECONDS, as a person
 * starts it and looks at it: its window, titled as its class, measured
 * once it is in the foreground; after SECONDS a picture of its frame where
 * it is on the screen, if asked for (PICTURE), then Escape, and exit code
 * 0. No check of the program's own is made: make run and the benchmark
 * show the program this way. */
int show_program(const wchar_t *windowClass, unsigned long seconds, const wchar_t *picture)
{
    struct geometry g;
    struct program *p;
    BOOL ok;
    push_context("show");
    set_program_env();
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)))
        printf("COM did not start: there will be no picture\n");
    p = start_exe(options.program, L"", SW_SHOWDEFAULT, windowClass);
    ok = p && wait_for_window(p, windowClass) && measure(program_window(p), &g);
    if (ok) {
        trace_geometry(&g);
        if (WaitForSingleObject(program_process(p), wait_time(seconds * 1000)) != WAIT_TIMEOUT)
            ok = fail("expected the program to run for %lu s; it ended", seconds);
    }
    if (ok && picture[0]) {
        const RECT frame = clip_to_screen(&g.frame, &g);
        const char *why = keep_area(&frame, picture);
        ok = why ? fail("expected a picture of the window at %s; %s", utf8(picture), why)
                 : pass("picture of the %ldx%ld window at %ld,%ld: %s", frame.right - frame.left,
                        frame.bottom - frame.top, frame.left, frame.top, utf8(picture));
    }
    ok = ok && press_escape(p) && expect_exit(p, 0);
    if (!ok)
        show_programs_output();
    end_programs();
    pop_context();
    return summary();
}
