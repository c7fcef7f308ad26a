/* Starting, watching and ending the programs under test: their processes,
 * their output, their windows and modules, and their exit. */
#include "kit.h"

#include <psapi.h>
#include <stdio.h>
#include <string.h>

/* Every program started and not yet ended: a case may start more than one
 * (the soak, the program beside the floor), and all end with it. */
#define MAX_PROGRAMS 4
/* Each slot in programs is in use exactly while its flag in started is set; start_exe claims the
   first free slot, and only end_programs releases slots. */
static struct program programs[MAX_PROGRAMS];
static BOOL started[MAX_PROGRAMS];

struct program *start_exe(const wchar_t *exe, const wchar_t *arguments, WORD showWindow,
                          const wchar_t *windowClass)
{
    /* The buffer is static and shared by every call, and is never written at its last element, so
       that element stays zero from static initialisation. */
    static wchar_t commandLine[32768];
    wchar_t tempDir[MAX_PATH];
    /* The log handle must be inheritable: CreateProcessW below passes it as the child's stdout and
       stderr because bInheritHandles is TRUE. */
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    STARTUPINFOW si;
    struct program *p = NULL;
    int i;

    /* The slot is claimed before any step that can fail, so a partly started program stays marked
       and end_programs still closes its log and deletes its file. */
    for (i = 0; i < MAX_PROGRAMS && !p; ++i)
        if (!started[i]) {
            started[i] = TRUE;
            p = &programs[i];
        }
    if (!p) {
        fail("expected at most %d programs at once; %s would be one more", MAX_PROGRAMS,
             utf8(file_name(exe)));
        return NULL;
    }
    /* Clearing the slot lets end_program test each field against zero and act only on what this
       call set up. */
    memset(p, 0, sizeof *p);
    p->windowClass = windowClass;
    /* With a unique value of 0, GetTempFileNameW creates the file, so logPath names an existing
       file even if a later step fails. */
    if (!GetTempPathW(MAX_PATH, tempDir) || !GetTempFileNameW(tempDir, L"wt", 0, p->logPath)) {
        fail("expected a temporary file for the program's output (error %lu)", GetLastError());
        return NULL;
    }
    /* Both share modes let program_output reopen the file for reading while the child writes to
       it; CREATE_ALWAYS truncates the file GetTempFileNameW made. */
    p->log = CreateFileW(p->logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (p->log == INVALID_HANDLE_VALUE) {
        /* end_program tests log against NULL, not INVALID_HANDLE_VALUE. */
        p->log = NULL;
        fail("expected to open %s for the program's output (error %lu)", utf8(p->logPath),
             GetLastError());
        return NULL;
    }

    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = p->log;
    si.hStdError = p->log;
    /* SW_SHOWDEFAULT leaves the show state to the program itself. */
    if (showWindow != SW_SHOWDEFAULT) {
        si.dwFlags |= STARTF_USESHOWWINDOW;
        si.wShowWindow = showWindow;
    }
    /* For example, exe C:\t\a.exe with arguments --x gives "C:\t\a.exe" --x in quotes-then-space
       form, and empty arguments give only the quoted path; the count of size minus one keeps a
       terminator even when _snwprintf truncates. */
    _snwprintf(commandLine, sizeof commandLine / sizeof commandLine[0] - 1, L"\"%ls\"%ls%ls", exe,
               arguments[0] ? L" " : L"", arguments);
    if (!CreateProcessW(exe, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &p->process)) {
        fail("expected %s to start; CreateProcess failed (error %lu)", utf8(exe), GetLastError());
        return NULL;
    }
    return p;
}

HANDLE program_process(const struct program *p)
{
    return p->process.hProcess;
}

DWORD program_id(const struct program *p)
{
    return p->process.dwProcessId;
}

HWND program_window(const struct program *p)
{
    return p->hwnd;
}

BOOL program_running(const struct program *p)
{
    /* With a zero timeout this only polls; a failed wait also counts as not running. */
    return WaitForSingleObject(p->process.hProcess, 0) == WAIT_TIMEOUT;
}

/* The log is reopened by path on every call and read from its start, with the buffer grown to the
   file size plus one; for a 10-byte log and room 0, room becomes 11 and output[10] is set to 0. */
const char *program_output(struct program *p)
{
    LARGE_INTEGER size;
    HANDLE file;
    DWORD read = 0;
    file = CreateFileW(p->logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
    size.QuadPart = 0;
    if (file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) &&
        (SIZE_T)size.QuadPart + 1 > p->room) {
        const SIZE_T room = (SIZE_T)size.QuadPart + 1;
        char *grown = (char *)(p->output ? HeapReAlloc(GetProcessHeap(), 0, p->output, room)
                                         : HeapAlloc(GetProcessHeap(), 0, room));
        if (grown) {
            p->output = grown;
            p->room = room;
        }
    }
    if (file != INVALID_HANDLE_VALUE) {
        /* If growing failed, only room - 1 bytes are read, leaving space for the terminator. */
        if (!p->output || !ReadFile(file, p->output, (DWORD)(p->room - 1), &read, NULL))
            read = 0;
        CloseHandle(file);
    }
    if (!p->output)
        return "";
    p->output[read] = 0;
    return p->output;
}

/* The last 20 lines of what P wrote to stderr, indented. */
static void show_output(struct program *p)
{
    const char *line = program_output(p);
    const char *end = line + strlen(line);
    const char *at;
    /* After counting, hidden is the number of newlines beyond the last 20; for 25 newlines it is
       5, and the next loop skips past 5 of them. */
    int hidden = -20;
    for (at = line; at < end; ++at)
        hidden += *at == '\n';
    for (; hidden > 0 && line < end; ++line)
        hidden -= *line == '\n';
    while (line < end) {
        const size_t length = strcspn(line, "\r\n");
        if (length)
            printf("  program: %.*s\n", (int)length, line);
        /* Skipping every CR and LF after a line means blank lines print nothing. */
        line += length + strspn(line + length, "\r\n");
    }
    fflush(stdout);
}

void show_programs_output(void)
{
    int i;
    for (i = 0; i < MAX_PROGRAMS; ++i)
        if (started[i])
            show_output(&programs[i]);
}

/* Stops P if it still runs, and forgets it. */
static void end_program(struct program *p)
{
    /* A slot left by a failed start_exe may have a log or a path but no process, so each field is
       checked on its own. */
    if (p->process.hProcess) {
        if (program_running(p)) {
            TerminateProcess(p->process.hProcess, 1);
            /* TerminateProcess returns before the process has ended, so the wait lets it end
               before its handles are closed. */
            WaitForSingleObject(p->process.hProcess, EXIT_WAIT);
        }
        CloseHandle(p->process.hProcess);
        CloseHandle(p->process.hThread);
    }
    if (p->log)
        CloseHandle(p->log);
    if (p->logPath[0])
        DeleteFileW(p->logPath);
    if (p->output)
        HeapFree(GetProcessHeap(), 0, p->output);
    memset(p, 0, sizeof *p);
}

void end_programs(void)
{
    int i;
    for (i = 0; i < MAX_PROGRAMS; ++i)
        if (started[i]) {
            end_program(&programs[i]);
            started[i] = FALSE;
        }
}

struct window_search
{
    DWORD pid;
    const wchar_t *className;
    HWND found;
};

static BOOL CALLBACK match_window(HWND hwnd, LPARAM param)
{
    struct window_search *search = (struct window_search *)param;
    wchar_t name[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    /* Class names are read into 64 characters, so a longer class is truncated and never equals the
       one sought; a null className matches any window of the process. */
    if (pid != search->pid || !GetClassNameW(hwnd, name, 64) ||
        (search->className && wcscmp(name, search->className) != 0))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

HWND find_window_of(DWORD pid, const wchar_t *className)
{
    struct window_search search = {pid, className, NULL};
    /* EnumWindows reports failure when the callback stops it early, so the result is taken from
       search.found rather than its return value. */
    EnumWindows(match_window, (LPARAM)&search);
    return search.found;
}

/* The program's top-level window of its class, if it has one. */
static HWND find_window(const struct program *p)
{
    return find_window_of(p->process.dwProcessId, p->windowClass);
}

int loaded_modules(const struct program *p, const wchar_t **paths)
{
    /* The returned paths point into this static array, so they hold only until the next call, and
       the caller's array must have room for 1024 entries. */
    static wchar_t files[1024][MAX_PATH];
    HMODULE modules[1024];
    DWORD bytes = 0;
    DWORD i;
    int count = 0;
    /* bytes can exceed the buffer when the process has more modules than fit, which is why the
       loop also stops at 1024. */
    if (!EnumProcessModules(p->process.hProcess, modules, sizeof modules, &bytes))
        bytes = 0;
    for (i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i)
        if (GetModuleFileNameExW(p->process.hProcess, modules[i], files[count], MAX_PATH))
            paths[count] = files[count], ++count;
    return count;
}

/* Waits for the window to be shown, then for it to be in the foreground,
 * where keys reach it: it may come there by itself (Windows lets a program
 * started by the foreground process take it), or be brought there. Its
 * title must be TITLE, if that is not NULL. */
BOOL wait_for_window(struct program *p, const wchar_t *title)
{
    const DWORD start = GetTickCount();
    DWORD shown = 0;
    BOOL visible = FALSE;
    DWORD code = 0;
    wchar_t found[64] = L"";
    HWND hwnd = NULL;
    do {
        hwnd = find_window(p);
        /* The time is recorded only on the first sighting, so FOREGROUND_GRACE runs from when the
           window became visible. */
        if (hwnd && IsWindowVisible(hwnd) && !visible) {
            visible = TRUE;
            shown = GetTickCount();
        }
        /* The loop stops waiting once the window is foreground, or active in its own thread, or
           the grace has run out; take_foreground handles the rest. */
        if (visible && (GetForegroundWindow() == hwnd || program_gui(p).hwndActive == hwnd ||
                        !time_left(shown, FOREGROUND_GRACE)))
            break;
        if (!program_running(p)) {
            GetExitCodeProcess(p->process.hProcess, &code);
            return fail("expected a window of class %s; the program ended first, with exit "
                        "code %ld",
                        utf8(p->windowClass), (long)code);
        }
        Sleep(50);
    } while (time_left(start, WINDOW_WAIT));
    if (!hwnd)
        return fail_seen("window", "expected a window of class %s %s; found none",
                         utf8(p->windowClass), within(WINDOW_WAIT));
    if (!IsWindowVisible(hwnd))
        return fail_seen("window", "expected the window visible %s; it is not visible",
                         within(WINDOW_WAIT));
    /* Only 63 characters of the title are read, so a longer expected title never matches. */
    GetWindowTextW(hwnd, found, 64);
    if (title && wcscmp(found, title) != 0)
        return fail_seen("window", "expected the title %s; found \"%s\"", utf8(title), utf8(found));
    /* hwnd is stored first because take_foreground works on p. */
    p->hwnd = hwnd;
    return take_foreground(p);
}

BOOL expect_exit(struct program *p, DWORD expected)
{
    DWORD code = 0;
    DWORD start;
    /* wait_time shortens the wait so it ends by the run's time limit. */
    if (WaitForSingleObject(p->process.hProcess, wait_time(EXIT_WAIT)) != WAIT_OBJECT_0)
        return fail_seen("exit",
                         "expected the program to end with exit code %ld %s; it still runs, %s in "
                         "the foreground",
                         (long)expected, within(EXIT_WAIT), describe_window(GetForegroundWindow()));
    GetExitCodeProcess(p->process.hProcess, &code);
    if (code != expected)
        return fail("expected exit code %ld; found %ld", (long)expected, (long)code);
    pass("exit code %ld", (long)code);
    start = GetTickCount();
    /* A window may outlast its process briefly, so this polls every 50 ms up to GONE_WAIT; the
       check after the loop decides. */
    while (find_window(p) && time_left(start, GONE_WAIT))
        Sleep(50);
    if (find_window(p))
        return fail_seen("window-gone",
                         "expected the window to go with the program %s; it is still there",
                         within(GONE_WAIT));
    return pass("no window left");
}
