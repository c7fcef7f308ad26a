/* Pass and fail: one line a check, with the context (the case, and any
 * part of it) in every line, and the tally at the end. */
#include "wintest.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define MAX_CONTEXTS 4

static unsigned passed;
static unsigned failed;
static const char *contexts[MAX_CONTEXTS];
static int depth;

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

/* "[case]", or "[case: part]" within a part of it. */
static void print_prefix(const char *lead)
{
    const int top = depth < MAX_CONTEXTS ? depth : MAX_CONTEXTS;
    int i;
    printf("%s[", lead);
    for (i = 0; i < top; ++i)
        printf("%s%s", i ? ": " : "", contexts[i]);
    printf("] ");
}

static void check_line(const char *lead, const char *format, va_list args)
{
    print_prefix(lead);
    vprintf(format, args);
    putchar('\n');
    fflush(stdout);
}

BOOL pass(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("ok   ", format, args);
    va_end(args);
    ++passed;
    return TRUE;
}

BOOL fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("FAIL ", format, args);
    va_end(args);
    ++failed;
    return FALSE;
}

/* A note for the reader of the output, judging nothing. */
void trace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line("     ", format, args);
    va_end(args);
}

/* What is not run, and why, on a line of its own. */
void skip(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

int summary(void)
{
    printf("%u passed, %u failed\n", passed, failed);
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

BOOL time_left(DWORD start, DWORD limit)
{
    return GetTickCount() - start < limit;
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
