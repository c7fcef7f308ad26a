/* quenzibar-tests: end-to-end cases of quenzibar.exe, judged from inside
 * Windows with Win32 alone, so that the same cases run on Windows itself and
 * under Wine. It starts the program, finds its window, measures it, reads
 * its pixels from the screen, uses it through SendInput as a person would,
 * and reads its exit code from the process handle. Its long run drives the
 * program through hundreds of thousands of frames that cost the runtime
 * nothing, and samples from outside it the handles, GDI and USER objects
 * and memory that it holds; its soak, named only, leaves the program
 * running on the real runtime beside the floor program and samples both.
 *
 *   quenzibar-tests [OPTIONS] [CASE...]
 *
 *   --program PATH     the program to test (default: quenzibar.exe beside
 *                      this one)
 *   --d3d9 system|beside
 *                      where the program's d3d9.dll must come from: the
 *                      system folder, or the program's own folder (DXVK, or
 *                      a replacement); by default, beside the program if a
 *                      d3d9.dll stands there, as Windows looks there first
 *   --double DLL       the replacement d3d9.dll that fails on request: its
 *                      cases then test a copy of the program beside it, in
 *                      a temporary folder (default: test-d3d9\d3d9.dll
 *                      beside this program, if it is there); without it,
 *                      they test the program where it stands, beside one
 *   --loaded DLL       a DLL that must be in the program's process once its
 *                      window shows (the runtime's parts); may repeat
 *   --not-loaded DLL   a DLL that must not be; may repeat
 *   --flood N          how many messages the flood case posts (default
 *                      100000), or as many as the queue takes
 *   --queue-quota N    the flood posts no more than N messages at once, as
 *                      if the system capped a queue at N, as Windows does
 *                      (flood-quota: 10000 by default); for a system that
 *                      caps nothing, as Wine does
 *   --program-env NAME=VALUE
 *                      a variable for the program's environment; may repeat
 *   --floor PATH       the floor program that the soak measures the
 *                      program against: the least code that makes the same
 *                      calls (default: test-d3d9\floor.exe beside this
 *                      program)
 *   --soak SECONDS     how long the soak samples, after its warm-up
 *                      (default 30)
 *   --sample-every SECONDS
 *                      how often the soak samples (default 2)
 *   --report DIR       where a failed check that looks at the screen leaves
 *                      its picture, CASE-CHECK.png (default:
 *                      quenzibar-tests-report in the current folder)
 *   --busy HELPER      the busy-desktop case's helper of another process
 *                      (desktop-helper.exe), which takes the foreground
 *                      each time a Quenzibar window shows, as a busy
 *                      desktop does
 *   --time-limit SECONDS
 *                      the whole run ends within SECONDS: every wait is cut
 *                      short there, and its check fails saying what it
 *                      waited for; the cases not yet run are named as not
 *                      run (given by a harness that stops this program
 *                      from outside a little later)
 *   --no-adapter       leaves the adapter out of the system it prints:
 *                      asking Direct3D for it starts the runtime, about
 *                      half a second under Wine, in each run of a harness
 *                      that runs this program once a case on one system
 *
 *   quenzibar-tests --list
 *                      prints the cases, one a line: its name; the
 *                      runtimes it runs on (gl: Wine's own Direct3D on
 *                      OpenGL, or on Windows the system's; vulkan: Wine's
 *                      own on Vulkan; dxvk: DXVK beside the program); "yes"
 *                      where a run that names no case runs it; the
 *                      replacement d3d9.dll's mode it needs; its set-up
 *                      ("wine": one that only Wine can make, or a check of
 *                      this program itself, by tests/e2e/e2e.sh; "release":
 *                      the release zips); its time limit under Wine, in
 *                      seconds; and what it checks. CTest makes its
 *                      end-to-end tests from this list
 *   quenzibar-tests --frame
 *                      prints "frame W H": the frame that a window with the
 *                      program's caption takes around an 800 x 600 client
 *                      on this system, for a set-up that needs it
 *   quenzibar-tests [--program PATH] [--program-env NAME=VALUE]...
 *                   --show CLASS SECONDS [PICTURE]
 *                      shows the program (or the floor, of class Floor) as
 *                      a person starts it: waits for its window of class
 *                      and title CLASS, prints where it stands, keeps it
 *                      SECONDS, saves a PNG of its frame to PICTURE, then
 *                      presses Escape and checks exit code 0; for make run
 *                      and the benchmark, which judge nothing else
 *
 * It first prints the system it runs on: Windows' version, Wine's if it is
 * Wine, the screen, and the Direct3D 9 runtime and adapter that the program
 * would find; then whether the program carries a signature, by Windows' own
 * check: valid (with its signer), none (a build made without a key), or
 * invalid, which fails the run. Without a CASE it runs every case that
 * needs no set-up of its own, the replacement's among them when it has
 * one. Each check prints one line, "ok", or "FAIL" with its source line and
 * what was expected and what was found, or "skip" with why it cannot be
 * judged here; a case stops at its first failure and then shows the last
 * lines of the program's own output (its stderr, captured here). A failed
 * check that looks at the screen leaves a picture of it (--report).
 * Keys and clicks go only to the program's window in the foreground: when
 * another window holds it, a click on the program's caption takes it back,
 * as a person would.
 * The last line is "N passed, M failed, K skipped"; the exit status is 0
 * when every check passed (and at least one was made), 1 otherwise, 2 for a
 * usage error, and NO_DESKTOP (77) when
 * there is no desktop to judge on (a service, a locked workstation, a
 * disconnected session): then it runs nothing and says so in one line.
 *
 * This file holds the options, the case table, which is the one list of
 * the cases, and main. The cases are in program_cases.c, double_cases.c
 * and long_run_cases.c, the runtime's checks in runtime_checks.c, and the
 * means of judging any Windows program in the kit, wintest/. */
#define _WIN32_WINNT 0x0600 /* SetProcessDPIAware */
#include "quenzibar_tests.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

struct options options = {
    .d3d9 = D3D9_FOUND, .floodMessages = 100000, .soakSeconds = 30, .sampleSeconds = 2};
const wchar_t *caseDouble;
const wchar_t *caseRuntime;
struct program_copy copy;
/* The cases left out once the replacement d3d9.dll did not serve the
 * program, and those left out once the run's time was up. */
static char notRun[1024];
static char late[1024];

/* Where a case runs: on Wine's own Direct3D on OpenGL (on a Windows host,
 * the system's Direct3D), on Wine's own on Vulkan, on DXVK beside the
 * program. */
#define ON_GL 1u
#define ON_VULKAN 2u
#define ON_DXVK 4u
#define ON_ALL (ON_GL | ON_VULKAN | ON_DXVK)

/* What a case needs besides the program, and the replacement d3d9.dll for
 * its mode: nothing, so that it runs wherever this program runs, Windows
 * itself among them; a set-up that only Wine can make, or a check of this
 * program itself, which tests/e2e/e2e.sh makes; or the release zips, in
 * the builds that ship them. */
enum setup { NO_SETUP, WINE_SETUP, RELEASE_SETUP };
static const char *const setupNames[] = {"-", "wine", "release"};

/* The cases: the one list of them, from which CTest makes its tests
 * (--list), for each runtime a case names and on Windows for each that
 * needs no set-up. A run that names no case runs those BY_DEFAULT (the test
 * zip's run), the replacement's among them only where there is a
 * replacement. A case without a function is one that e2e.sh runs this
 * program for, as its set-up needs; no-desktop, planted-colour and
 * signature run the window or start-min case where e2e.sh sets them up.
 * SECONDS is its time limit under Wine where it is longer than 60 s (the
 * flood's, without the flood itself, which e2e.sh adds). The busy
 * desktop's cases are those marked BUSY. */
#define BY_DEFAULT TRUE
#define NAMED FALSE
#define BUSY TRUE
static const struct case_row
{
    const char *name;
    BOOL (*run)(void);
    unsigned runtimes;
    BOOL byDefault;
    /* The replacement d3d9.dll's mode, where the case needs it. */
    const wchar_t *doubleMode;
    enum setup setup;
    unsigned seconds;
    BOOL busy;
    const char *what;
} cases[] = {
    /* clang-format off */
    {"window", case_window, ON_ALL, BY_DEFAULT, NULL, NO_SETUP, 0, BUSY,
     "its window: class and title, an 800 x 600 client in a centred frame, its style, all teal; "
     "Escape ends it with 0"},
    {"close-box", case_close_box, ON_ALL, BY_DEFAULT, NULL, NO_SETUP, 0, BUSY,
     "a click on the close box ends it with 0"},
    {"alt-f4", case_alt_f4, ON_ALL, BY_DEFAULT, NULL, NO_SETUP, 0, BUSY,
     "Alt+F4 ends it with 0"},
    {"other-keys", case_other_keys, ON_ALL, BY_DEFAULT, NULL, NO_SETUP, 0, BUSY,
     "it goes on after A, Space, Return, Tab and Backspace, its window as before"},
    {"start-min", case_start_min, ON_ALL, BY_DEFAULT, NULL, NO_SETUP, 0, FALSE,
     "a start that asks for a minimised window gives the usual window"},
    {"command-line", case_command_line, ON_GL, BY_DEFAULT, NULL, NO_SETUP, 0, FALSE,
     "8,000 characters of command line, quotes, metacharacters and letters outside ASCII change "
     "nothing"},
    {"no-runtime", case_no_start, ON_GL, BY_DEFAULT, L"null", NO_SETUP, 0, FALSE,
     "no Direct3D object: start-up fails with -1, and no window is left"},
    {"no-device", case_no_device, ON_GL, BY_DEFAULT, L"fail-create", NO_SETUP, 0, FALSE,
     "no device: both tries, mixed vertex processing then software, and -1"},
    {"software-fallback", case_software_fallback, ON_GL, BY_DEFAULT, L"fail-mixed", NO_SETUP, 0,
     FALSE, "no device with mixed vertex processing: it draws with software vertex processing"},
    {"present-lost", case_present_lost, ON_GL, BY_DEFAULT, L"present-lost", NO_SETUP, 0, FALSE,
     "200 frames fail to present: it goes on, never resets, and draws again"},
    {"begin-fail", case_begin_fail, ON_GL, BY_DEFAULT, L"begin-fail", NO_SETUP, 0, FALSE,
     "200 scenes fail to begin: neither EndScene nor Present for them, and it goes on"},
    {"clear-fail", case_clear_fail, ON_GL, BY_DEFAULT, L"clear-fail", NO_SETUP, 0, FALSE,
     "every Clear fails: each frame is still begun, ended and presented"},
    {"flood", case_flood, ON_GL, BY_DEFAULT, L"flood", NO_SETUP, 120, FALSE,
     "--flood messages (100,000), or as many as the queue takes, posted while it is held: all "
     "handled before its next frame"},
    {"long-run", case_long_run, ON_GL, BY_DEFAULT, L"instant", NO_SETUP, 120, FALSE,
     "100,000 frames that cost the runtime nothing: no handle, GDI or USER object rises, private "
     "bytes by 64 KiB at most"},
    {"flood-quota", case_flood_quota, ON_GL, NAMED, L"flood", WINE_SETUP, 120, FALSE,
     "the flood with the queue capped at 10,000 messages, as Windows caps it, for a system that "
     "caps nothing (--queue-quota)"},
    {"small-screen", case_small_screen, ON_GL, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "a screen smaller than the frame: the frame sticks out, its place truncated toward zero"},
    {"no-gl", case_no_start, ON_GL, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "a display without OpenGL: start-up fails with -1"},
    {"dpi-144", case_dpi, ON_GL, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "the display at 144 DPI: still an 800 x 600 client in device pixels"},
    {"dpi-192", case_dpi, ON_GL, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "the display at 192 DPI: still an 800 x 600 client in device pixels"},
    {"frame-calls", case_frame_calls, ON_GL | ON_VULKAN, NAMED, L"count", WINE_SETUP, 0, FALSE,
     "frames for a trace of every call: each pass of the loop a PeekMessageA and the four frame "
     "calls, or one message"},
    {"busy-desktop", case_busy_desktop, ON_GL | ON_DXVK, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "the busy desktop's cases while another window takes the foreground each time the window "
     "shows (--busy)"},
    {"planted-colour", case_window, ON_GL, NAMED, L"off-colour", WINE_SETUP, 0, FALSE,
     "this program itself, on a clear one step off teal: the teal check must fail, its picture "
     "showing the colour"},
    {"no-desktop", case_window, ON_GL, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "this program itself, without a desktop to judge on: one line, no case run, and 77"},
    {"double-idle", NULL, ON_GL, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "this program itself, with a replacement that does not serve: one FAIL line, its cases not "
     "run"},
    {"signature", case_start_min, ON_GL, NAMED, NULL, RELEASE_SETUP, 0, FALSE,
     "the program signed, not signed, and changed after signing, by Windows' own check, each "
     "then started"},
    {"package", NULL, ON_GL | ON_DXVK, NAMED, NULL, RELEASE_SETUP, 240, FALSE,
     "the release zip and its test zip unpacked as a user does, and this program run there"},
    {"record", case_record, 0, NAMED, NULL, WINE_SETUP, 0, FALSE,
     "the window as it comes, traced, not judged (a copy without its manifest, at a high DPI)"},
    {"soak", case_soak, 0, NAMED, L"count", NO_SETUP, 0, FALSE,
     "the program beside the floor on the real runtime for --soak seconds: nothing grows "
     "beyond the floor's (make soak)"},
    /* clang-format on */
};
#define CASE_COUNT (int)(sizeof cases / sizeof cases[0])

/* --list: the cases, as CTest and a reader take them. */
static int list_cases(void)
{
    int c;
    printf("# case, runtimes, in a run that names no case, the replacement's mode, set-up, "
           "seconds, what it checks\n");
    for (c = 0; c < CASE_COUNT; ++c) {
        const struct case_row *row = &cases[c];
        char runtimes[32] = "";
        if (row->runtimes & ON_GL)
            strcat(runtimes, ",gl");
        if (row->runtimes & ON_VULKAN)
            strcat(runtimes, ",vulkan");
        if (row->runtimes & ON_DXVK)
            strcat(runtimes, ",dxvk");
        printf("%-18s %-15s %-3s %-13s %-7s %3u  %s\n", row->name, runtimes[0] ? runtimes + 1 : "-",
               row->byDefault ? "yes" : "no", row->doubleMode ? utf8(row->doubleMode) : "-",
               setupNames[row->setup], row->seconds ? row->seconds : 60, row->what);
    }
    return 0;
}

static int usage(void)
{
    int i;
    fprintf(stderr,
            "usage: quenzibar-tests [--program PATH] [--d3d9 system|beside] [--double DLL] "
            "[--loaded DLL]... [--not-loaded DLL]... [--flood N] [--queue-quota N] "
            "[--program-env NAME=VALUE]... [--floor PATH] [--soak SECONDS] "
            "[--sample-every SECONDS] [--report DIR] [--busy HELPER] [--time-limit SECONDS] "
            "[--no-adapter] [CASE...] | "
            "[--program PATH] [--program-env NAME=VALUE]... --show CLASS SECONDS [PICTURE] | "
            "--list | --frame\ncases:");
    for (i = 0; i < CASE_COUNT; ++i)
        fprintf(stderr, " %s", cases[i].name);
    fputc('\n', stderr);
    return 2;
}

/* The defaults, from where this program stands: quenzibar.exe beside it,
 * and the replacement d3d9.dll in test-d3d9, where the test zip puts it;
 * pictures in quenzibar-tests-report in the current folder. */
static void defaults_beside_me(void)
{
    wchar_t me[MAX_PATH] = L"";
    GetModuleFileNameW(NULL, me, MAX_PATH);
    beside_file(me, L"quenzibar.exe", options.program);
    beside_file(me, L"test-d3d9\\d3d9.dll", options.doubleDll);
    beside_file(me, L"test-d3d9\\floor.exe", options.floor);
    wcscpy(pictureFolder, L"quenzibar-tests-report");
    if (GetFileAttributesW(options.doubleDll) == INVALID_FILE_ATTRIBUTES)
        options.doubleDll[0] = 0;
}

static void remove_copy(void)
{
    if (!copy.folder[0])
        return;
    DeleteFileW(options.program);
    DeleteFileW(copy.dll);
    DeleteFileW(copy.floor);
    RemoveDirectoryW(copy.folder);
    wcscpy(options.program, copy.given);
    memset(&copy, 0, sizeof copy);
}

static BOOL copy_beside_double(void)
{
    wchar_t temp[MAX_PATH];
    const wchar_t *name;
    if (!GetTempPathW(MAX_PATH, temp))
        return fail("expected a temporary folder (error %lu)", GetLastError());
    _snwprintf(copy.folder, MAX_PATH - 1, L"%lsquenzibar-tests-%lu", temp, GetCurrentProcessId());
    if (!CreateDirectoryW(copy.folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        fail("expected to make the folder %s (error %lu)", utf8(copy.folder), error);
        copy.folder[0] = 0;
        return FALSE;
    }
    /* The program's path is always a full one, so it has a
     * backslash before its name. */
    wcscpy(copy.given, options.program);
    name = wcsrchr(copy.given, L'\\');
    _snwprintf(copy.dll, MAX_PATH - 1, L"%ls\\d3d9.dll", copy.folder);
    _snwprintf(copy.floor, MAX_PATH - 1, L"%ls\\floor.exe", copy.folder);
    _snwprintf(options.program, MAX_PATH - 1, L"%ls%ls", copy.folder, name);
    if (!CopyFileW(options.doubleDll, copy.dll, FALSE) ||
        !CopyFileW(copy.given, options.program, FALSE))
        return fail("expected to copy %s and %s into %s (error %lu)", utf8(copy.given),
                    utf8(options.doubleDll), utf8(copy.folder), GetLastError());
    trace("a copy of the program beside %s, in %s", utf8(options.doubleDll), utf8(copy.folder));
    return TRUE;
}

/* Runs case C, in its own context and on a copy of the program beside the
 * replacement if it has a mode and there is one; every program it started
 * ends with it. */
static BOOL run_case(int c)
{
    BOOL ok = FALSE;
    caseDouble = cases[c].doubleMode;
    push_context(cases[c].name);
    if (!caseDouble || !options.doubleDll[0] || copy_beside_double()) {
        ok = cases[c].run();
        if (!ok)
            show_programs_output();
        end_programs();
    }
    remove_copy();
    pop_context();
    return ok;
}

/* The busy desktop: a helper of another process (--busy) takes the
 * foreground each time a Quenzibar window shows, as a busy desktop does,
 * and the busy desktop's cases must pass all the same, each window brought
 * forward with a click on its caption. */
BOOL case_busy_desktop(void)
{
    HWND hwnd;
    BOOL ok = TRUE;
    int c;
    if (!options.busy[0])
        return fail("expected the busy desktop's helper (--busy HELPER); none was given");
    hwnd = start_helper(options.busy, L"busy", L"QuenzibarBusy");
    if (!hwnd) {
        stop_helper();
        return FALSE;
    }
    trace("%s takes the foreground each time a Quenzibar window shows", describe_window(hwnd));
    for (c = 0; c < CASE_COUNT; ++c)
        if (cases[c].busy)
            ok &= run_case(c);
    stop_helper();
    return ok;
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int i;
    int c;
    int first = argc;
    unsigned long timeLimit = 0;
    char name[64];
    char why[512];

    /* Measure in device pixels, as the DPI-aware program sees itself. */
    SetProcessDPIAware();
    if (!argv)
        return usage();
    defaults_beside_me();
    for (i = 1; i < argc; ++i) {
        const BOOL hasValue = i + 1 < argc;
        if (wcscmp(argv[i], L"--program") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.program, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--d3d9") == 0 && hasValue) {
            ++i;
            if (wcscmp(argv[i], L"beside") != 0 && wcscmp(argv[i], L"system") != 0)
                return usage();
            options.d3d9 = wcscmp(argv[i], L"beside") == 0 ? D3D9_BESIDE : D3D9_SYSTEM;
        } else if (wcscmp(argv[i], L"--double") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.doubleDll, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--loaded") == 0 && hasValue &&
                   options.loadedCount < MAX_DLLS) {
            options.loaded[options.loadedCount++] = argv[++i];
        } else if (wcscmp(argv[i], L"--not-loaded") == 0 && hasValue &&
                   options.notLoadedCount < MAX_DLLS) {
            options.notLoaded[options.notLoadedCount++] = argv[++i];
        } else if (wcscmp(argv[i], L"--program-env") == 0 && hasValue &&
                   wcschr(argv[i + 1], L'=') && options.programEnvCount < MAX_DLLS) {
            options.programEnv[options.programEnvCount++] = argv[++i];
        } else if (wcscmp(argv[i], L"--frame") == 0 && argc == 2) {
            return print_frame();
        } else if (wcscmp(argv[i], L"--list") == 0 && argc == 2) {
            return list_cases();
        } else if (wcscmp(argv[i], L"--show") == 0 && (argc == i + 3 || argc == i + 4)) {
            wchar_t picture[MAX_PATH] = L"";
            if (argc == i + 4 && !GetFullPathNameW(argv[i + 3], MAX_PATH, picture, NULL))
                return usage();
            return show_program(argv[i + 1], wcstoul(argv[i + 2], NULL, 10), picture);
        } else if (wcscmp(argv[i], L"--flood") == 0 && hasValue) {
            options.floodMessages = wcstoul(argv[++i], NULL, 10);
            if (!options.floodMessages)
                return usage();
        } else if (wcscmp(argv[i], L"--queue-quota") == 0 && hasValue) {
            options.queueQuota = wcstoul(argv[++i], NULL, 10);
            if (!options.queueQuota)
                return usage();
        } else if (wcscmp(argv[i], L"--time-limit") == 0 && hasValue) {
            timeLimit = wcstoul(argv[++i], NULL, 10);
            if (!timeLimit)
                return usage();
        } else if (wcscmp(argv[i], L"--floor") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.floor, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--soak") == 0 && hasValue) {
            options.soakSeconds = wcstoul(argv[++i], NULL, 10);
        } else if (wcscmp(argv[i], L"--sample-every") == 0 && hasValue) {
            options.sampleSeconds = wcstoul(argv[++i], NULL, 10);
        } else if (wcscmp(argv[i], L"--report") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, pictureFolder, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--no-adapter") == 0) {
            options.noAdapter = TRUE;
        } else if (wcscmp(argv[i], L"--busy") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.busy, NULL))
                return usage();
        } else if (argv[i][0] == L'-') {
            return usage();
        } else {
            first = i;
            break;
        }
    }

    if (options.sampleSeconds == 0 || options.soakSeconds < options.sampleSeconds ||
        options.soakSeconds / options.sampleSeconds >= MAX_SAMPLES)
        return usage();
    if (timeLimit)
        set_time_limit(timeLimit);
    for (i = first; i < argc; ++i) {
        BOOL known = FALSE;
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, name, sizeof name, NULL, NULL);
        for (c = 0; c < CASE_COUNT; ++c) {
            if (strcmp(name, cases[c].name) != 0)
                continue;
            known = TRUE;
            if (!cases[c].run) {
                fprintf(stderr,
                        "quenzibar-tests: %s is run by tests/e2e/e2e.sh, which sets it up\n", name);
                return 2;
            }
        }
        if (!known) {
            fprintf(stderr, "quenzibar-tests: unknown case %s\n", name);
            return usage();
        }
    }

    printf("program: %s\n", utf8(options.program));
    print_system();
    print_runtime();
    if (no_desktop(why, sizeof why)) {
        printf("no desktop to judge on: %s; no case was run (exit status %d)\n", why, NO_DESKTOP);
        LocalFree(argv);
        return NO_DESKTOP;
    }
    push_context("signature");
    check_signature(options.program);
    pop_context();
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)))
        printf("COM did not start: a failed check will have no picture\n");
    if (first == argc && !options.doubleDll[0])
        skip("no replacement d3d9.dll (test-d3d9\\d3d9.dll beside quenzibar-tests.exe, or "
             "--double): its cases are left out");
    for (c = 0; c < CASE_COUNT; ++c) {
        BOOL chosen =
            first == argc && cases[c].byDefault && (!cases[c].doubleMode || options.doubleDll[0]);
        for (i = first; i < argc && !chosen; ++i) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, name, sizeof name, NULL, NULL);
            chosen = strcmp(name, cases[c].name) == 0;
        }
        if (!chosen)
            continue;
        if ((cases[c].doubleMode && doubleIdle) || time_up()) {
            char *list = time_up() ? late : notRun;
            if (strlen(list) + strlen(cases[c].name) + 2 < sizeof notRun)
                sprintf(list + strlen(list), " %s", cases[c].name);
            continue;
        }
        run_case(c);
    }
    if (notRun[0])
        skip("not run, for the replacement d3d9.dll did not serve the program:%s", notRun);
    if (late[0])
        fail("expected to run%s; the run's time limit (%lu s, --time-limit) ran out first", late,
             timeLimit);
    LocalFree(argv);
    return summary();
}
