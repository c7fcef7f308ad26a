/* Pass, fail and skip: one line a check, with the context (the case, and
 * any part of it) in every line, the source line of every failure and skip,
 * and the tally at the end; and the run's time limit, which every wait
 * fits in. */
#include "kit.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define MAX_CONTEXTS 4

static unsigned passed;
static unsigned failed;
static unsigned skipped;
static const char *contexts[MAX_CONTEXTS];
static int depth;
/* The run's start and its time limit in milliseconds (0: none). */
static DWORD runStart;
static DWORD runLimit;

void push_context(const char *name)
{
    if (depth < MAX_CONTEXTS)
        contexts[depth] = name;
    ++depth;
}

void pop_context(void)
{
    if (depth > 0)
        --depth;
}

const char *context(void)
{
    const int top = depth < MAX_CONTEXTS ? depth : MAX_CONTEXTS;
    return top ? contexts[top - 1] : "";
}

/* The name of the source file PATH, as a compiler gives it in __FILE__,
 * with either kind of slash. */
static const char *file_name_of(const char *path)
{
    const char *name = path;
    for (; *path; ++path)
        if (*path == '/' || *path == '\\')
            name = path + 1;
    return name;
}

/* "[case] ", or "[case: part] " within a part of it; nothing outside a
 * case. Then "file.c:LINE: " where a failure or a skip was called. */
static void print_prefix(const char *lead, const char *file, int line)
{
    const int top = depth < MAX_CONTEXTS ? depth : MAX_CONTEXTS;
    printf("%s", lead);
    if (top) {
        int i;
        printf("[");
        for (i = 0; i < top; ++i)
            printf("%s%s", i ? ": " : "", contexts[i]);
        printf("] ");
    }
    if (file)
        printf("%s:%d: ", file_name_of(file), line);
}

static void check_line(const char *lead, const char *file, int line, const char *format,
                       va_list args)
{
    print_prefix(lead, file, line);
    vprintf(format, args);
    putchar('\n');
    fflush(stdout);
}

BOOL pass(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("ok   ", NULL, 0, format, args);
    va_end(args);
    ++passed;
    return TRUE;
}

BOOL fail_at(const char *file, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("FAIL ", file, line, format, args);
    va_end(args);
    ++failed;
    return FALSE;
}

/* A note for the reader of the output, judging nothing. */
void trace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("     ", NULL, 0, format, args);
    va_end(args);
}

void skip_at(const char *file, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("skip ", file, line, format, args);
    va_end(args);
    ++skipped;
}

/* A run that made no check proves nothing: it fails. */
int summary(void)
{
    if (!passed && !failed)
        fail("expected at least one check to be made; none was (%u skipped)", skipped);
    printf("%u passed, %u failed, %u skipped\n", passed, failed, skipped);
    fflush(stdout);
    return failed ? 1 : 0;
}

const char *utf8(const wchar_t *text)
{
    static char buffers[4][16 * MAX_PATH];
    static int next;
    char *out = buffers[next++ % 4];
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)sizeof buffers[0], NULL, NULL))
        strcpy(out, "?");
    return out;
}

void set_time_limit(unsigned long seconds)
{
    runStart = GetTickCount();
    runLimit = seconds * 1000;
}

BOOL time_up(void)
{
    return runLimit && GetTickCount() - runStart >= runLimit;
}

DWORD wait_time(DWORD ms)
{
    DWORD left;
    if (!runLimit)
        return ms;
    left = time_up() ? 0 : runLimit - (GetTickCount() - runStart);
    return ms < left ? ms : left;
}

BOOL time_left(DWORD start, DWORD limit)
{
    return GetTickCount() - start < limit && !time_up();
}

const char *within(DWORD limit)
{
    static char text[4][96];
    static int next;
    char *out = text[next++ % 4];
    if (time_up())
        snprintf(out, sizeof text[0], "before the run's time limit (%lu s, --time-limit) ran out",
                 (unsigned long)(runLimit / 1000));
    else
        snprintf(out, sizeof text[0], "within %lu s", (unsigned long)(limit / 1000));
    return out;
}

const wchar_t *file_name(const wchar_t *path)
{
    return wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
}

void beside_file(const wchar_t *file, const wchar_t *name, wchar_t *path)
{
    wchar_t *slash;
    wcscpy(path, file);
    slash = wcsrchr(path, L'\\');
    wcscpy(slash ? slash + 1 : path, name);
}
