/* Starting, watching and ending the program under test: its process, its
 * output, its windows and modules, and its exit. */
#include "wintest.h"

#include <psapi.h>
#include <stdio.h>
#include <string.h>

struct run_state run;

BOOL start_exe(const wchar_t *exe, const wchar_t *arguments, WORD showWindow,
               const wchar_t *windowClass)
{
    static wchar_t commandLine[32768];
    wchar_t tempDir[MAX_PATH];
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    STARTUPINFOW si;
    HANDLE log;

    memset(&run, 0, sizeof run);
    run.windowClass = windowClass;
    if (!GetTempPathW(MAX_PATH, tempDir) || !GetTempFileNameW(tempDir, L"wt", 0, run.logPath))
        return fail("expected a temporary file for the program's output (error %lu)",
                    GetLastError());
    log = CreateFileW(run.logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (log == INVALID_HANDLE_VALUE)
        return fail("expected to open %s for the program's output (error %lu)", utf8(run.logPath),
                    GetLastError());
    run.log = log;

    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = run.log;
    si.hStdError = run.log;
    if (showWindow != SW_SHOWDEFAULT) {
        si.dwFlags |= STARTF_USESHOWWINDOW;
        si.wShowWindow = showWindow;
    }
    _snwprintf(commandLine, sizeof commandLine / sizeof commandLine[0] - 1, L"\"%ls\"%ls%ls", exe,
               arguments[0] ? L" " : L"", arguments);
    if (!CreateProcessW(exe, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &run.process))
        return fail("expected %s to start; CreateProcess failed (error %lu)", utf8(exe),
                    GetLastError());
    return TRUE;
}

BOOL program_running(void)
{
    return WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT;
}

/* What the program has written to stderr so far, all of it: a buffer of
 * this file's, valid until the next call. */
const char *program_output(void)
{
    static char *text;
    static SIZE_T room;
    LARGE_INTEGER size;
    HANDLE file;
    DWORD read = 0;
    file = CreateFileW(run.logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
    size.QuadPart = 0;
    if (file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) &&
        (SIZE_T)size.QuadPart + 1 > room) {
        char *grown =
            (char *)(text ? HeapReAlloc(GetProcessHeap(), 0, text, (SIZE_T)size.QuadPart + 1)
                          : HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size.QuadPart + 1));
        if (grown) {
            text = grown;
            room = (SIZE_T)size.QuadPart + 1;
        }
    }
    if (file != INVALID_HANDLE_VALUE) {
        if (!text || !ReadFile(file, text, (DWORD)(room - 1), &read, NULL))
            read = 0;
        CloseHandle(file);
    }
    if (!text)
        return "";
    text[read] = 0;
    return text;
}

/* The last 20 lines of what the program wrote to stderr, indented. */
void show_program_output(void)
{
    const char *line = program_output();
    const char *end = line + strlen(line);
    const char *at;
    int hidden = -20;
    for (at = line; at < end; ++at)
        hidden += *at == '\n';
    for (; hidden > 0 && line < end; ++line)
        hidden -= *line == '\n';
    while (line < end) {
        const size_t length = strcspn(line, "\r\n");
        if (length)
            printf("  program: %.*s\n", (int)length, line);
        line += length + strspn(line + length, "\r\n");
    }
    fflush(stdout);
}

/* Ends the case: stops the program if it still runs, and forgets it. */
void end_program(void)
{
    if (run.process.hProcess) {
        if (program_running()) {
            TerminateProcess(run.process.hProcess, 1);
            WaitForSingleObject(run.process.hProcess, EXIT_WAIT);
        }
        CloseHandle(run.process.hProcess);
        CloseHandle(run.process.hThread);
    }
    if (run.log)
        CloseHandle(run.log);
    if (run.logPath[0])
        DeleteFileW(run.logPath);
    memset(&run, 0, sizeof run);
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
    if (pid != search->pid || !GetClassNameW(hwnd, name, 64) ||
        (search->className && wcscmp(name, search->className) != 0))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

/* Process PID's top-level window of class CLASSNAME (of any class, if
 * NULL), if it has one. */
HWND find_window_of(DWORD pid, const wchar_t *className)
{
    struct window_search search = {pid, className, NULL};
    EnumWindows(match_window, (LPARAM)&search);
    return search.found;
}

/* The program's top-level window of its class, if it has one. */
HWND find_window(void)
{
    return find_window_of(run.process.dwProcessId, run.windowClass);
}

/* The files of the modules loaded in the program's process, by path; how
 * many. */
int loaded_modules(const wchar_t **paths)
{
    static wchar_t files[1024][MAX_PATH];
    HMODULE modules[1024];
    DWORD bytes = 0;
    DWORD i;
    int count = 0;
    if (!EnumProcessModules(run.process.hProcess, modules, sizeof modules, &bytes))
        bytes = 0;
    for (i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i)
        if (GetModuleFileNameExW(run.process.hProcess, modules[i], files[count], MAX_PATH))
            paths[count] = files[count], ++count;
    return count;
}

/* Waits for the window to be shown, then for it to be in the foreground,
 * where keys reach it: it may come there by itself (Windows lets a program
 * started by the foreground process take it), or be brought there. Its
 * title must be TITLE, if that is not NULL. */
BOOL wait_for_window(const wchar_t *title)
{
    const DWORD start = GetTickCount();
    DWORD shown = 0;
    BOOL visible = FALSE;
    DWORD code = 0;
    wchar_t found[64] = L"";
    HWND hwnd = NULL;
    do {
        hwnd = find_window();
        if (hwnd && IsWindowVisible(hwnd) && !visible) {
            visible = TRUE;
            shown = GetTickCount();
        }
        if (visible && (GetForegroundWindow() == hwnd || program_gui().hwndActive == hwnd ||
                        !time_left(shown, FOREGROUND_GRACE)))
            break;
        if (!program_running()) {
            GetExitCodeProcess(run.process.hProcess, &code);
            return fail("expected a window of class %s; the program ended first, with exit "
                        "code %ld",
                        utf8(run.windowClass), (long)code);
        }
        Sleep(50);
    } while (time_left(start, WINDOW_WAIT));
    if (!hwnd)
        return fail_seen("window", "expected a window of class %s %s; found none",
                         utf8(run.windowClass), within(WINDOW_WAIT));
    if (!IsWindowVisible(hwnd))
        return fail_seen("window", "expected the window visible %s; it is not visible",
                         within(WINDOW_WAIT));
    GetWindowTextW(hwnd, found, 64);
    if (title && wcscmp(found, title) != 0)
        return fail_seen("window", "expected the title %s; found \"%s\"", utf8(title), utf8(found));
    run.hwnd = hwnd;
    return take_foreground();
}

/* Waits for the program to end; its exit code must be EXPECTED, and its
 * window gone with it. */
BOOL expect_exit(DWORD expected)
{
    DWORD code = 0;
    DWORD start;
    if (WaitForSingleObject(run.process.hProcess, wait_time(EXIT_WAIT)) != WAIT_OBJECT_0)
        return fail_seen("exit",
                         "expected the program to end with exit code %ld %s; it still runs, %s in "
                         "the foreground",
                         (long)expected, within(EXIT_WAIT), describe_window(GetForegroundWindow()));
    GetExitCodeProcess(run.process.hProcess, &code);
    if (code != expected)
        return fail("expected exit code %ld; found %ld", (long)expected, (long)code);
    pass("exit code %ld", (long)code);
    start = GetTickCount();
    while (find_window() && time_left(start, GONE_WAIT))
        Sleep(50);
    if (find_window())
        return fail_seen("window-gone",
                         "expected the window to go with the program %s; it is still there",
                         within(GONE_WAIT));
    return pass("no window left");
}
