/* What the kit's files share among themselves, and cases need not see. */
#ifndef WINTEST_KIT_H
#define WINTEST_KIT_H

#include "wintest.h"

/* How long each wait may last, in milliseconds. */
#define EXIT_WAIT 10000
#define GONE_WAIT 5000
#define PRESS_WAIT 1000
#define PRESS_TRIES 3
/* A window just shown may take a moment to come to the foreground by
 * itself, unless it has been activated already and lost the foreground or
 * was kept from it; after that, a click on its caption brings it forward,
 * tried up to FOREGROUND_TRIES times, each waited on for FOREGROUND_WAIT. */
#define FOREGROUND_GRACE 1000
#define FOREGROUND_WAIT 2000
#define FOREGROUND_TRIES 3

/* A program under test (process.c). */
struct program
{
    PROCESS_INFORMATION process;
    /* Its window's class, and the window once it is found. */
    const wchar_t *windowClass;
    HWND hwnd;
    /* The file that takes its stdout and stderr, and what was last read of
     * it. */
    wchar_t logPath[MAX_PATH];
    HANDLE log;
    char *output;
    SIZE_T room;
};

/* hands.c: what the program's thread is doing with the mouse and the
 * keyboard; brings its window to the foreground as a person would. */
GUITHREADINFO program_gui(const struct program *p);
BOOL take_foreground(struct program *p);

#endif
