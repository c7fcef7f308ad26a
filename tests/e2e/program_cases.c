/* The program's own cases: its window, what it shows, and how it ends,
 * used as a person would use it; and the runtime in its process. */
#include "quenzibar_tests.h"

#include <d3d9.h>
#include <psapi.h>
#include <stdio.h>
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

/* Starts EXE, as the program is started in every case: with the
 * replacement's mode and the options' variables in its environment, and,
 * in the replacement's cases, on the replacement. */
BOOL start_with(const wchar_t *exe, const wchar_t *arguments, WORD showWindow)
{
    SetEnvironmentVariableW(L"D3D9_DOUBLE", caseDouble);
    set_program_env();
    return start_exe(exe, arguments, showWindow, CLASS_NAME) &&
           (!caseDouble || expect_double_in_effect(exe));
}

BOOL start_program(const wchar_t *arguments, WORD showWindow)
{
    return start_with(options.program, arguments, showWindow);
}

/* The program's window, titled as its class, visible and in the
 * foreground. */
BOOL expect_program_window(void)
{
    return wait_for_window(CLASS_NAME) &&
           pass("window of class and title Quenzibar, visible and in the foreground");
}

/* Where a module's file lies: beside the program, in the system folder
 * (for a 32-bit program on 64-bit Windows, SysWOW64), or elsewhere. */
enum place { ELSEWHERE, BESIDE, SYSTEM };

static enum place place_of(const wchar_t *path)
{
    wchar_t folder[MAX_PATH];
    wchar_t mine[MAX_PATH];
    wchar_t system[MAX_PATH] = L"";
    wchar_t wow64[MAX_PATH] = L"";
    wchar_t *slash;
    wcscpy(folder, path);
    slash = wcsrchr(folder, L'\\');
    if (slash)
        *slash = 0;
    wcscpy(mine, options.program);
    slash = wcsrchr(mine, L'\\');
    if (slash)
        *slash = 0;
    GetSystemDirectoryW(system, MAX_PATH);
    GetSystemWow64DirectoryW(wow64, MAX_PATH);
    if (_wcsicmp(folder, mine) == 0)
        return BESIDE;
    if (_wcsicmp(folder, system) == 0 || (wow64[0] && _wcsicmp(folder, wow64) == 0))
        return SYSTEM;
    return ELSEWHERE;
}

/* Whether the program's runtime is a d3d9.dll beside it (DXVK) rather than
 * the system's: as asked, or else as Windows finds it, for a d3d9.dll in a
 * program's folder comes before the system's. The replacement's cases put
 * their own beside the program, and it loads the system's, or the runtime
 * the case names (caseRuntime). */
BOOL runtime_beside(void)
{
    wchar_t path[MAX_PATH];
    if (options.d3d9 != D3D9_FOUND || caseDouble)
        return options.d3d9 == D3D9_BESIDE || caseRuntime;
    beside_file(options.program, L"d3d9.dll", path);
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* The runtime in the program's process: which d3d9.dll, from where, and
 * the DLLs that must and must not be there. The program's d3d9.dll comes
 * from the system folder, or from beside it (DXVK); the replacement's
 * stands beside it and loads the system's. The window shows before the
 * device is created, so the runtime's parts may take a moment to come. */
BOOL expect_runtime(void)
{
    const wchar_t *paths[1024];
    wchar_t d3d9s[4 * MAX_PATH];
    const wchar_t *missing;
    int i;
    int j;
    const DWORD start = GetTickCount();
    const BOOL runtimeBeside = runtime_beside();
    const BOOL wantBeside = runtimeBeside || caseDouble;
    const BOOL wantSystem = !runtimeBeside;
    BOOL beside;
    BOOL system;
    BOOL found[MAX_DLLS];

    for (;;) {
        const int count = loaded_modules(paths);
        d3d9s[0] = 0;
        missing = NULL;
        beside = system = FALSE;
        memset(found, 0, sizeof found);
        for (i = 0; i < count; ++i) {
            const wchar_t *name = file_name(paths[i]);
            if (_wcsicmp(name, L"d3d9.dll") == 0) {
                const enum place place = place_of(paths[i]);
                beside |= place == BESIDE;
                system |= place == SYSTEM;
                if (wcslen(d3d9s) + wcslen(paths[i]) + 3 < sizeof d3d9s / sizeof d3d9s[0]) {
                    if (d3d9s[0])
                        wcscat(d3d9s, L", ");
                    wcscat(d3d9s, paths[i]);
                }
            }
            for (j = 0; j < options.loadedCount; ++j)
                found[j] |= _wcsicmp(name, options.loaded[j]) == 0;
            for (j = 0; j < options.notLoadedCount; ++j)
                if (_wcsicmp(name, options.notLoaded[j]) == 0)
                    return fail("expected no %s in the program's process; found %s",
                                utf8(options.notLoaded[j]), utf8(paths[i]));
        }
        for (j = 0; j < options.loadedCount; ++j)
            if (!found[j])
                missing = options.loaded[j];
        if (((beside || !wantBeside) && (system || !wantSystem) && !missing) ||
            !time_left(start, RUNTIME_WAIT) || !program_running())
            break;
        Sleep(100);
    }
    if (wantBeside && !beside)
        return fail("expected a d3d9.dll from the program's folder %s; found %s",
                    within(RUNTIME_WAIT), d3d9s[0] ? utf8(d3d9s) : "none");
    if (wantSystem && !system)
        return fail("expected the system's d3d9.dll %s; found %s", within(RUNTIME_WAIT),
                    d3d9s[0] ? utf8(d3d9s) : "none");
    if (missing)
        return fail("expected %s in the program's process beside %s %s; found none", utf8(missing),
                    utf8(d3d9s), within(RUNTIME_WAIT));
    return pass("runtime: %s%s", utf8(d3d9s),
                options.loadedCount ? ", with the runtime's DLLs" : "");
}

/* The client's pixels on the screen, against teal. */
static BOOL read_client(const struct geometry *g, struct pixels *p)
{
    const RECT area = client_on_screen(g);
    return read_pixels(&area, TEAL, p);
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
static BOOL expect_teal(const struct geometry *g)
{
    struct pixels p;
    const DWORD start = GetTickCount();
    do {
        const BOOL presented = caseDouble && double_said(FRAMES_MARK);
        BOOL unframed;
        if (!read_client(g, &p))
            return FALSE;
        unframed = p.wrong == p.count && p.firstWrong == 0 && p.firstWrongCount == p.count;
        if (!p.count || !p.wrong || (presented && !unframed))
            break;
        Sleep(100);
    } while (time_left(start, FRAMES_WAIT));
    /* No pixel to judge is no proof of teal. */
    if (!p.count)
        return fail_seen("teal",
                         "expected some of the %ldx%ld client on the %dx%d screen, to read its "
                         "pixels; none of it is there (client at %ld,%ld)",
                         g->client.right - g->client.left, g->client.bottom - g->client.top,
                         g->screenWidth, g->screenHeight, g->origin.x, g->origin.y);
    if (p.wrong)
        return fail_seen("teal",
                         "expected all %ld client pixels on the screen (%ldx%ld at %ld,%ld) to be "
                         "(0,120,160) %s; found %ld others, the first (%lu,%lu,%lu), %ld of that",
                         p.count, p.area.right - p.area.left, p.area.bottom - p.area.top,
                         p.area.left, p.area.top, within(FRAMES_WAIT), p.wrong,
                         (p.firstWrong >> 16) & 0xFF, (p.firstWrong >> 8) & 0xFF,
                         p.firstWrong & 0xFF, p.firstWrongCount);
    return pass("all %ld client pixels on the screen are (0,120,160)", p.count);
}

/* An exact 800 x 600 client in a frame centred on the primary screen, with
 * the program's style, all teal where it is on the screen. */
BOOL expect_window(void)
{
    struct geometry g;
    long cw;
    long ch;
    long fw;
    long fh;
    long x;
    long y;
    if (!measure(run.hwnd, &g))
        return FALSE;
    cw = g.client.right - g.client.left;
    ch = g.client.bottom - g.client.top;
    fw = g.frame.right - g.frame.left;
    fh = g.frame.bottom - g.frame.top;
    trace_geometry(&g);
    if (options.dpi && g.dpi != options.dpi)
        return fail_seen("dpi", "expected the display at %d DPI; found %d", options.dpi, g.dpi);
    if (options.dpi)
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
    return expect_teal(&g);
}

/* Starts the program and checks its window and runtime. */
BOOL start_and_check(const wchar_t *arguments, WORD showWindow)
{
    return start_program(arguments, showWindow) && expect_program_window() && expect_runtime() &&
           expect_window();
}

BOOL case_window(void)
{
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    return press_escape() && expect_exit(0);
}

BOOL case_close_box(void)
{
    return start_and_check(L"", SW_SHOWDEFAULT) && click_close_box() && expect_exit(0);
}

BOOL case_alt_f4(void)
{
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    return press_with(VK_MENU, VK_F4) && expect_exit(0);
}

BOOL case_other_keys(void)
{
    static const WORD keys[] = {'A', VK_SPACE, VK_RETURN, VK_TAB, VK_BACK};
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    if (!press(keys, sizeof keys / sizeof keys[0]))
        return FALSE;
    /* That nothing happens can only be watched for a while. */
    Sleep(wait_time(1000));
    if (time_up())
        return fail("expected to watch the program for 1 s after the keys; the run's time limit "
                    "ran out");
    if (!program_running())
        return fail("expected the program to go on after A, Space, Return, Tab and Backspace; "
                    "it ended");
    pass("the program goes on after A, Space, Return, Tab and Backspace");
    if (!expect_program_window() || !expect_window())
        return FALSE;
    return press_escape() && expect_exit(0);
}

/* Waits up to FRAMES_WAIT for the client's pixels on the screen to be all
 * teal, measuring the window afresh each time, and leaves the last
 * measurement in G and P: for a window that is still coming, whose place
 * may change. */
static BOOL wait_for_frames(struct geometry *g, struct pixels *p)
{
    const DWORD start = GetTickCount();
    do {
        if (!measure(run.hwnd, g) || !read_client(g, p))
            return FALSE;
        if (p->count && !p->wrong)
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
    struct pixels p;
    if (!start_program(arguments, showWindow) || !expect_program_window() ||
        !wait_for_frames(&g, &p))
        return FALSE;
    if (IsIconic(run.hwnd))
        return fail_seen("minimised", "expected the window shown normally; it is minimised");
    if (!expect_program_window() || !expect_runtime() || !expect_window())
        return FALSE;
    return press_escape() && expect_exit(0);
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
    if (!start_and_check(L"", SW_SHOWDEFAULT) || !measure(run.hwnd, &g))
        return FALSE;
    if (g.frame.left >= 0 || g.frame.top >= 0)
        return fail_seen("frame",
                         "expected the frame to stick out of the %dx%d screen; found it at %ld,%ld",
                         g.screenWidth, g.screenHeight, g.frame.left, g.frame.top);
    pass("the frame sticks out of the screen, at %ld,%ld", g.frame.left, g.frame.top);
    return press_escape() && expect_exit(0);
}

/* Start-up fails: the program ends with -1, and leaves no window. */
BOOL case_no_start(void)
{
    return start_program(L"", SW_SHOWDEFAULT) && expect_exit((DWORD)-1);
}

/* The window as it comes, for the record, without judging it (a program
 * without its manifest, say); then Escape ends it. */
BOOL case_record(void)
{
    struct geometry g;
    struct pixels p;
    if (!start_program(L"", SW_SHOWDEFAULT) || !expect_program_window() || !wait_for_frames(&g, &p))
        return FALSE;
    trace("frame %ldx%ld at %ld,%ld, client %ldx%ld at %ld,%ld; %ld pixels on the screen, %ld of "
          "them not (0,120,160)",
          g.frame.right - g.frame.left, g.frame.bottom - g.frame.top, g.frame.left, g.frame.top,
          g.client.right - g.client.left, g.client.bottom - g.client.top, g.origin.x, g.origin.y,
          p.count, p.wrong);
    return press_escape() && expect_exit(0);
}

/* The Direct3D 9 runtime that the program would load, from where it would
 * load it, and the adapter it reports. */
void print_runtime(void)
{
    typedef IDirect3D9 *(WINAPI * CreateFn)(UINT);
    wchar_t path[MAX_PATH];
    wchar_t loaded[MAX_PATH];
    D3DADAPTER_IDENTIFIER9 id;
    IDirect3D9 *d3d = NULL;
    CreateFn create;
    HMODULE dll;

    if (runtime_beside()) {
        beside_file(options.program, L"d3d9.dll", path);
    } else {
        GetSystemDirectoryW(path, MAX_PATH);
        wcscat(path, L"\\d3d9.dll");
    }
    dll = LoadLibraryW(path);
    if (!dll) {
        printf("d3d9.dll: %s does not load (error %lu)\n", utf8(path), GetLastError());
        return;
    }
    if (!GetModuleFileNameW(dll, loaded, MAX_PATH))
        wcscpy(loaded, path);
    printf("d3d9.dll: %s, version %s\n", utf8(loaded), file_version(loaded));
    fflush(stdout);
    create = (CreateFn)(void (*)(void))GetProcAddress(dll, "Direct3DCreate9");
    d3d = create && !options.noAdapter ? create(D3D_SDK_VERSION) : NULL;
    if (options.noAdapter) {
        printf("adapter: not asked for (--no-adapter)\n");
    } else if (!d3d) {
        printf("adapter: none (Direct3DCreate9 gave no object)\n");
    } else {
        memset(&id, 0, sizeof id);
        if (SUCCEEDED(IDirect3D9_GetAdapterIdentifier(d3d, D3DADAPTER_DEFAULT, 0, &id)))
            printf("adapter: %s, vendor 0x%04lx, device 0x%04lx; driver %s, version %u.%u.%u.%u\n",
                   id.Description, (unsigned long)id.VendorId, (unsigned long)id.DeviceId,
                   id.Driver, HIWORD(id.DriverVersion.HighPart), LOWORD(id.DriverVersion.HighPart),
                   HIWORD(id.DriverVersion.LowPart), LOWORD(id.DriverVersion.LowPart));
        else
            printf("adapter: GetAdapterIdentifier failed\n");
        IDirect3D9_Release(d3d);
    }
    FreeLibrary(dll);
    fflush(stdout);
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
    BOOL ok;
    push_context("show");
    set_program_env();
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)))
        printf("COM did not start: there will be no picture\n");
    ok = start_exe(options.program, L"", SW_SHOWDEFAULT, windowClass) &&
         wait_for_window(windowClass) && measure(run.hwnd, &g);
    if (ok) {
        trace_geometry(&g);
        if (WaitForSingleObject(run.process.hProcess, wait_time(seconds * 1000)) != WAIT_TIMEOUT)
            ok = fail("expected the program to run for %lu s; it ended", seconds);
    }
    if (ok && picture[0]) {
        RECT frame = g.frame;
        const char *why;
        frame.left = max(frame.left, 0);
        frame.top = max(frame.top, 0);
        frame.right = min(frame.right, (long)g.screenWidth);
        frame.bottom = min(frame.bottom, (long)g.screenHeight);
        why = keep_area(&frame, picture);
        ok = why ? fail("expected a picture of the window at %s; %s", utf8(picture), why)
                 : pass("picture of the %ldx%ld window at %ld,%ld: %s", frame.right - frame.left,
                        frame.bottom - frame.top, frame.left, frame.top, utf8(picture));
    }
    ok = ok && press_escape() && expect_exit(0);
    if (!ok)
        show_program_output();
    end_program();
    pop_context();
    return summary();
}
