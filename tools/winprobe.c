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
 *       and then the system lines below. Exits 1, saying so on stderr, when
 *       there is no such window by then.
 *   winprobe gone TITLE [SECONDS]
 *       Waits up to SECONDS (default 0) until no such window is left; exits
 *       1 if one still is.
 *   winprobe system [W H]
 *       Prints the system lines alone; with W and H, also the frame that a
 *       window with a caption and a system menu takes around a client area
 *       of W x H:
 *         screen W H           GetSystemMetrics(SM_CXSCREEN, SM_CYSCREEN)
 *         dpi N                the system DPI
 *         frame_for W H        AdjustWindowRect, WS_CAPTION | WS_SYSMENU
 * Every line is a name and its values, separated by single spaces. */
#define _WIN32_WINNT 0x0600 /* SetProcessDPIAware */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_system(void)
{
    HDC screen = GetDC(NULL);
    printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(NULL, screen);
}

static int print_frame_for(int width, int height)
{
    RECT rc;
    SetRect(&rc, 0, 0, width, height);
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
    RECT frame, client;
    POINT origin = {0, 0};
    if (!GetWindowRect(hwnd, &frame) || !GetClientRect(hwnd, &client) ||
        !ClientToScreen(hwnd, &origin)) {
        fprintf(stderr, "winprobe: the window went away while it was measured\n");
        return 1;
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
    fprintf(stderr, "usage: winprobe window TITLE [SECONDS] | gone TITLE [SECONDS] | system [W H]\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *verb = argc > 1 ? argv[1] : "";
    DWORD deadline;
    int status;

    /* Measure in device pixels, as the DPI-aware program sees itself. */
    SetProcessDPIAware();

    if (!strcmp(verb, "system") && (argc == 2 || argc == 4)) {
        print_system();
        status = argc == 4 ? print_frame_for(atoi(argv[2]), atoi(argv[3])) : 0;
        fflush(stdout);
        return status;
    }
    if ((strcmp(verb, "window") && strcmp(verb, "gone")) || argc < 3 || argc > 4)
        return usage();

    deadline = GetTickCount() + (argc > 3 ? (DWORD)(atof(argv[3]) * 1000) : 0);
    for (;;) {
        if (!strcmp(verb, "gone")) {
            if (!FindWindowA(argv[2], argv[2]))
                return 0;
        } else {
            HWND hwnd = find_ready(argv[2]);
            if (hwnd) {
                status = print_window(hwnd);
                fflush(stdout);
                return status;
            }
        }
        if ((LONG)(GetTickCount() - deadline) >= 0)
            break;
        Sleep(50);
    }

    if (!strcmp(verb, "gone")) {
        fprintf(stderr, "winprobe: a window titled %s is still there\n", argv[2]);
    } else {
        HWND hwnd = FindWindowA(argv[2], argv[2]);
        if (!hwnd)
            fprintf(stderr, "winprobe: no window titled %s\n", argv[2]);
        else
            fprintf(stderr, "winprobe: the window titled %s is %s\n", argv[2],
                    IsWindowVisible(hwnd) ? "not in the foreground" : "not visible");
    }
    return 1;
}
