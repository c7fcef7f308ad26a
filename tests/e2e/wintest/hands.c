/* A person's hands: keys and clicks through SendInput, as the keyboard and
 * the mouse make them, only to the program's window and only while it is
 * in the foreground; when another window holds the foreground, a click on
 * the window's caption takes it back, as a person would. */
#include "kit.h"

#include <limits.h>
#include <string.h>

/* A key's change, as the keyboard makes it. */
static INPUT key_input(WORD vk, BOOL up)
{
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

/* One mouse input at X,Y of the primary screen (absolute coordinates run
 * from 0 to 65535 across it): a move, with a button's change in FLAGS if
 * any. */
static INPUT mouse_input(DWORD flags, long x, long y)
{
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input.mi.dx =
        (LONG)((x * 65536 + GetSystemMetrics(SM_CXSCREEN) / 2) / GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy =
        (LONG)((y * 65536 + GetSystemMetrics(SM_CYSCREEN) / 2) / GetSystemMetrics(SM_CYSCREEN));
    return input;
}

static BOOL send_inputs(INPUT *inputs, UINT count)
{
    const UINT sent = SendInput(count, inputs, sizeof(INPUT));
    if (sent != count)
        return fail("expected SendInput to send %u inputs; it sent %u (error %lu)", count, sent,
                    GetLastError());
    return TRUE;
}

/* Sends INPUTS, one gesture in one SendInput, so that nothing comes between
 * its parts, and only while the program's window is the foreground window:
 * keys and clicks are never sent to another window in front. */
static BOOL send_to_window(struct program *p, INPUT *inputs, UINT count)
{
    if (GetForegroundWindow() != p->hwnd && !take_foreground(p))
        return FALSE;
    return send_inputs(inputs, count);
}

/* Presses and lets go each of the COUNT keys in turn, in one gesture. */
BOOL press(struct program *p, const WORD *keys, int count)
{
    INPUT *inputs;
    BOOL sent;
    int i;
    if (count < 1)
        return fail("expected at least one key to press; asked for %d", count);
    inputs = (INPUT *)HeapAlloc(GetProcessHeap(), 0, sizeof(INPUT) * 2 * (SIZE_T)count);
    if (!inputs)
        return fail("expected memory for the inputs of %d keys", count);
    for (i = 0; i < count; ++i) {
        inputs[2 * i] = key_input(keys[i], FALSE);
        inputs[2 * i + 1] = key_input(keys[i], TRUE);
    }
    sent = send_to_window(p, inputs, (UINT)(2 * count));
    HeapFree(GetProcessHeap(), 0, inputs);
    return sent;
}

BOOL press_escape(struct program *p)
{
    static const WORD escape[] = {VK_ESCAPE};
    return press(p, escape, 1);
}

/* Holds MODIFIER down while pressing KEY (Alt+F4). */
BOOL press_with(struct program *p, WORD modifier, WORD key)
{
    INPUT inputs[4];
    inputs[0] = key_input(modifier, FALSE);
    inputs[1] = key_input(key, FALSE);
    inputs[2] = key_input(key, TRUE);
    inputs[3] = key_input(modifier, TRUE);
    return send_to_window(p, inputs, 4);
}

/* What the program's thread is doing with the mouse and the keyboard; all
 * empty if Windows cannot say. */
GUITHREADINFO program_gui(const struct program *p)
{
    GUITHREADINFO gui;
    memset(&gui, 0, sizeof gui);
    gui.cbSize = sizeof gui;
    if (!GetGUIThreadInfo(p->process.dwThreadId, &gui)) {
        memset(&gui, 0, sizeof gui);
        gui.cbSize = sizeof gui;
    }
    return gui;
}

/* The window that holds the mouse capture in the program's thread. */
static HWND program_capture(const struct program *p)
{
    return program_gui(p).hwndCapture;
}

/* The run of HIT (HTCLOSE, HTCAPTION) along the middle of the caption, as
 * the window itself places it, in the part of the frame on the screen: its
 * first and last x, and its y. */
static BOOL caption_run(struct program *p, LRESULT hit, long *left, long *right, long *y)
{
    struct geometry g;
    RECT shown;
    long x;
    DWORD_PTR at;

    if (!measure(p->hwnd, &g))
        return FALSE;
    shown = clip_to_screen(&g.frame, &g);
    *y = (g.frame.top + g.origin.y) / 2;
    *left = *right = LONG_MIN;
    for (x = shown.left; x < shown.right; ++x) {
        if (!SendMessageTimeoutW(p->hwnd, WM_NCHITTEST, 0, MAKELPARAM((WORD)x, (WORD)*y),
                                 SMTO_ABORTIFHUNG, 1000, &at)) {
            const DWORD error = GetLastError();
            return fail("expected the window to answer WM_NCHITTEST; %s (error %lu)",
                        !program_running(p)  ? "the program has ended"
                        : !IsWindow(p->hwnd) ? "the window is gone"
                                             : "it did not",
                        error);
        }
        if ((LRESULT)at == hit && *left == LONG_MIN)
            *left = x;
        if ((LRESULT)at != hit && *left != LONG_MIN) {
            *right = x - 1;
            break;
        }
    }
    if (*left != LONG_MIN && *right == LONG_MIN)
        *right = shown.right - 1;
    return TRUE;
}

/* Brings the program's window to the foreground as a person would, when
 * another window holds it: one click on its caption, clear of its buttons,
 * and only where nothing covers the caption; up to FOREGROUND_TRIES clicks.
 * The program is left as it is: it does not take the foreground itself,
 * and on Windows a program started by a process that is not in the
 * foreground may not. */
BOOL take_foreground(struct program *p)
{
    HWND holder = GetForegroundWindow();
    int tries;
    if (holder == p->hwnd)
        return TRUE;
    for (tries = 1; tries <= FOREGROUND_TRIES; ++tries) {
        INPUT click[3];
        DWORD start;
        long left;
        long right;
        POINT at;
        HWND under;
        if (!caption_run(p, HTCAPTION, &left, &right, &at.y))
            return FALSE;
        if (left == LONG_MIN)
            return fail_seen("foreground",
                             "expected a caption (HTCAPTION) on the screen at y %ld to click, to "
                             "take the foreground from %s; found none",
                             at.y, describe_window(holder));
        at.x = (left + right) / 2;
        under = GetAncestor(WindowFromPoint(at), GA_ROOT);
        if (under != p->hwnd)
            return fail_seen("foreground",
                             "expected to click the window's caption at %ld,%ld to take the "
                             "foreground from %s; %s covers it there",
                             at.x, at.y, describe_window(holder), describe_window(under));
        click[0] = mouse_input(0, at.x, at.y);
        click[1] = mouse_input(MOUSEEVENTF_LEFTDOWN, at.x, at.y);
        click[2] = mouse_input(MOUSEEVENTF_LEFTUP, at.x, at.y);
        if (!send_inputs(click, 3))
            return FALSE;
        start = GetTickCount();
        while (GetForegroundWindow() != p->hwnd && time_left(start, FOREGROUND_WAIT) &&
               program_running(p))
            Sleep(20);
        if (GetForegroundWindow() == p->hwnd)
            return pass("%s held the foreground; click %d of at most %d on the window's caption, "
                        "at %ld,%ld, brought the window forward",
                        describe_window(holder), tries, FOREGROUND_TRIES, at.x, at.y);
        if (!program_running(p))
            return fail("expected the program to run on while its window is brought forward; "
                        "it ended");
        if (time_up())
            return fail_seen("foreground",
                             "expected the window in the foreground after click %d on its caption "
                             "%s; %s holds it",
                             tries, within(FOREGROUND_WAIT),
                             describe_window(GetForegroundWindow()));
        holder = GetForegroundWindow();
    }
    return fail_seen("foreground",
                     "expected the window in the foreground after %d clicks on its caption; %s "
                     "holds it",
                     FOREGROUND_TRIES, describe_window(holder));
}

/* Presses the left button at X,Y and lets it go once the window has taken
 * the press: a window tracks a press on its close box with the mouse
 * captured, and the release must come to it then. Under Wine an injected
 * press has now and then never reached the window at all (in some runs one
 * click in ten to thirty, the cursor on the close box and nothing
 * captured); a hand that finds nothing happening presses again, and so does
 * this, up to PRESS_TRIES times, saying so. A press goes only to the window
 * in the foreground; its release always follows, so that no button is left
 * down. */
static BOOL click_and_track(struct program *p, long x, long y)
{
    int tries;
    for (tries = 1; tries <= PRESS_TRIES; ++tries) {
        const DWORD start = GetTickCount();
        BOOL tracked = FALSE;
        INPUT move = mouse_input(0, x, y);
        INPUT down = mouse_input(MOUSEEVENTF_LEFTDOWN, x, y);
        INPUT up = mouse_input(MOUSEEVENTF_LEFTUP, x, y);
        /* The hand comes to rest on the close box before it presses: under
         * Wine 10 a press that came with its move was once tracked, and the
         * window never closed on its release. The window is brought forward
         * first, for that takes the hand to the caption. */
        if (!take_foreground(p) || !send_inputs(&move, 1) || !send_to_window(p, &down, 1))
            return FALSE;
        do {
            tracked = program_capture(p) == p->hwnd;
            if (tracked || !program_running(p))
                break;
            Sleep(10);
        } while (time_left(start, PRESS_WAIT));
        if (!send_inputs(&up, 1))
            return FALSE;
        /* A press taken and let go between two looks at the capture closes
         * the window all the same; it is not pressed again. */
        if (!tracked)
            WaitForSingleObject(p->process.hProcess, wait_time(PRESS_WAIT));
        if (tracked || !program_running(p) || !IsWindow(p->hwnd)) {
            if (tries > 1)
                pass("the window took press %d of %d on its close box", tries, PRESS_TRIES);
            return TRUE;
        }
    }
    return fail_seen("close-box",
                     "expected the window to track a press on its close box, with the mouse "
                     "captured, %s; %d presses, %d ms apart, were not tracked",
                     within(PRESS_TRIES * PRESS_WAIT), PRESS_TRIES, PRESS_WAIT);
}

/* The close box, as the window itself places it: the middle of the run of
 * HTCLOSE along the middle of the caption. */
BOOL click_close_box(struct program *p)
{
    long y;
    long x;
    long right;
    long left;

    if (!caption_run(p, HTCLOSE, &left, &right, &y))
        return FALSE;
    if (left == LONG_MIN)
        return fail_seen("close-box",
                         "expected a close box (HTCLOSE) along the caption at y %ld; found none",
                         y);
    x = (left + right) / 2;
    pass("close box from x %ld to %ld at y %ld; clicking at %ld,%ld", left, right, y, x, y);
    if (!click_and_track(p, x, y))
        return FALSE;
    /* Where the click went, and what the program's thread is doing,
     * should the program not end. */
    if (WaitForSingleObject(p->process.hProcess, wait_time(EXIT_WAIT)) == WAIT_TIMEOUT) {
        POINT cursor = {0, 0};
        DWORD_PTR at = HTNOWHERE;
        const GUITHREADINFO gui = program_gui(p);
        GetCursorPos(&cursor);
        SendMessageTimeoutW(p->hwnd, WM_NCHITTEST, 0, MAKELPARAM((WORD)cursor.x, (WORD)cursor.y),
                            SMTO_ABORTIFHUNG, 1000, &at);
        return fail_seen("close-box",
                         "expected the program to end after the click on its close box %s; it "
                         "still runs, the cursor at %ld,%ld (hit test %ld there), the foreground "
                         "window %s, the mouse captured by %s, thread flags 0x%lx",
                         within(EXIT_WAIT), cursor.x, cursor.y, (long)at,
                         GetForegroundWindow() == p->hwnd ? "the program's"
                                                          : describe_window(GetForegroundWindow()),
                         gui.hwndCapture == p->hwnd ? "its window"
                         : gui.hwndCapture          ? "another window"
                                                    : "none",
                         (unsigned long)gui.flags);
    }
    return TRUE;
}
