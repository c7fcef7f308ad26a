/* desktop-helper: the desktops that quenzibar-tests must hold up on, made
 * for its own cases.
 *
 *   desktop-helper busy
 *       A busy desktop: a small window in the screen's top left corner, clear
 *       of a centred 800 x 600 window, that takes the foreground each time a
 *       window of class Quenzibar first comes to it, as a notification, an
 *       editor or a CI runner's console keeps it on a real desktop. Each
 *       window is taken from once, so that a click on its caption gets it
 *       back. Runs until it is ended.
 *
 *   desktop-helper no-desktop PROGRAM [ARGUMENT...]
 *       No desktop: runs PROGRAM on a desktop of a window station of its
 *       own, which is not interactive, as a service's is, with this
 *       program's standard handles; exits with PROGRAM's exit code.
 *
 * Exit status 2 for a usage error, 1 when it could not do its part. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define BUSY_CLASS L"QuenzibarBusy"
#define WATCHED_CLASS L"Quenzibar"
#define WATCH_EVERY_MS 10
#define MAX_TAKEN 256
#define STATION L"QuenzibarNoDesktop"

/* The windows it has taken the foreground from, each once. */
static HWND taken[MAX_TAKEN];
static int takenCount;

/* An HWND is a handle, not a pointer to anything of this program's. */
// cppcheck-suppress constParameter
static BOOL taken_before(HWND hwnd)
{
    int i;
    for (i = 0; i < takenCount; ++i)
        if (taken[i] == hwnd)
            return TRUE;
    return FALSE;
}

static LRESULT CALLBACK busy_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        const HWND front = GetForegroundWindow();
        wchar_t name[64];
        if (front && front != hwnd && GetClassNameW(front, name, 64) &&
            wcscmp(name, WATCHED_CLASS) == 0 && !taken_before(front) && takenCount < MAX_TAKEN) {
            taken[takenCount++] = front;
            SetForegroundWindow(hwnd);
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

static int busy(void)
{
    WNDCLASSW wc;
    HWND hwnd;
    MSG msg;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = busy_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = BUSY_CLASS;
    if (!RegisterClassW(&wc))
        return 1;
    hwnd = CreateWindowExW(0, BUSY_CLASS, L"Busy", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0,
                           200, 80, NULL, NULL, wc.hInstance, NULL);
    if (!hwnd || !SetTimer(hwnd, 1, WATCH_EVERY_MS, NULL))
        return 1;
    while (GetMessageW(&msg, NULL, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

/* Appends ARGUMENT to LINE, quoted so that CommandLineToArgvW reads it
 * back as it was: a run of backslashes is doubled before a quote, and a
 * quote is escaped. */
static void append_argument(wchar_t *line, size_t size, const wchar_t *argument)
{
    size_t length = wcslen(line);
    const wchar_t *c;
    if (length + 2 * wcslen(argument) + 4 >= size)
        return;
    if (length)
        line[length++] = L' ';
    line[length++] = L'"';
    for (c = argument;; ++c) {
        size_t slashes = 0;
        while (*c == L'\\')
            ++slashes, ++c;
        if (*c == 0 || *c == L'"')
            slashes *= 2;
        while (slashes--)
            line[length++] = L'\\';
        if (*c == 0)
            break;
        if (*c == L'"')
            line[length++] = L'\\';
        line[length++] = *c;
    }
    line[length++] = L'"';
    line[length] = 0;
}

static int no_desktop(int argc, wchar_t **argv)
{
    static wchar_t commandLine[32768];
    wchar_t desktopName[] = STATION L"\\Default";
    const HWINSTA original = GetProcessWindowStation();
    HWINSTA station;
    HDESK desktop;
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    DWORD code = 1;
    int i;

    /* A window station made by a program is not the interactive one,
     * WinSta0: nothing on it is shown, and no input reaches it. */
    station = CreateWindowStationW(STATION, 0, WINSTA_ALL_ACCESS, NULL);
    if (!station || !SetProcessWindowStation(station)) {
        fprintf(stderr, "desktop-helper: no window station of its own (error %lu)\n",
                GetLastError());
        return 1;
    }
    desktop = CreateDesktopW(L"Default", NULL, NULL, 0, GENERIC_ALL, NULL);
    SetProcessWindowStation(original);
    if (!desktop) {
        fprintf(stderr, "desktop-helper: no desktop on its window station (error %lu)\n",
                GetLastError());
        return 1;
    }
    commandLine[0] = 0;
    for (i = 2; i < argc; ++i)
        append_argument(commandLine, sizeof commandLine / sizeof commandLine[0], argv[i]);
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.lpDesktop = desktopName;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    fflush(stdout);
    if (!CreateProcessW(argv[2], commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "desktop-helper: %ls did not start (error %lu)\n", argv[2], GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseDesktop(desktop);
    CloseWindowStation(station);
    return (int)code;
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int status = 2;
    if (argv && argc == 2 && wcscmp(argv[1], L"busy") == 0)
        status = busy();
    else if (argv && argc >= 3 && wcscmp(argv[1], L"no-desktop") == 0)
        status = no_desktop(argc, argv);
    else
        fprintf(stderr, "usage: desktop-helper busy | no-desktop PROGRAM [ARGUMENT...]\n");
    LocalFree(argv);
    return status;
}
