/* flood: posts COUNT harmless messages (WM_APP) to the window whose class
 * and title are both TITLE, as fast as its queue takes them, then sets the
 * event "quenzibar-flood-posted" that the replacement d3d9.dll's flood mode
 * waits on while it holds the program.
 *
 *   flood TITLE COUNT
 *
 * Prints "posted N messages in S s (R per second), queue full F times".
 * Windows caps a thread's posted messages (10,000 by default) and
 * PostMessage then fails with ERROR_NOT_ENOUGH_QUOTA: a held program could
 * never make room, so the first refusal lets it go and the post is retried
 * until the queue takes it. Wine has no such cap. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    HWND window;
    HANDLE posted;
    unsigned long count;
    unsigned long sent;
    unsigned long full = 0;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    LARGE_INTEGER frequency;
    double seconds;

    if (argc != 3) {
        fprintf(stderr, "usage: flood TITLE COUNT\n");
        return 2;
    }
    count = strtoul(argv[2], NULL, 10);
    window = FindWindowA(argv[1], argv[1]);
    if (!window) {
        fprintf(stderr, "flood: no window titled %s\n", argv[1]);
        return 1;
    }
    posted = OpenEventA(EVENT_MODIFY_STATE, FALSE, "quenzibar-flood-posted");
    if (!posted) {
        fprintf(stderr, "flood: no program waiting for a flood (error %lu)\n", GetLastError());
        return 1;
    }

    QueryPerformanceCounter(&start);
    for (sent = 0; sent < count; ++sent) {
        while (!PostMessageA(window, WM_APP, sent, 0)) {
            if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) {
                fprintf(stderr, "flood: PostMessage failed after %lu messages (error %lu)\n", sent,
                        GetLastError());
                SetEvent(posted);
                return 1;
            }
            if (full++ == 0)
                SetEvent(posted);
            Sleep(0);
        }
    }
    QueryPerformanceCounter(&end);
    SetEvent(posted);
    CloseHandle(posted);

    QueryPerformanceFrequency(&frequency);
    seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    printf("posted %lu messages in %.3f s (%.0f per second), queue full %lu times\n", count,
           seconds, seconds > 0 ? count / seconds : 0.0, full);
    return 0;
}
