/* winprobe: what Windows itself says about a program's window, for the
 * harness. Sizes and positions come from here rather than from X, whose
 * picture of a window differs between Wine versions (titles, clipping,
 * caption heights).
 *
 *   winprobe window TITLE [SECONDS]
 *       Finds the top-level window whose class and title are both TITLE,
 *       waiting up to SECONDS (default 0) for it to be visible and in the
 *       foreground, where keys pressed on the display reach it. Prints:
 *         frame X Y W H        GetWindowRect
 *         client W H           GetClientRect
 *         client_origin X Y    ClientToScreen of the client's (0,0)
 *         style 0xS            GetWindowLong(GWL_STYLE)
 *         foreground 0|1       whether it is the foreground window
 *       and then the system lines below. Exits 3, saying so on stderr, when
 *       there is no such window by then.
 *   winprobe gone TITLE [SECONDS]
 *       Waits up to SECONDS (default 0) until no such window is left; exits
 *       3 if one still is.
 *   winprobe system [W H]
 *       Prints the system lines alone; with W and H, also the frame that a
 *       window with a caption and a system menu takes around a client area
 *       of W x H:
 *         screen W H           GetSystemMetrics(SM_CXSCREEN, SM_CYSCREEN)
 *         dpi N                the system DPI
 *         frame_for W H        AdjustWindowRect, WS_CAPTION | WS_SYSMENU
 * Every line is a name and its values, separated by single spaces.
 *
 * Exit status: 0 yes, 3 no (why on stderr), 2 usage, 1 a call that failed.
 * A "no" is 3 rather than 1 because 1 is also what Wine's start.exe ends
 * with when Wine could not start winprobe at all: the harness must tell
 * "no such window" from "never ran". */
#define _WIN32_WINNT 0x0600 /* SetProcessDPIAware */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXIT_NO 3

static void print_system(void)
{
    HDC screen = GetDC(NULL);
    printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(NULL, screen);
}

static int print_frame_for(int cx, int cy)
{
    RECT rc;
    SetRect(&rc, 0, 0, cx, cy);
    if (!AdjustWindowRect(&rc, WS_CAPTION | WS_SYSMENU, FALSE)) {
        fprintf(stderr, "winprobe: AdjustWindowRect failed (error %lu)\n", GetLastError());
        return 1;
    }
    printf("frame_for %ld %ld\n", rc.right - rc.left, rc.bottom - rc.top);
    return 0;
}

/* The window once it is ready for a user: shown, and taking the keyboard. */
static HWND find_ready(const char *title)
{
    HWND hwnd = FindWindowA(title, title);
    if (hwnd && IsWindowVisible(hwnd) && GetForegroundWindow() == hwnd)
        return hwnd;
    return NULL;
}

static int print_window(HWND hwnd)
{
    RECT frame;
    RECT client;
    POINT origin = {0, 0};
    if (!GetWindowRect(hwnd, &frame) || !GetClientRect(hwnd, &client) ||
        !ClientToScreen(hwnd, &origin)) {
        fprintf(stderr, "winprobe: the window went away while it was measured\n");
        return EXIT_NO;
    }
    printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
           frame.bottom - frame.top);
    printf("client %ld %ld\n", client.right - client.left, client.bottom - client.top);
    printf("client_origin %ld %ld\n", origin.x, origin.y);
    printf("style 0x%08lx\n", (unsigned long)GetWindowLongA(hwnd, GWL_STYLE));
    printf("foreground %d\n", GetForegroundWindow() == hwnd);
    print_system();
    return 0;
}

static int usage(void)
{
    fprintf(stderr,
            "usage: winprobe window TITLE [SECONDS] | gone TITLE [SECONDS] | system [W H]\n");
    return 2;
}

static int time_is_up(DWORD start, DWORD wait_ms)
{
    return GetTickCount() - start >= wait_ms;
}

static int wait_for_window(const char *title, DWORD wait_ms)
{
    const DWORD start = GetTickCount();
    HWND hwnd;
    for (;;) {
        hwnd = find_ready(title);
        if (hwnd) {
            const int status = print_window(hwnd);
            fflush(stdout);
            return status;
        }
        if (time_is_up(start, wait_ms))
            break;
        Sleep(50);
    }
    hwnd = FindWindowA(title, title);
    if (!hwnd)
        fprintf(stderr, "winprobe: no window titled %s\n", title);
    else
        fprintf(stderr, "winprobe: the window titled %s is %s\n", title,
                IsWindowVisible(hwnd) ? "not in the foreground" : "not visible");
    return EXIT_NO;
}

static int wait_until_gone(const char *title, DWORD wait_ms)
{
    const DWORD start = GetTickCount();
    while (FindWindowA(title, title)) {
        if (time_is_up(start, wait_ms)) {
            fprintf(stderr, "winprobe: a window titled %s is still there\n", title);
            return EXIT_NO;
        }
        Sleep(50);
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *verb = argc > 1 ? argv[1] : "";
    /* Seconds on the command line, a decimal fraction allowed. */
    const DWORD wait_ms = argc > 3 ? (DWORD)(atof(argv[3]) * 1000) : 0;

    /* Measure in device pixels, as the DPI-aware program sees itself. */
    SetProcessDPIAware();

    if (strcmp(verb, "system") == 0 && (argc == 2 || argc == 4)) {
        int status = 0;
        print_system();
        if (argc == 4)
            status = print_frame_for(atoi(argv[2]), atoi(argv[3]));
        fflush(stdout);
        return status;
    }
    if (argc < 3 || argc > 4)
        return usage();
    if (strcmp(verb, "window") == 0)
        return wait_for_window(argv[2], wait_ms);
    if (strcmp(verb, "gone") == 0)
        return wait_until_gone(argv[2], wait_ms);
    return usage();
}
