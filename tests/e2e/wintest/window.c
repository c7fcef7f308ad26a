/* What Windows says of a window: where it stands and how large it is, as a
 * DPI-aware process measures it (in device pixels), and who it is. */
#include "kit.h"

#include <stdio.h>
#include <string.h>

BOOL measure(HWND hwnd, struct geometry *g)
{
    HDC screen;
    g->origin.x = g->origin.y = 0;
    if (!GetWindowRect(hwnd, &g->frame) || !GetClientRect(hwnd, &g->client) ||
        !ClientToScreen(hwnd, &g->origin))
        return fail("expected to measure the window; it went away");
    g->style = GetWindowLongW(hwnd, GWL_STYLE);
    g->screenWidth = GetSystemMetrics(SM_CXSCREEN);
    g->screenHeight = GetSystemMetrics(SM_CYSCREEN);
    screen = GetDC(NULL);
    g->dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    return TRUE;
}

RECT client_area(const struct geometry *g)
{
    RECT area;
    SetRect(&area, g->origin.x, g->origin.y, g->origin.x + (g->client.right - g->client.left),
            g->origin.y + (g->client.bottom - g->client.top));
    return area;
}

RECT clip_to_screen(const RECT *area, const struct geometry *g)
{
    RECT shown;
    SetRect(&shown, max(area->left, 0), max(area->top, 0), min(area->right, g->screenWidth),
            min(area->bottom, g->screenHeight));
    return shown;
}

/* A window as a person would tell it apart: its title, its class and its
 * process's image. */
const char *describe_window(HWND hwnd)
{
    static char text[2][4 * MAX_PATH];
    static int next;
    char *out = text[next++ % 2];
    wchar_t title[128] = L"";
    wchar_t className[128] = L"";
    wchar_t image[MAX_PATH] = L"?";
    DWORD size = MAX_PATH;
    DWORD pid = 0;
    HANDLE process;
    if (!hwnd)
        return "no window";
    GetWindowTextW(hwnd, title, 128);
    GetClassNameW(hwnd, className, 128);
    GetWindowThreadProcessId(hwnd, &pid);
    process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process) {
        if (!QueryFullProcessImageNameW(process, 0, image, &size))
            wcscpy(image, L"?");
        CloseHandle(process);
    }
    snprintf(out, sizeof text[0], "the window \"%s\" (class %s) of %s (process %lu)", utf8(title),
             utf8(className), utf8(file_name(image)), (unsigned long)pid);
    return out;
}
