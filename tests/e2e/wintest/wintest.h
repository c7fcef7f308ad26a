/* wintest: a small kit for judging a Windows program from inside Windows,
 * with Win32 alone, as Wine's conformance tests judge Wine. It knows no
 * program in particular: the cases that use it name the window class, the
 * sizes and the colours they expect. This header is what cases use; what
 * the kit's files share among themselves is in kit.h.
 *
 *   report.c    one line a check: pass() prints "ok   [CONTEXT] ...",
 *               fail() "FAIL [CONTEXT] FILE.c:LINE: expected ...; found
 *               ...", skip() "skip [CONTEXT] FILE.c:LINE: " what cannot be
 *               judged and why, trace() a note; the context stack
 *               (push_context, pop_context) names the case in every line;
 *               summary() ends the run with "N passed, M failed, K
 *               skipped". The run's time limit (set_time_limit), which
 *               every wait fits in: time_left(), wait_time(), within().
 *               Also utf8() and paths.
 *   screen.c    the screen, read (read_pixels) and kept as a PNG
 *               (keep_area, and in pictureFolder by fail_seen(), which is
 *               fail() with a picture of what the screen showed then).
 *   process.c   a program under test (struct program, which start_exe
 *               hands back): started with its stderr in a file of its own,
 *               its output, its window, its modules, its exit; and every
 *               program started, ended at once (end_programs).
 *   window.c    what Windows says of a window: its geometry, as a
 *               DPI-aware process measures it, the part of a rectangle
 *               that is on the screen, and who it is.
 *   hands.c     a person's hands: keys and clicks through SendInput, only
 *               to the program's window in the foreground; a click on its
 *               caption takes the foreground back from another window.
 *   system.c    the system: Windows' and Wine's versions, the screen, a
 *               file's version and signature, whether there is a desktop
 *               to judge on, and a helper process for a while.
 *   sampling.c  a long run, watched from outside: handles, GDI and USER
 *               objects and memory, sampled, and judged for leaks.
 *
 * A check returns TRUE when it passed, so that a case reads as a chain
 * that stops at its first failure:
 *
 *   struct program *p = start_exe(path, L"", SW_SHOWDEFAULT, L"MyClass");
 *   return p && wait_for_window(p, L"My title") && press_escape(p) &&
 *          expect_exit(p, 0); */
#ifndef WINTEST_H
#define WINTEST_H

#include <windows.h>

/* How long a wait for a window may last, in milliseconds. */
#define WINDOW_WAIT 30000
/* The exit status of a run that found no desktop to judge on. */
#define NO_DESKTOP 77

/* ---- report.c ---- */
void push_context(const char *name);
void pop_context(void);
/* The innermost context: the case's name, for a file or a message. */
const char *context(void);
BOOL pass(const char *format, ...);
/* fail() and skip() name the source line they are called from, as Wine's
 * ok() and skip() do, so that a FAIL line leads to its check. The file's
 * name alone, where the compiler gives it (GCC 12, Clang 9): a path in
 * the program would make its bytes depend on the folder it was built in. */
#ifdef __FILE_NAME__
#define WINTEST_FILE __FILE_NAME__
#else
#define WINTEST_FILE __FILE__
#endif
#define fail(...) fail_at(WINTEST_FILE, __LINE__, __VA_ARGS__)
#define skip(...) skip_at(WINTEST_FILE, __LINE__, __VA_ARGS__)
BOOL fail_at(const char *file, int line, const char *format, ...);
/* What cannot be judged here, and why: counted, and no failure. */
void skip_at(const char *file, int line, const char *format, ...);
void trace(const char *format, ...);
/* Prints "N passed, M failed, K skipped"; returns 0 when nothing failed,
 * else 1. A run that made no check at all fails. */
int summary(void);
/* A wide string as UTF-8, in one of a few rotating buffers. */
const char *utf8(const wchar_t *text);
/* The run may last SECONDS from now: every wait ends by then. */
void set_time_limit(unsigned long seconds);
BOOL time_up(void);
/* Whether a wait that began at START may go on: LIMIT ms have not passed,
 * nor the run's time. */
BOOL time_left(DWORD start, DWORD limit);
/* MS, or what is left of the run's time if that is less. */
DWORD wait_time(DWORD ms);
/* How a wait of LIMIT ms ended, for a failure: "within N s", or "before
 * the run's time limit (N s) ran out". */
const char *within(DWORD limit);
const wchar_t *file_name(const wchar_t *path);
/* NAME in the folder of the file FILE, into PATH (MAX_PATH). */
void beside_file(const wchar_t *file, const wchar_t *name, wchar_t *path);

/* ---- screen.c ---- */
/* Writes AREA of the screen to PATH as a PNG; says what failed, or returns
 * NULL. */
const char *keep_area(const RECT *area, const wchar_t *path);
/* Where fail_seen() keeps its pictures, as CONTEXT-CHECK.png. */
extern wchar_t pictureFolder[MAX_PATH];
#define fail_seen(...) fail_seen_at(WINTEST_FILE, __LINE__, __VA_ARGS__)
BOOL fail_seen_at(const char *file, int line, const char *check, const char *format, ...);
/* The pixels of AREA that are on the screen: how many, how many are not
 * COLOUR (0x00RRGGBB), and the first colour that is not, with its count. */
struct pixels
{
    RECT area;
    long count;
    long wrong;
    DWORD firstWrong;
    long firstWrongCount;
};
BOOL read_pixels(const RECT *area, DWORD colour, struct pixels *p);

/* ---- process.c ---- */
/* A program under test, from start_exe to end_programs. */
struct program;
/* Starts EXE with ARGUMENTS after its name, SHOW_WINDOW for STARTUPINFO
 * (SW_SHOWDEFAULT: none), in this process's environment, its stdout and
 * stderr into a file of its own; its window, if it makes one, is of class
 * WINDOW_CLASS. Hands back the program, or NULL after a FAIL line. */
struct program *start_exe(const wchar_t *exe, const wchar_t *arguments, WORD showWindow,
                          const wchar_t *windowClass);
HANDLE program_process(const struct program *p);
DWORD program_id(const struct program *p);
/* Its window, once wait_for_window has found it. */
HWND program_window(const struct program *p);
BOOL program_running(const struct program *p);
/* All it has written to stderr so far; valid until the next call. */
const char *program_output(struct program *p);
/* Process PID's top-level window of class CLASSNAME (of any, if NULL). */
HWND find_window_of(DWORD pid, const wchar_t *className);
/* Waits for the program's window to be shown, titled TITLE (unless NULL),
 * then for it to be in the foreground, where keys reach it, taking it
 * there if need be. */
BOOL wait_for_window(struct program *p, const wchar_t *title);
/* The files of the modules in the program's process; how many. */
int loaded_modules(const struct program *p, const wchar_t **paths);
/* The program must end with EXPECTED, its window gone with it. */
BOOL expect_exit(struct program *p, DWORD expected);
/* Shows the last lines of each program's output that is still open, then
 * ends them all: the ones still running are stopped. */
void show_programs_output(void);
void end_programs(void);

/* ---- window.c ---- */
struct geometry
{
    RECT frame;
    RECT client;
    POINT origin;
    LONG style;
    int screenWidth;
    int screenHeight;
    int dpi;
};
BOOL measure(HWND hwnd, struct geometry *g);
/* The client area on the screen, as G measured it. */
RECT client_area(const struct geometry *g);
/* The part of AREA that is on the primary screen, as G measured it. */
RECT clip_to_screen(const RECT *area, const struct geometry *g);
const char *describe_window(HWND hwnd);

/* ---- hands.c ---- */
BOOL press(struct program *p, const WORD *keys, int count);
BOOL press_escape(struct program *p);
BOOL press_with(struct program *p, WORD modifier, WORD key);
BOOL click_close_box(struct program *p);

/* ---- system.c ---- */
void print_system(void);
const char *file_version(const wchar_t *path);
BOOL check_signature(const wchar_t *path);
BOOL no_desktop(char *why, size_t size);
/* A helper process with ARGUMENTS, until stop_helper, once its window of
 * class WINDOW_CLASS is there. */
HWND start_helper(const wchar_t *exe, const wchar_t *arguments, const wchar_t *windowClass);
void stop_helper(void);

/* ---- sampling.c ---- */
enum object_kind { HANDLES, GDI_OBJECTS, USER_OBJECTS, OBJECT_KINDS };
#define MAX_SAMPLES 4096
/* From this many samples on, a rise is read against the least of the last
 * three, not the last alone. */
#define RISE_SAMPLES 6
struct sample
{
    unsigned long ms;
    LONG frames;
    DWORD objects[OBJECT_KINDS];
    /* The error of a count that gave 0 by failing, else 0. */
    DWORD countErrors[OBJECT_KINDS];
    unsigned long privateKib;
    unsigned long workingSetKib;
};
/* A program watched over a run: FRAMES counts its progress, as the process
 * shares it. */
struct watched
{
    const char *name;
    struct program *program;
    const volatile LONG *frames;
    struct sample samples[MAX_SAMPLES];
    int count;
};
BOOL wait_for_frame_count(const struct watched *w, LONG frames);
BOOL take_sample(struct watched *w, unsigned long ms);
const struct sample *last_sample(const struct watched *w);
long frames_over_run(const struct watched *w);
/* Handles, GDI and USER objects of W, none left behind; FLOOR, if any, for
 * comparison. */
BOOL expect_no_object_left(const struct watched *w, const struct watched *floor);
/* W's private bytes grow by SLACK_KIB at most. */
BOOL expect_private_flat(const struct watched *w, long slackKib);
/* W's private bytes grow no faster than FLOOR's, the least program that
 * makes the same calls. */
BOOL expect_private_like_floor(const struct watched *w, const struct watched *floor);

#endif
