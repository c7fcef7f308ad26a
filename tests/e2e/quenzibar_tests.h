/* What quenzibar-tests' cases share: what the program must be, the
 * options they run with, and the checks more than one file of cases makes.
 * The means of judging (pass and fail, the screen, the hands, the
 * sampling) are the kit's, wintest/wintest.h. */
#ifndef QUENZIBAR_TESTS_H
#define QUENZIBAR_TESTS_H

#include "wintest/wintest.h"

/* The program's window: its class and title, and its client area. */
#define CLASS_NAME L"Quenzibar"
#define CLIENT_WIDTH 800
#define CLIENT_HEIGHT 600
/* The clear colour as GDI reads it from the screen: 0x00RRGGBB in a 32-bit
 * DIB. */
#define TEAL 0x000078A0u
/* What the program's window has: visible, a caption with a system menu, and
 * WS_CLIPSIBLINGS, which Windows adds to every top-level window. */
#define WINDOW_STYLE (WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS)
#define MAX_DLLS 8
/* How many posted messages Windows lets a thread's queue hold, by
 * default. */
#define WINDOWS_QUEUE_QUOTA 10000
/* What the replacement d3d9.dll says first, as it is loaded, and once the
 * program has drawn its 100th frame. */
#define DOUBLE_LOADED "loaded, mode"
#define FRAMES_MARK "100 frames drawn"
/* How long the first frames and the runtime's parts may take to come, in
 * milliseconds. */
#define FRAMES_WAIT 5000
#define RUNTIME_WAIT 5000

enum d3d9_place { D3D9_FOUND, D3D9_SYSTEM, D3D9_BESIDE };

extern struct options
{
    wchar_t program[MAX_PATH];
    enum d3d9_place d3d9;
    wchar_t doubleDll[MAX_PATH];
    const wchar_t *loaded[MAX_DLLS];
    int loadedCount;
    const wchar_t *notLoaded[MAX_DLLS];
    int notLoadedCount;
    unsigned long floodMessages;
    unsigned long queueQuota;
    wchar_t *programEnv[MAX_DLLS];
    int programEnvCount;
    wchar_t floor[MAX_PATH];
    unsigned long soakSeconds;
    unsigned long sampleSeconds;
    wchar_t busy[MAX_PATH];
    BOOL noAdapter;
} options;

/* The replacement d3d9.dll's mode for the case (D3D9_DOUBLE), if it needs
 * the replacement. */
extern const wchar_t *caseDouble;
/* The d3d9.dll that the replacement passes calls to in the case, if not
 * the system's. */
extern const wchar_t *caseRuntime;

/* The replacement's cases, given the DLL, test a copy of the program beside
 * it, in a temporary folder of their own: Windows loads a d3d9.dll from a
 * program's folder ahead of the system's, and the folder that holds the
 * program is left as it was. The soak copies the floor there too. */
extern struct program_copy
{
    wchar_t folder[MAX_PATH];
    wchar_t dll[MAX_PATH];
    wchar_t floor[MAX_PATH];
    wchar_t given[MAX_PATH];
} copy;

/* Set once the replacement d3d9.dll is found not to serve the program:
 * the cases that need it are then not run, but named. */
extern BOOL doubleIdle;

/* program_cases.c: the program, started, and what it must show. */
/* Starts EXE, as the program is started in every case: with the
 * replacement's mode and the options' variables in its environment, and,
 * in the replacement's cases, on the replacement. */
struct program *start_with(const wchar_t *exe, const wchar_t *arguments, WORD showWindow);
struct program *start_program(const wchar_t *arguments, WORD showWindow);
/* The program's window, titled as its class, visible and in the
 * foreground. */
BOOL expect_program_window(struct program *p);
/* Started, its window and its runtime there. */
struct program *start_shown(void);
/* An exact 800 x 600 client in a frame centred on the primary screen, with
 * the program's style, all teal where it is on the screen; the display at
 * DPI, unless 0. */
BOOL expect_window(struct program *p, int dpi);
/* Started, and its window and runtime checked. */
struct program *start_and_check(const wchar_t *arguments, WORD showWindow);
int print_frame(void);
int show_program(const wchar_t *windowClass, unsigned long seconds, const wchar_t *picture);

/* runtime_checks.c: the Direct3D 9 runtime. */
BOOL runtime_beside(void);
BOOL expect_runtime(struct program *p);
void print_runtime(void);

/* double_cases.c: what the replacement d3d9.dll says. */
const char *double_said(struct program *p, const char *text);
BOOL wait_for_double(struct program *p, const char *text, int seconds);
BOOL expect_double_in_effect(struct program *p, const wchar_t *exe);

/* The cases, by file; case_busy_desktop runs the cases that its table marks,
 * and is in quenzibar_tests.c with the table. */
BOOL case_window(void);
BOOL case_close_box(void);
BOOL case_alt_f4(void);
BOOL case_other_keys(void);
BOOL case_start_min(void);
BOOL case_command_line(void);
BOOL case_dpi(void);
BOOL case_small_screen(void);
BOOL case_no_start(void);
BOOL case_record(void);
BOOL case_no_device(void);
BOOL case_software_fallback(void);
BOOL case_present_lost(void);
BOOL case_begin_fail(void);
BOOL case_clear_fail(void);
BOOL case_flood(void);
BOOL case_flood_quota(void);
BOOL case_frame_calls(void);
BOOL case_long_run(void);
BOOL case_soak(void);
BOOL case_busy_desktop(void);

#endif
