/* quenzibar-tests: end-to-end cases of quenzibar.exe, judged from inside
 * Windows with Win32 alone, so that the same cases run on Windows itself and
 * under Wine. It starts the program, finds its window, measures it, reads
 * its pixels from the screen, uses it through SendInput as a person would,
 * and reads its exit code from the process handle. Its long run drives the
 * program through hundreds of thousands of frames that cost the runtime
 * nothing, and samples from outside it the handles, GDI and USER objects
 * and memory that it holds; its soak, named only, leaves the program
 * running on the real runtime beside the floor program and samples both.
 *
 *   quenzibar-tests [OPTIONS] [CASE...]
 *
 *   --program PATH     the program to test (default: quenzibar.exe beside
 *                      this one)
 *   --d3d9 system|beside
 *                      where the program's d3d9.dll must come from: the
 *                      system folder, or the program's own folder (DXVK, or
 *                      a replacement); by default, beside the program if a
 *                      d3d9.dll stands there, as Windows looks there first
 *   --double DLL       the replacement d3d9.dll that fails on request: its
 *                      cases then test a copy of the program beside it, in
 *                      a temporary folder (default: test-d3d9\d3d9.dll
 *                      beside this program, if it is there); without it,
 *                      they test the program where it stands, beside one
 *   --loaded DLL       a DLL that must be in the program's process once its
 *                      window shows (the runtime's parts); may repeat
 *   --not-loaded DLL   a DLL that must not be; may repeat
 *   --dpi N            the display's DPI must be N
 *   --flood N          how many messages the flood case posts (default
 *                      100000)
 *   --program-env NAME=VALUE
 *                      a variable for the program's environment; may repeat
 *   --floor PATH       the floor program that the soak measures the
 *                      program against: the least code that makes the same
 *                      calls (default: test-d3d9\floor.exe beside this
 *                      program)
 *   --soak SECONDS     how long the soak samples, after its warm-up
 *                      (default 30)
 *   --sample-every SECONDS
 *                      how often the soak samples (default 2)
 *   --report DIR       where a failed check that looks at the screen leaves
 *                      its picture, CASE-CHECK.png (default:
 *                      quenzibar-tests-report in the current folder)
 *   --busy HELPER      a helper of another process (desktop-helper.exe)
 *                      that takes the foreground each time a Quenzibar
 *                      window shows, as a busy desktop does; runs for the
 *                      length of the cases
 *   --no-adapter       leaves the adapter out of the system it prints:
 *                      asking Direct3D for it starts the runtime, about
 *                      half a second under Wine, in each run of a harness
 *                      that runs this program once a case on one system
 *
 *   quenzibar-tests --frame
 *                      prints "frame W H": the frame that a window with the
 *                      program's caption takes around an 800 x 600 client
 *                      on this system, for a set-up that needs it
 *
 * It first prints the system it runs on: Windows' version, Wine's if it is
 * Wine, the screen, and the Direct3D 9 runtime and adapter that the program
 * would find; then whether the program carries a signature, by Windows' own
 * check: valid (with its signer), none (a build made without a key), or
 * invalid, which fails the run. Without a CASE it runs every case that
 * needs no set-up of its own, the replacement's among them when it has one. Each check prints one
 * line, "ok" or "FAIL" with what was expected and what was found; a case
 * stops at its first failure and then shows the last lines of the
 * program's own output (its stderr, captured here). A failed check that
 * looks at the screen leaves a picture of it (--report). Keys and clicks go
 * only to the program's window in the foreground: when another window holds
 * it, a click on the program's caption takes it back, as a person would.
 * The last line is "N passed, M failed"; the exit status is 0 when every
 * check passed, 1 otherwise, 2 for a usage error, and NO_DESKTOP (77) when
 * there is no desktop to judge on (a service, a locked workstation, a
 * disconnected session): then it runs nothing and says so in one line. */
#define _WIN32_WINNT 0x0600 /* SetProcessDPIAware */
#define COBJMACROS
#include <windows.h>
#include <initguid.h> /* WIC's class and formats, defined here */
#include <d3d9.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincodec.h>
#include <winternl.h>
#include <wintrust.h>
#include <softpub.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* What Wine's SDK headers (the clang-cl builds) lack, as Windows' own SDK
 * has it. */
#ifndef GR_GDIOBJECTS
#define GR_GDIOBJECTS 0
#define GR_USEROBJECTS 1
#endif
#ifdef __WINE_WINBASE_H
WINBASEAPI BOOL WINAPI GetProcessHandleCount(HANDLE, PDWORD);
#endif

#define CLASS_NAME L"Quenzibar"
#define CLIENT_WIDTH 800
#define CLIENT_HEIGHT 600
/* The clear colour as GDI reads it from the screen: 0x00RRGGBB in a 32-bit
 * DIB. */
#define TEAL 0x000078A0u
/* What the program's window has: visible, a caption with a system menu, and
 * WS_CLIPSIBLINGS, which Windows adds to every top-level window. */
#define WINDOW_STYLE (WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS)
#define MAX_DLLS 8
/* What the replacement d3d9.dll says first, as it is loaded, and once the
 * program has drawn its 100th frame. */
#define DOUBLE_LOADED "loaded, mode"
#define FRAMES_MARK "100 frames drawn"

/* How long each wait may last, in milliseconds. */
#define WINDOW_WAIT 30000
#define FRAMES_WAIT 5000
#define RUNTIME_WAIT 5000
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
/* The exit status of a run that found no desktop to judge on. */
#define NO_DESKTOP 77
/* The long run, on frames that the replacement d3d9.dll answers at once:
 * the program settles for LONG_RUN_WARM_UP frames, then is sampled every
 * LONG_RUN_SAMPLE_MS until it has drawn LONG_RUN_FRAMES more, which it must
 * do within LONG_RUN_WAIT. Nothing but the program's own code runs per
 * frame, so it may grow by no handle, GDI or USER object, and by one step
 * of the heap's commit (64 KiB) of private bytes at most. */
#define LONG_RUN_WARM_UP 1000
#define LONG_RUN_FRAMES 100000
#define LONG_RUN_SAMPLE_MS 250
#define LONG_RUN_WAIT 60000
#define LONG_RUN_SLACK_KIB 64
/* How long the soak lets the program and the floor settle on the real
 * runtime before its first sample: the runtime's caches fill, shaders are
 * compiled. */
#define SOAK_WARM_UP 5000

/* The soak's verdict on private bytes: the program may grow per frame as
 * much as the floor times FLOOR_MARGIN, plus PRIVATE_SLACK_KIB over the run
 * (for the heap's and the runtime's own steps); growing past that fails it
 * only where it also rose past the floor's share between most pairs of
 * samples. It must present at least MIN_FRAMES frames for that to mean
 * anything. */
#define FLOOR_MARGIN 1.5
#define PRIVATE_SLACK_KIB 48
#define MIN_FRAMES 100
#define MAX_SAMPLES 4096

enum d3d9_place { D3D9_FOUND, D3D9_SYSTEM, D3D9_BESIDE };

static struct
{
    wchar_t program[MAX_PATH];
    enum d3d9_place d3d9;
    wchar_t doubleDll[MAX_PATH];
    const wchar_t *loaded[MAX_DLLS];
    int loadedCount;
    const wchar_t *notLoaded[MAX_DLLS];
    int notLoadedCount;
    int dpi;
    unsigned long floodMessages;
    wchar_t *programEnv[MAX_DLLS];
    int programEnvCount;
    wchar_t floor[MAX_PATH];
    unsigned long soakSeconds;
    unsigned long sampleSeconds;
    wchar_t report[MAX_PATH];
    wchar_t busy[MAX_PATH];
    BOOL noAdapter;
} options = {.d3d9 = D3D9_FOUND,
             .floodMessages = 100000,
             .soakSeconds = 30,
             .sampleSeconds = 2,
             .report = L"quenzibar-tests-report"};

static unsigned passed;
static unsigned failed;
static const char *caseName = "";
/* The replacement d3d9.dll's mode for the case (D3D9_DOUBLE), if it needs
 * the replacement. */
static const wchar_t *caseDouble;
/* The d3d9.dll that the replacement passes calls to in the case, if not
 * the system's. */
static const wchar_t *caseRuntime;

/* The replacement's cases, given the DLL, test a copy of the program beside
 * it, in a temporary folder of their own: Windows loads a d3d9.dll from a
 * program's folder ahead of the system's, and the folder that holds the
 * program is left as it was. The soak copies the floor there too. */
static struct
{
    wchar_t folder[MAX_PATH];
    wchar_t dll[MAX_PATH];
    wchar_t floor[MAX_PATH];
    wchar_t given[MAX_PATH];
} copy;

/* The program under test, for the length of one case. */
struct run_state
{
    PROCESS_INFORMATION process;
    HWND hwnd;
    wchar_t logPath[MAX_PATH];
    HANDLE log;
};
static struct run_state run;

static void check_line(BOOL ok, const char *format, va_list args)
{
    printf("%s [%s] ", ok ? "ok  " : "FAIL", caseName);
    vprintf(format, args);
    putchar('\n');
    fflush(stdout);
}

static BOOL pass(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line(TRUE, format, args);
    va_end(args);
    ++passed;
    return TRUE;
}

static BOOL fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    check_line(FALSE, format, args);
    va_end(args);
    ++failed;
    return FALSE;
}

/* A wide string as UTF-8, for the output, into one of a few rotating
 * buffers. */
static const char *utf8(const wchar_t *text)
{
    static char buffers[4][16 * MAX_PATH];
    static int next;
    char *out = buffers[next++ % 4];
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)sizeof buffers[0], NULL, NULL))
        strcpy(out, "?");
    return out;
}

static BOOL time_left(DWORD start, DWORD limit)
{
    return GetTickCount() - start < limit;
}

static BOOL program_running(void)
{
    return WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT;
}

/* ---- The screen, read and kept ---- */

/* A copy of part of the screen in a 32-bit top-down DIB section: BITS[i]
 * is 0x00RRGGBB. */
struct capture
{
    HDC memory;
    HBITMAP bitmap;
    HGDIOBJ old;
    DWORD *bits;
};

static void release_capture(struct capture *c)
{
    if (c->memory && c->old)
        SelectObject(c->memory, c->old);
    if (c->bitmap)
        DeleteObject(c->bitmap);
    if (c->memory)
        DeleteDC(c->memory);
    memset(c, 0, sizeof *c);
}

/* Copies AREA of the screen (it must be on the screen); says what failed,
 * or returns NULL. */
static const char *capture_screen(const RECT *area, struct capture *c)
{
    const int width = area->right - area->left;
    const int height = area->bottom - area->top;
    BITMAPINFO info;
    HDC screen;
    BOOL copied;

    memset(c, 0, sizeof *c);
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; /* top-down */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    screen = GetDC(NULL);
    c->memory = CreateCompatibleDC(screen);
    c->bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, (void **)&c->bits, NULL, 0);
    if (!c->memory || !c->bitmap) {
        ReleaseDC(NULL, screen);
        release_capture(c);
        return "no bitmap to read the screen into";
    }
    c->old = SelectObject(c->memory, c->bitmap);
    copied = BitBlt(c->memory, 0, 0, width, height, screen, area->left, area->top, SRCCOPY);
    GdiFlush();
    ReleaseDC(NULL, screen);
    if (!copied) {
        release_capture(c);
        return "BitBlt from the screen failed";
    }
    return NULL;
}

/* Writes the 32-bit top-down pixels of a WIDTH x HEIGHT capture to PATH as
 * a 24-bit PNG, through Windows' imaging component (WIC); says what
 * failed, or returns NULL. */
static const char *write_png(const wchar_t *path, const DWORD *bits, int width, int height)
{
    static char why[128];
    const UINT stride = (UINT)width * 3;
    IWICImagingFactory *factory = NULL;
    IWICStream *stream = NULL;
    IWICBitmapEncoder *encoder = NULL;
    IWICBitmapFrameEncode *frame = NULL;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    BYTE *rows = (BYTE *)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)stride * height);
    const char *step = "CoCreateInstance(CLSID_WICImagingFactory)";
    HRESULT hr = rows ? S_OK : E_OUTOFMEMORY;
    long i;

    for (i = 0; rows && i < (long)width * height; ++i) {
        rows[i * 3] = (BYTE)bits[i];
        rows[i * 3 + 1] = (BYTE)(bits[i] >> 8);
        rows[i * 3 + 2] = (BYTE)(bits[i] >> 16);
    }
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(&CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                              &IID_IWICImagingFactory, (void **)&factory);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICImagingFactory_CreateStream(factory, &stream)))
        step = "IWICStream::InitializeFromFilename";
    if (SUCCEEDED(hr) &&
        SUCCEEDED(hr = IWICStream_InitializeFromFilename(stream, path, GENERIC_WRITE)))
        step = "IWICImagingFactory::CreateEncoder(PNG)";
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICImagingFactory_CreateEncoder(
                                       factory, &GUID_ContainerFormatPng, NULL, &encoder)))
        step = "IWICBitmapEncoder::Initialize";
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICBitmapEncoder_Initialize(encoder, (IStream *)stream,
                                                                     WICBitmapEncoderNoCache)))
        step = "IWICBitmapEncoder::CreateNewFrame";
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICBitmapEncoder_CreateNewFrame(encoder, &frame, NULL)) &&
        SUCCEEDED(hr = IWICBitmapFrameEncode_Initialize(frame, NULL)) &&
        SUCCEEDED(hr = IWICBitmapFrameEncode_SetSize(frame, (UINT)width, (UINT)height)))
        step = "IWICBitmapFrameEncode::SetPixelFormat(24bppBGR)";
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICBitmapFrameEncode_SetPixelFormat(frame, &format)) &&
        !IsEqualGUID(&format, &GUID_WICPixelFormat24bppBGR))
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICBitmapFrameEncode_WritePixels(
                                       frame, (UINT)height, stride, stride * (UINT)height, rows)))
        step = "the PNG's commit";
    if (SUCCEEDED(hr) && SUCCEEDED(hr = IWICBitmapFrameEncode_Commit(frame)))
        hr = IWICBitmapEncoder_Commit(encoder);
    if (frame)
        IWICBitmapFrameEncode_Release(frame);
    if (encoder)
        IWICBitmapEncoder_Release(encoder);
    if (stream)
        IWICStream_Release(stream);
    if (factory)
        IWICImagingFactory_Release(factory);
    if (rows)
        HeapFree(GetProcessHeap(), 0, rows);
    if (SUCCEEDED(hr))
        return NULL;
    DeleteFileW(path);
    sprintf(why, "%s failed (hr 0x%08lx)", step, (unsigned long)hr);
    return why;
}

/* Keeps what the primary screen shows now in options.report, as
 * CASE-CHECK.png, and says where in TEXT ("picture: PATH"), or why there is
 * none ("no picture: ..."). */
static void keep_screen(const char *check, char *text, size_t size)
{
    RECT screen;
    struct capture c;
    wchar_t folder[MAX_PATH];
    char narrow[128];
    wchar_t name[128];
    wchar_t path[MAX_PATH];
    const char *why;
    int error;

    SetRect(&screen, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    snprintf(narrow, sizeof narrow, "%s-%s", caseName, check);
    MultiByteToWideChar(CP_UTF8, 0, narrow, -1, name, 128);
    if (!GetFullPathNameW(options.report, MAX_PATH, folder, NULL) ||
        _snwprintf(path, MAX_PATH, L"%ls\\%ls.png", folder, name) < 0) {
        snprintf(text, size, "no picture: the folder %s is too long", utf8(options.report));
        return;
    }
    error = SHCreateDirectoryExW(NULL, folder, NULL);
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
        snprintf(text, size, "no picture: could not make the folder %s (error %d)", utf8(folder),
                 error);
        return;
    }
    why = capture_screen(&screen, &c);
    if (!why) {
        why = write_png(path, c.bits, screen.right, screen.bottom);
        release_capture(&c);
    }
    if (why)
        snprintf(text, size, "no picture: %s", why);
    else
        snprintf(text, size, "picture: %s", utf8(path));
}

/* A failed check that looks at the screen or the window: its FAIL line
 * names the picture of what the screen showed at that moment. */
static BOOL fail_seen(const char *check, const char *format, ...)
{
    static char message[4096];
    char picture[4 * MAX_PATH];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    keep_screen(check, picture, sizeof picture);
    return fail("%s (%s)", message, picture);
}

/* The name of the file at PATH. */
static const wchar_t *file_name(const wchar_t *path)
{
    return wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
}

/* A window as a person would tell it apart: its title, its class and its
 * process's image. */
static const char *describe_window(HWND hwnd)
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

/* ---- The program's life ---- */

static BOOL expect_double_in_effect(const wchar_t *exe);

/* Starts EXE with the arguments after its name and the window that
 * STARTUPINFO asks for, its stderr into a file of its own; in the
 * replacement's cases, on the replacement. */
static BOOL start_exe(const wchar_t *exe, const wchar_t *arguments, WORD showWindow)
{
    static wchar_t commandLine[32768];
    wchar_t tempDir[MAX_PATH];
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    STARTUPINFOW si;
    HANDLE log;
    int i;

    memset(&run, 0, sizeof run);
    if (!GetTempPathW(MAX_PATH, tempDir) || !GetTempFileNameW(tempDir, L"qzb", 0, run.logPath))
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
    SetEnvironmentVariableW(L"D3D9_DOUBLE", caseDouble);
    for (i = 0; i < options.programEnvCount; ++i) {
        wchar_t *equals = wcschr(options.programEnv[i], L'=');
        *equals = 0;
        SetEnvironmentVariableW(options.programEnv[i], equals + 1);
        *equals = L'=';
    }
    _snwprintf(commandLine, sizeof commandLine / sizeof commandLine[0] - 1, L"\"%ls\"%ls%ls", exe,
               arguments[0] ? L" " : L"", arguments);
    if (!CreateProcessW(exe, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &run.process))
        return fail("expected %s to start; CreateProcess failed (error %lu)", utf8(exe),
                    GetLastError());
    return !caseDouble || expect_double_in_effect(exe);
}

static BOOL start_program(const wchar_t *arguments, WORD showWindow)
{
    return start_exe(options.program, arguments, showWindow);
}

/* What the program has written to stderr so far. */
static const char *program_output(void)
{
    static char text[1 << 18];
    HANDLE file;
    DWORD read = 0;
    file = CreateFileW(run.logPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        if (!ReadFile(file, text, sizeof text - 1, &read, NULL))
            read = 0;
        CloseHandle(file);
    }
    text[read] = 0;
    return text;
}

/* The last lines of what the program wrote to stderr, indented. */
static void show_program_output(void)
{
    static char text[1 << 18];
    const char *line;
    int lines = 0;
    int skip;
    strcpy(text, program_output());
    for (line = text; *line; ++line)
        lines += *line == '\n';
    skip = lines > 20 ? lines - 20 : 0;
    for (line = strtok(text, "\r\n"); line; line = strtok(NULL, "\r\n"))
        if (skip-- <= 0)
            printf("  program: %s\n", line);
    fflush(stdout);
}

/* The rest of the replacement d3d9.dll's first line that begins with
 * TEXT, or NULL. */
static const char *double_said(const char *text)
{
    const char *line = program_output();
    const size_t length = strlen(text);
    for (; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL)
        if (strncmp(line, "d3d9 double: ", 13) == 0 && strncmp(line + 13, text, length) == 0)
            return line + 13 + length;
    return NULL;
}

/* Waits up to SECONDS for the replacement d3d9.dll to say TEXT, which a
 * program that has ended no longer does. */
static BOOL wait_for_double(const char *text, int seconds)
{
    const DWORD start = GetTickCount();
    DWORD code = 0;
    while (!double_said(text)) {
        if (!program_running() && !double_said(text)) {
            GetExitCodeProcess(run.process.hProcess, &code);
            return fail("expected the replacement d3d9.dll to say \"%s\"; the program ended "
                        "first, with exit code %ld",
                        text, (long)code);
        }
        if (!time_left(start, (DWORD)seconds * 1000))
            return fail("expected the replacement d3d9.dll to say \"%s\" within %d s; it did not",
                        text, seconds);
        Sleep(50);
    }
    return pass("the replacement d3d9.dll said \"%s\"", text);
}

/* Ends the case: stops the program if it still runs, and forgets it. */
static void end_program(void)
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

/* Process PID's top-level window of class CLASS_NAME (of any class, if
 * NULL), if it has one. */
static HWND find_window_of(DWORD pid, const wchar_t *className)
{
    struct window_search search = {pid, className, NULL};
    EnumWindows(match_window, (LPARAM)&search);
    return search.found;
}

/* The program's top-level window of its own class, if it has one. */
static HWND find_window(void)
{
    return find_window_of(run.process.dwProcessId, CLASS_NAME);
}

/* The files of the modules loaded in the program's process, by path; how
 * many. */
static int loaded_modules(const wchar_t **paths)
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

static BOOL take_foreground(void);
static GUITHREADINFO program_gui(void);

/* Waits for the window to be shown, then for it to be in the foreground,
 * where keys reach it: it may come there by itself (Windows lets a program
 * started by the foreground process take it), or be brought there. */
static BOOL wait_for_window(void)
{
    const DWORD start = GetTickCount();
    DWORD shown = 0;
    BOOL visible = FALSE;
    DWORD code = 0;
    wchar_t title[64] = L"";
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
            return fail("expected a window of class Quenzibar; the program ended first, "
                        "with exit code %ld",
                        (long)code);
        }
        Sleep(50);
    } while (time_left(start, WINDOW_WAIT));
    if (!hwnd)
        return fail_seen("window", "expected a window of class Quenzibar within %d s; found none",
                         WINDOW_WAIT / 1000);
    if (!IsWindowVisible(hwnd))
        return fail_seen("window", "expected the window visible within %d s; it is not visible",
                         WINDOW_WAIT / 1000);
    GetWindowTextW(hwnd, title, 64);
    if (wcscmp(title, L"Quenzibar") != 0)
        return fail_seen("window", "expected the title Quenzibar; found \"%s\"", utf8(title));
    run.hwnd = hwnd;
    if (!take_foreground())
        return FALSE;
    return pass("window of class and title Quenzibar, visible and in the foreground");
}

/* Waits for the program to end; its exit code must be EXPECTED, and its
 * window gone with it. */
static BOOL expect_exit(DWORD expected)
{
    DWORD code = 0;
    DWORD start;
    if (WaitForSingleObject(run.process.hProcess, EXIT_WAIT) != WAIT_OBJECT_0)
        return fail_seen("exit",
                         "expected the program to end with exit code %ld within %d s; it still "
                         "runs, %s in the foreground",
                         (long)expected, EXIT_WAIT / 1000, describe_window(GetForegroundWindow()));
    GetExitCodeProcess(run.process.hProcess, &code);
    if (code != expected)
        return fail("expected exit code %ld; found %ld", (long)expected, (long)code);
    pass("exit code %ld", (long)code);
    start = GetTickCount();
    while (find_window() && time_left(start, GONE_WAIT))
        Sleep(50);
    if (find_window())
        return fail_seen("window-gone",
                         "expected the window to go with the program; it is still there after %d s",
                         GONE_WAIT / 1000);
    return pass("no window left");
}

/* ---- What Windows says of the window ---- */

/* Where a module's file lies: beside the program, in the system folder
 * (for a 32-bit program on 64-bit Windows, SysWOW64), or elsewhere. */
enum place { ELSEWHERE, BESIDE, SYSTEM };

static enum place place_of(const wchar_t *path)
{
    wchar_t folder[MAX_PATH];
    wchar_t mine[MAX_PATH];
    wchar_t system[MAX_PATH] = L"";
    wchar_t wow64[MAX_PATH] = L"";
    wchar_t *slash;
    wcscpy(folder, path);
    slash = wcsrchr(folder, L'\\');
    if (slash)
        *slash = 0;
    wcscpy(mine, options.program);
    slash = wcsrchr(mine, L'\\');
    if (slash)
        *slash = 0;
    GetSystemDirectoryW(system, MAX_PATH);
    GetSystemWow64DirectoryW(wow64, MAX_PATH);
    if (_wcsicmp(folder, mine) == 0)
        return BESIDE;
    if (_wcsicmp(folder, system) == 0 || (wow64[0] && _wcsicmp(folder, wow64) == 0))
        return SYSTEM;
    return ELSEWHERE;
}

/* A file beside the program, by name. */
static void beside_program(const wchar_t *program, const wchar_t *name, wchar_t *path)
{
    wchar_t *slash;
    wcscpy(path, program);
    slash = wcsrchr(path, L'\\');
    wcscpy(slash ? slash + 1 : path, name);
}

/* Set once the replacement d3d9.dll is found not to serve the program:
 * the cases that need it are then not run, but named. */
static BOOL doubleIdle;
static char notRun[1024];

/* Whether the replacement d3d9.dll beside EXE serves the process just
 * started. The replacement says so as it is loaded, with the program's
 * imports, before the program makes any window: a process that ends
 * without a word from it, or that has a window and no word, is served by
 * another runtime. (Which d3d9.dll a process has loaded does not tell:
 * Wine names its own after the file it found beside the program.) Said
 * once; the cases that need the replacement are then left out. */
static BOOL expect_double_in_effect(const wchar_t *exe)
{
    wchar_t replacement[MAX_PATH];
    char found[128] = "the program ended";
    const DWORD start = GetTickCount();
    BOOL shown = FALSE;
    DWORD code = 0;

    beside_program(exe, L"d3d9.dll", replacement);
    for (;;) {
        /* The window is looked for before the line is read: once a window
         * is there, so is the line, if it ever comes. */
        shown = find_window_of(run.process.dwProcessId, NULL) != NULL;
        if (shown || double_said(DOUBLE_LOADED) || !program_running() ||
            !time_left(start, WINDOW_WAIT))
            break;
        Sleep(50);
    }
    if (double_said(DOUBLE_LOADED))
        return TRUE;
    doubleIdle = TRUE;
    if (program_running() && shown)
        snprintf(found, sizeof found, "the program's window came up all the same");
    else if (program_running())
        snprintf(found, sizeof found, "the program still runs after %d s", WINDOW_WAIT / 1000);
    else if (GetExitCodeProcess(run.process.hProcess, &code))
        snprintf(found, sizeof found, "the program ended with exit code %ld", (long)code);
    return fail("expected the replacement d3d9.dll beside the program (%s) to serve it, as it says "
                "when the program loads it; it said nothing, and %s. Windows "
                "loads a d3d9.dll from a program's own folder ahead of the system's; Wine does so "
                "only when told to (WINEDLLOVERRIDES=d3d9=n,b). The cases that need the "
                "replacement are not run",
                utf8(replacement), found);
}

/* Whether the program's runtime is a d3d9.dll beside it (DXVK) rather than
 * the system's: as asked, or else as Windows finds it, for a d3d9.dll in a
 * program's folder comes before the system's. The replacement's cases put
 * their own beside the program, and it loads the system's, or the runtime
 * the case names (caseRuntime). */
static BOOL runtime_beside(void)
{
    wchar_t path[MAX_PATH];
    if (options.d3d9 != D3D9_FOUND || caseDouble)
        return options.d3d9 == D3D9_BESIDE || caseRuntime;
    beside_program(options.program, L"d3d9.dll", path);
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* The runtime in the program's process: which d3d9.dll, from where, and
 * the DLLs that must and must not be there. The program's d3d9.dll comes
 * from the system folder, or from beside it (DXVK); the replacement's
 * stands beside it and loads the system's. The window shows before the
 * device is created, so the runtime's parts may take a moment to come. */
static BOOL expect_runtime(void)
{
    const wchar_t *paths[1024];
    wchar_t d3d9s[4 * MAX_PATH];
    const wchar_t *missing;
    int i;
    int j;
    const DWORD start = GetTickCount();
    const BOOL runtimeBeside = runtime_beside();
    const BOOL wantBeside = runtimeBeside || caseDouble;
    const BOOL wantSystem = !runtimeBeside;
    BOOL beside;
    BOOL system;
    BOOL found[MAX_DLLS];

    for (;;) {
        const int count = loaded_modules(paths);
        d3d9s[0] = 0;
        missing = NULL;
        beside = system = FALSE;
        memset(found, 0, sizeof found);
        for (i = 0; i < count; ++i) {
            const wchar_t *name = file_name(paths[i]);
            if (_wcsicmp(name, L"d3d9.dll") == 0) {
                const enum place place = place_of(paths[i]);
                beside |= place == BESIDE;
                system |= place == SYSTEM;
                if (wcslen(d3d9s) + wcslen(paths[i]) + 3 < sizeof d3d9s / sizeof d3d9s[0]) {
                    if (d3d9s[0])
                        wcscat(d3d9s, L", ");
                    wcscat(d3d9s, paths[i]);
                }
            }
            for (j = 0; j < options.loadedCount; ++j)
                found[j] |= _wcsicmp(name, options.loaded[j]) == 0;
            for (j = 0; j < options.notLoadedCount; ++j)
                if (_wcsicmp(name, options.notLoaded[j]) == 0)
                    return fail("expected no %s in the program's process; found %s",
                                utf8(options.notLoaded[j]), utf8(paths[i]));
        }
        for (j = 0; j < options.loadedCount; ++j)
            if (!found[j])
                missing = options.loaded[j];
        if (((beside || !wantBeside) && (system || !wantSystem) && !missing) ||
            !time_left(start, RUNTIME_WAIT) || !program_running())
            break;
        Sleep(100);
    }
    if (wantBeside && !beside)
        return fail("expected a d3d9.dll from the program's folder; found %s",
                    d3d9s[0] ? utf8(d3d9s) : "none");
    if (wantSystem && !system)
        return fail("expected the system's d3d9.dll; found %s", d3d9s[0] ? utf8(d3d9s) : "none");
    if (missing)
        return fail("expected %s in the program's process beside %s; found none", utf8(missing),
                    utf8(d3d9s));
    return pass("runtime: %s%s", utf8(d3d9s),
                options.loadedCount ? ", with the runtime's DLLs" : "");
}

struct geometry
{
    RECT frame;
    RECT client;
    POINT origin;
    LONG style;
    int screenWidth;
    int screenHeight;
    int dpi;
};

static BOOL measure(struct geometry *g)
{
    HDC screen;
    g->origin.x = g->origin.y = 0;
    if (!GetWindowRect(run.hwnd, &g->frame) || !GetClientRect(run.hwnd, &g->client) ||
        !ClientToScreen(run.hwnd, &g->origin))
        return fail("expected to measure the window; it went away");
    g->style = GetWindowLongW(run.hwnd, GWL_STYLE);
    g->screenWidth = GetSystemMetrics(SM_CXSCREEN);
    g->screenHeight = GetSystemMetrics(SM_CYSCREEN);
    screen = GetDC(NULL);
    g->dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    return TRUE;
}

/* The colours of the part of the client area that is on the screen, read
 * from the screen: the number of pixels that are not teal, and the first
 * colour that is not. */
struct pixels
{
    RECT area;
    long count;
    long wrong;
    DWORD firstWrong;
    long firstWrongCount;
};

static BOOL read_pixels(const struct geometry *g, struct pixels *p)
{
    struct capture c;
    const char *why;
    long i;

    SetRect(&p->area, g->origin.x, g->origin.y, g->origin.x + (g->client.right - g->client.left),
            g->origin.y + (g->client.bottom - g->client.top));
    p->area.left = max(p->area.left, 0);
    p->area.top = max(p->area.top, 0);
    p->area.right = min(p->area.right, g->screenWidth);
    p->area.bottom = min(p->area.bottom, g->screenHeight);
    p->count = p->wrong = p->firstWrongCount = 0;
    p->firstWrong = 0;
    if (p->area.right <= p->area.left || p->area.bottom <= p->area.top)
        return TRUE;
    why = capture_screen(&p->area, &c);
    if (why)
        return fail("expected to read the client's pixels from the screen; %s", why);
    p->count = (long)(p->area.right - p->area.left) * (p->area.bottom - p->area.top);
    for (i = 0; i < p->count; ++i) {
        const DWORD colour = c.bits[i] & 0xFFFFFFu;
        if (colour == TEAL)
            continue;
        if (!p->wrong++)
            p->firstWrong = colour;
        if (colour == p->firstWrong)
            ++p->firstWrongCount;
    }
    release_capture(&c);
    return TRUE;
}

/* Every pixel of the client area that is on the screen is teal, once the
 * first frames are there: after FRAMES_WAIT, or, on the replacement
 * d3d9.dll, as soon as it says that FRAMES_MARK frames are presented, which
 * the screen then shows. */
static BOOL expect_teal(const struct geometry *g)
{
    struct pixels p;
    const DWORD start = GetTickCount();
    do {
        const BOOL presented = caseDouble && double_said(FRAMES_MARK);
        if (!read_pixels(g, &p))
            return FALSE;
        if (!p.wrong || presented)
            break;
        Sleep(100);
    } while (time_left(start, FRAMES_WAIT));
    if (p.wrong)
        return fail_seen("teal",
                         "expected all %ld client pixels on the screen (%ldx%ld at %ld,%ld) to be "
                         "(0,120,160); found %ld others, the first (%lu,%lu,%lu), %ld of that",
                         p.count, p.area.right - p.area.left, p.area.bottom - p.area.top,
                         p.area.left, p.area.top, p.wrong, (p.firstWrong >> 16) & 0xFF,
                         (p.firstWrong >> 8) & 0xFF, p.firstWrong & 0xFF, p.firstWrongCount);
    return pass("all %ld client pixels on the screen are (0,120,160)", p.count);
}

/* An exact 800 x 600 client in a frame centred on the primary screen, with
 * the program's style, all teal where it is on the screen. */
static BOOL expect_window(void)
{
    struct geometry g;
    long cw;
    long ch;
    long fw;
    long fh;
    long x;
    long y;
    if (!measure(&g))
        return FALSE;
    cw = g.client.right - g.client.left;
    ch = g.client.bottom - g.client.top;
    fw = g.frame.right - g.frame.left;
    fh = g.frame.bottom - g.frame.top;
    printf("     [%s] screen %dx%d (dpi %d), frame %ldx%ld at %ld,%ld, client %ldx%ld at %ld,%ld, "
           "style 0x%08lx\n",
           caseName, g.screenWidth, g.screenHeight, g.dpi, fw, fh, g.frame.left, g.frame.top, cw,
           ch, g.origin.x, g.origin.y, (unsigned long)g.style);
    if (options.dpi && g.dpi != options.dpi)
        return fail_seen("dpi", "expected the display at %d DPI; found %d", options.dpi, g.dpi);
    if (options.dpi)
        pass("display at %d DPI", g.dpi);
    if (cw != CLIENT_WIDTH || ch != CLIENT_HEIGHT)
        return fail_seen("client", "expected a client area of %dx%d; found %ldx%ld", CLIENT_WIDTH,
                         CLIENT_HEIGHT, cw, ch);
    pass("client area %ldx%ld", cw, ch);
    /* C's division truncates toward zero, as the program's must. */
    x = (g.screenWidth - fw) / 2;
    y = (g.screenHeight - fh) / 2;
    if (g.frame.left != x || g.frame.top != y)
        return fail_seen(
            "centred",
            "expected the %ldx%ld frame centred on the %dx%d screen at %ld,%ld; found it "
            "at %ld,%ld",
            fw, fh, g.screenWidth, g.screenHeight, x, y, g.frame.left, g.frame.top);
    pass("frame centred at %ld,%ld", x, y);
    if ((DWORD)g.style != WINDOW_STYLE)
        return fail_seen("style", "expected style 0x%08lx; found 0x%08lx",
                         (unsigned long)WINDOW_STYLE, (unsigned long)g.style);
    pass("style 0x%08lx", (unsigned long)g.style);
    return expect_teal(&g);
}

/* ---- A person's hands ---- */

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
static BOOL send_to_window(INPUT *inputs, UINT count)
{
    if (GetForegroundWindow() != run.hwnd && !take_foreground())
        return FALSE;
    return send_inputs(inputs, count);
}

/* Presses and lets go each key in turn. */
static BOOL press(const WORD *keys, int count)
{
    INPUT inputs[16];
    int i;
    for (i = 0; i < count && i < 8; ++i) {
        inputs[2 * i] = key_input(keys[i], FALSE);
        inputs[2 * i + 1] = key_input(keys[i], TRUE);
    }
    return send_to_window(inputs, (UINT)(2 * i));
}

static BOOL press_escape(void)
{
    static const WORD escape[] = {VK_ESCAPE};
    return press(escape, 1);
}

/* Holds MODIFIER down while pressing KEY (Alt+F4). */
static BOOL press_with(WORD modifier, WORD key)
{
    INPUT inputs[4];
    inputs[0] = key_input(modifier, FALSE);
    inputs[1] = key_input(key, FALSE);
    inputs[2] = key_input(key, TRUE);
    inputs[3] = key_input(modifier, TRUE);
    return send_to_window(inputs, 4);
}

/* What the program's thread is doing with the mouse and the keyboard; all
 * empty if Windows cannot say. */
static GUITHREADINFO program_gui(void)
{
    GUITHREADINFO gui;
    memset(&gui, 0, sizeof gui);
    gui.cbSize = sizeof gui;
    if (!GetGUIThreadInfo(run.process.dwThreadId, &gui)) {
        memset(&gui, 0, sizeof gui);
        gui.cbSize = sizeof gui;
    }
    return gui;
}

/* The window that holds the mouse capture in the program's thread. */
static HWND program_capture(void)
{
    return program_gui().hwndCapture;
}

/* The run of HIT (HTCLOSE, HTCAPTION) along the middle of the caption, as
 * the window itself places it, in the part of the frame on the screen: its
 * first and last x, and its y. */
static BOOL caption_run(LRESULT hit, long *left, long *right, long *y)
{
    struct geometry g;
    long x;
    long last;
    DWORD_PTR at;

    if (!measure(&g))
        return FALSE;
    *y = (g.frame.top + g.origin.y) / 2;
    *left = *right = LONG_MIN;
    last = min(g.frame.right, (long)g.screenWidth) - 1;
    for (x = max(g.frame.left, 0L); x <= last; ++x) {
        if (!SendMessageTimeoutW(run.hwnd, WM_NCHITTEST, 0, MAKELPARAM((WORD)x, (WORD)*y),
                                 SMTO_ABORTIFHUNG, 1000, &at)) {
            const DWORD error = GetLastError();
            return fail("expected the window to answer WM_NCHITTEST; %s (error %lu)",
                        !program_running()    ? "the program has ended"
                        : !IsWindow(run.hwnd) ? "the window is gone"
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
        *right = last;
    return TRUE;
}

/* Brings the program's window to the foreground as a person would, when
 * another window holds it: one click on its caption, clear of its buttons,
 * and only where nothing covers the caption; up to FOREGROUND_TRIES clicks.
 * The program is left as it is: it does not take the foreground itself,
 * and on Windows a program started by a process that is not in the
 * foreground may not. */
static BOOL take_foreground(void)
{
    HWND holder = GetForegroundWindow();
    int tries;
    if (holder == run.hwnd)
        return TRUE;
    for (tries = 1; tries <= FOREGROUND_TRIES; ++tries) {
        INPUT click[3];
        DWORD start;
        long left;
        long right;
        POINT at;
        HWND under;
        if (!caption_run(HTCAPTION, &left, &right, &at.y))
            return FALSE;
        if (left == LONG_MIN)
            return fail_seen("foreground",
                             "expected a caption (HTCAPTION) on the screen at y %ld to click, to "
                             "take the foreground from %s; found none",
                             at.y, describe_window(holder));
        at.x = (left + right) / 2;
        under = GetAncestor(WindowFromPoint(at), GA_ROOT);
        if (under != run.hwnd)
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
        while (GetForegroundWindow() != run.hwnd && time_left(start, FOREGROUND_WAIT) &&
               program_running())
            Sleep(20);
        if (GetForegroundWindow() == run.hwnd)
            return pass("%s held the foreground; click %d of at most %d on the window's caption, "
                        "at %ld,%ld, brought the window forward",
                        describe_window(holder), tries, FOREGROUND_TRIES, at.x, at.y);
        if (!program_running())
            return fail("expected the program to run on while its window is brought forward; "
                        "it ended");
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
static BOOL click_and_track(long x, long y)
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
        if (!take_foreground() || !send_inputs(&move, 1) || !send_to_window(&down, 1))
            return FALSE;
        do {
            tracked = program_capture() == run.hwnd;
            if (tracked || !program_running())
                break;
            Sleep(10);
        } while (time_left(start, PRESS_WAIT));
        if (!send_inputs(&up, 1))
            return FALSE;
        /* A press taken and let go between two looks at the capture closes
         * the window all the same; it is not pressed again. */
        if (!tracked)
            WaitForSingleObject(run.process.hProcess, PRESS_WAIT);
        if (tracked || !program_running() || !IsWindow(run.hwnd)) {
            if (tries > 1)
                pass("the window took press %d of %d on its close box", tries, PRESS_TRIES);
            return TRUE;
        }
    }
    return fail_seen("close-box",
                     "expected the window to track a press on its close box, with the mouse "
                     "captured; %d presses, %d ms apart, were not tracked",
                     PRESS_TRIES, PRESS_WAIT);
}

/* The close box, as the window itself places it: the middle of the run of
 * HTCLOSE along the middle of the caption. */
static BOOL click_close_box(void)
{
    long y;
    long x;
    long right;
    long left;

    if (!caption_run(HTCLOSE, &left, &right, &y))
        return FALSE;
    if (left == LONG_MIN)
        return fail_seen("close-box",
                         "expected a close box (HTCLOSE) along the caption at y %ld; found none",
                         y);
    x = (left + right) / 2;
    pass("close box from x %ld to %ld at y %ld; clicking at %ld,%ld", left, right, y, x, y);
    if (!click_and_track(x, y))
        return FALSE;
    /* Where the click went, and what the program's thread is doing,
     * should the program not end. */
    if (WaitForSingleObject(run.process.hProcess, EXIT_WAIT) == WAIT_TIMEOUT) {
        POINT cursor = {0, 0};
        DWORD_PTR at = HTNOWHERE;
        const GUITHREADINFO gui = program_gui();
        GetCursorPos(&cursor);
        SendMessageTimeoutW(run.hwnd, WM_NCHITTEST, 0, MAKELPARAM((WORD)cursor.x, (WORD)cursor.y),
                            SMTO_ABORTIFHUNG, 1000, &at);
        return fail_seen("close-box",
                         "expected the program to end after the click on its close box; it still "
                         "runs, the cursor at %ld,%ld (hit test %ld there), the foreground window "
                         "%s, the mouse captured by %s, thread flags 0x%lx",
                         cursor.x, cursor.y, (long)at,
                         GetForegroundWindow() == run.hwnd ? "the program's"
                                                           : describe_window(GetForegroundWindow()),
                         gui.hwndCapture == run.hwnd ? "its window"
                         : gui.hwndCapture           ? "another window"
                                                     : "none",
                         (unsigned long)gui.flags);
    }
    return TRUE;
}

/* ---- The cases ---- */

/* Starts the program and checks its window and runtime. */
static BOOL start_and_check(const wchar_t *arguments, WORD showWindow)
{
    return start_program(arguments, showWindow) && wait_for_window() && expect_runtime() &&
           expect_window();
}

static BOOL case_window(void)
{
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    return press_escape() && expect_exit(0);
}

static BOOL case_close_box(void)
{
    return start_and_check(L"", SW_SHOWDEFAULT) && click_close_box() && expect_exit(0);
}

static BOOL case_alt_f4(void)
{
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    return press_with(VK_MENU, VK_F4) && expect_exit(0);
}

static BOOL case_other_keys(void)
{
    static const WORD keys[] = {'A', VK_SPACE, VK_RETURN, VK_TAB, VK_BACK};
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    if (!press(keys, sizeof keys / sizeof keys[0]))
        return FALSE;
    Sleep(1000);
    if (!program_running())
        return fail("expected the program to go on after A, Space, Return, Tab and Backspace; "
                    "it ended");
    pass("the program goes on after A, Space, Return, Tab and Backspace");
    if (!wait_for_window() || !expect_window())
        return FALSE;
    return press_escape() && expect_exit(0);
}

/* Waits up to FRAMES_WAIT for the client's pixels on the screen to be all
 * teal, measuring the window afresh each time, and leaves the last
 * measurement in G and P: for a window that is still coming, whose place
 * may change. */
static BOOL wait_for_frames(struct geometry *g, struct pixels *p)
{
    const DWORD start = GetTickCount();
    do {
        if (!measure(g) || !read_pixels(g, p))
            return FALSE;
        if (p->count && !p->wrong)
            break;
        Sleep(100);
    } while (time_left(start, FRAMES_WAIT));
    return TRUE;
}

/* The program reads neither its show command nor its command line: a start
 * that asks for a minimised window (STARTUPINFO, as `start /min` or a
 * shortcut set to "Minimised" does), and a long command line of quotes,
 * shell and Windows metacharacters and letters outside ASCII, both give the
 * usual window. The window is visible from its creation, but the program
 * shows it (the step that could take the show command) only once its
 * device exists: the window is looked at once frames are there. */
static BOOL check_odd_start(const wchar_t *arguments, WORD showWindow)
{
    struct geometry g;
    struct pixels p;
    if (!start_program(arguments, showWindow) || !wait_for_window() || !wait_for_frames(&g, &p))
        return FALSE;
    if (IsIconic(run.hwnd))
        return fail_seen("minimised", "expected the window shown normally; it is minimised");
    if (!wait_for_window() || !expect_runtime() || !expect_window())
        return FALSE;
    return press_escape() && expect_exit(0);
}

static BOOL case_start_min(void)
{
    return check_odd_start(L"", SW_SHOWMINNOACTIVE);
}

static BOOL case_command_line(void)
{
    static wchar_t arguments[9000];
    wmemset(arguments, L'x', 8000);
    arguments[8000] = 0;
    wcscat(arguments, L" \"say \\\"hi\\\"\" \"half \"C:\\dir\\ \\\"\" \"%PATH% & | < > ^\" "
                      L"\u00e9\u00fc\u00ff \u00fcn\u00efc\u00f8d\u00e9");
    return check_odd_start(arguments, SW_SHOWDEFAULT);
}

/* A screen smaller than the frame: the frame sticks out on both sides, its
 * position truncated toward zero. */
static BOOL case_small_screen(void)
{
    struct geometry g;
    if (!start_and_check(L"", SW_SHOWDEFAULT) || !measure(&g))
        return FALSE;
    if (g.frame.left >= 0 || g.frame.top >= 0)
        return fail_seen("frame",
                         "expected the frame to stick out of the %dx%d screen; found it at %ld,%ld",
                         g.screenWidth, g.screenHeight, g.frame.left, g.frame.top);
    pass("the frame sticks out of the screen, at %ld,%ld", g.frame.left, g.frame.top);
    return press_escape() && expect_exit(0);
}

/* Start-up fails: the program ends with -1, and leaves no window. */
static BOOL case_no_start(void)
{
    return start_program(L"", SW_SHOWDEFAULT) && expect_exit((DWORD)-1);
}

/* The window as it comes, for the record, without judging it (a program
 * without its manifest, say); then Escape ends it. */
static BOOL case_record(void)
{
    struct geometry g;
    struct pixels p;
    if (!start_program(L"", SW_SHOWDEFAULT) || !wait_for_window() || !wait_for_frames(&g, &p))
        return FALSE;
    printf("     [%s] frame %ldx%ld at %ld,%ld, client %ldx%ld at %ld,%ld; %ld pixels on the "
           "screen, %ld of them not (0,120,160)\n",
           caseName, g.frame.right - g.frame.left, g.frame.bottom - g.frame.top, g.frame.left,
           g.frame.top, g.client.right - g.client.left, g.client.bottom - g.client.top, g.origin.x,
           g.origin.y, p.count, p.wrong);
    return press_escape() && expect_exit(0);
}

/* ---- The replacement d3d9.dll's cases ---- */

/* What the device saw over its life, as the replacement d3d9.dll reports it
 * when the program gives back the device's last reference: each frame call
 * and how many of them it failed, in terms of F, the frames, and S, the
 * frames of its stretch of failures. */
enum term { ZERO, F, S, F_LESS_S };

struct counts
{
    enum term clears, clearsFailed, begins, beginsFailed, ends, presents, presentsFailed;
};

static unsigned term_value(enum term term, unsigned frames, unsigned stretch)
{
    switch (term) {
    case F:
        return frames;
    case S:
        return stretch;
    case F_LESS_S:
        return frames - stretch;
    default:
        return 0;
    }
}

/* After the program's end: both interfaces given back to their last
 * reference, and the frame calls as EXPECTED. */
static BOOL expect_counts(const struct counts *expected)
{
    const char *line;
    unsigned frames = 0;
    unsigned stretch = 0;
    unsigned n[7];
    char want[128];
    char found[128];

    if (!double_said("Direct3D object released"))
        return fail("expected the Direct3D object's last reference to be released; the "
                    "replacement d3d9.dll did not see it");
    line = double_said("device released: ");
    if (!line || sscanf(line,
                        "frames %u, Clear %u (%u failed), BeginScene %u (%u failed), EndScene %u, "
                        "Present %u (%u failed)",
                        &frames, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]) != 8)
        return fail("expected the device's last reference to be released, with its counts; the "
                    "replacement d3d9.dll did not see it");
    if (!frames)
        return fail("expected frames over the device's life; found none");
    line = double_said("stretch of ");
    if (line)
        sscanf(line, "%u", &stretch);
    sprintf(want, "Clear %u/%u BeginScene %u/%u EndScene %u Present %u/%u",
            term_value(expected->clears, frames, stretch),
            term_value(expected->clearsFailed, frames, stretch),
            term_value(expected->begins, frames, stretch),
            term_value(expected->beginsFailed, frames, stretch),
            term_value(expected->ends, frames, stretch),
            term_value(expected->presents, frames, stretch),
            term_value(expected->presentsFailed, frames, stretch));
    sprintf(found, "Clear %u/%u BeginScene %u/%u EndScene %u Present %u/%u", n[0], n[1], n[2], n[3],
            n[4], n[5], n[6]);
    if (strcmp(want, found) != 0)
        return fail("over %u frames (%u in the stretch of failures) expected calls/failures '%s'; "
                    "found '%s'",
                    frames, stretch, want, found);
    return pass("over %u frames (%u in the stretch of failures), calls/failures %s", frames,
                stretch, found);
}

/* Every CreateDevice fails: start-up fails, after both tries, mixed vertex
 * processing first, then software. */
static BOOL case_no_device(void)
{
    char tries[64] = "";
    const char *line;
    if (!start_program(L"", SW_SHOWDEFAULT) || !expect_exit((DWORD)-1))
        return FALSE;
    for (line = program_output(); line && *line;
         line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL) {
        unsigned long flags;
        if (sscanf(line, "d3d9 double: CreateDevice behavior=0x%lx", &flags) == 1 &&
            strlen(tries) < sizeof tries - 12)
            sprintf(tries + strlen(tries), "%s0x%lx", tries[0] ? " " : "", flags);
    }
    if (strcmp(tries, "0x80 0x20") != 0)
        return fail("expected CreateDevice tried with behaviour flags 0x80, then 0x20; found '%s'",
                    tries);
    return pass("CreateDevice tried with 0x80, then 0x20");
}

/* CreateDevice fails for mixed vertex processing only: the program draws
 * on a device with software vertex processing. */
static BOOL case_software_fallback(void)
{
    if (!start_and_check(L"", SW_SHOWDEFAULT))
        return FALSE;
    if (!double_said("CreateDevice behavior=0x20 hr=0x0"))
        return fail("expected a device with software vertex processing (behaviour 0x20); the "
                    "replacement d3d9.dll made none");
    pass("the device has software vertex processing");
    return press_escape() && expect_exit(0);
}

/* A stretch of frames fails: the program neither ends nor resets, tries a
 * frame on every idle pass, and draws again once the stretch is over. */
static BOOL check_stretch(const struct counts *expected)
{
    if (!start_program(L"", SW_SHOWDEFAULT) || !wait_for_window() || !expect_runtime() ||
        !wait_for_double("stretch ends at frame", 20))
        return FALSE;
    if (!program_running())
        return fail("expected the program to go on through the stretch of failures; it ended");
    if (!expect_window())
        return FALSE;
    return press_escape() && expect_exit(0) && expect_counts(expected);
}

/* Present fails, as on a lost device. */
static BOOL case_present_lost(void)
{
    static const struct counts expected = {F, ZERO, F, ZERO, F, F, S};
    return check_stretch(&expected);
}

/* On frames whose scene cannot begin, neither EndScene nor Present is
 * called. */
static BOOL case_begin_fail(void)
{
    static const struct counts expected = {F, ZERO, F, S, F_LESS_S, F_LESS_S, ZERO};
    return check_stretch(&expected);
}

/* A failed Clear is ignored: every frame is still begun, ended and
 * presented. */
static BOOL case_clear_fail(void)
{
    static const struct counts expected = {F, F, F, ZERO, F, F, ZERO};
    if (!start_program(L"", SW_SHOWDEFAULT) || !wait_for_window() || !expect_runtime() ||
        !wait_for_double(FRAMES_MARK, 30))
        return FALSE;
    return press_escape() && expect_exit(0) && expect_counts(&expected);
}

/* Fills the program's queue from this process: COUNT harmless messages
 * (WM_APP), as fast as the queue takes them, then sets the event that the
 * replacement d3d9.dll waits on while it holds the program. Windows caps a
 * thread's posted messages (10,000 by default) and PostMessage then fails
 * with ERROR_NOT_ENOUGH_QUOTA: a held program could never make room, so
 * the first refusal lets it go and the post is retried until the queue
 * takes it. Wine has no such cap. */
static BOOL post_flood(unsigned long count)
{
    HANDLE posted = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"quenzibar-flood-posted");
    unsigned long sent;
    unsigned long full = 0;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    LARGE_INTEGER frequency;
    double seconds;

    if (!posted)
        return fail("expected the held program's event quenzibar-flood-posted (error %lu)",
                    GetLastError());
    QueryPerformanceCounter(&start);
    for (sent = 0; sent < count; ++sent) {
        while (!PostMessageW(run.hwnd, WM_APP, sent, 0)) {
            if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) {
                SetEvent(posted);
                CloseHandle(posted);
                return fail("expected PostMessage to take %lu messages; it failed after %lu "
                            "(error %lu)",
                            count, sent, GetLastError());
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
    return pass("posted %lu messages in %.3f s (%.0f per second), queue full %lu times", count,
                seconds, seconds > 0 ? count / seconds : 0.0, full);
}

/* The program is held in a frame while this process fills its queue (by
 * default with ten times what Windows lets a queue hold). Let go, it must
 * handle every pending message before it draws again, then go on as
 * before, its working set about the same: the queue is the system's, not
 * the program's. */
static BOOL case_flood(void)
{
    static const struct counts expected = {F, ZERO, F, ZERO, F, F, ZERO};
    unsigned long drained = 0;
    unsigned long presented = 0;
    unsigned long before = 0;
    unsigned long after = 0;
    const char *line;

    if (!start_program(L"", SW_SHOWDEFAULT) || !wait_for_window() || !expect_runtime() ||
        !wait_for_double("holding after frame", 20) || !post_flood(options.floodMessages) ||
        !wait_for_double("presented", 60 + (int)(options.floodMessages / 5000)))
        return FALSE;
    if (!double_said("next frame began") || !strstr(double_said("next frame began"), "waiting: no"))
        return fail("expected the first frame after the flood to find the queue empty; the "
                    "replacement d3d9.dll said: next frame began%s",
                    double_said("next frame began") ? double_said("next frame began") : " never");
    line = double_said("next frame began ");
    sscanf(line, "%lu", &drained);
    line = double_said("presented ");
    if (line)
        sscanf(line, "%lu us after the flood; working set %lu", &presented, &after);
    line = double_said("holding after frame ");
    if (line && strstr(line, "working set "))
        sscanf(strstr(line, "working set "), "working set %lu", &before);
    pass("drained %lu messages in %.3f s (%.0f per second); next frame presented %.1f ms after "
         "the flood",
         options.floodMessages, drained / 1e6,
         drained ? options.floodMessages / (drained / 1e6) : 0.0, presented / 1e3);
    if (after > before + 4096)
        return fail("expected the working set to grow by under 4 MiB over the flood; it grew from "
                    "%lu KiB to %lu KiB",
                    before, after);
    pass("working set %lu KiB before the flood, %lu KiB after", before, after);
    if (!expect_window())
        return FALSE;
    return press_escape() && expect_exit(0) && expect_counts(&expected);
}

/* Frames drawn for a trace of their calls, which Wine alone can make: the
 * program draws FRAMES_MARK frames on the replacement d3d9.dll, which
 * changes nothing, and ends on Escape. */
static BOOL case_frames(void)
{
    if (!start_program(L"", SW_SHOWDEFAULT) || !wait_for_window() || !expect_runtime() ||
        !wait_for_double(FRAMES_MARK, 60))
        return FALSE;
    return press_escape() && expect_exit(0);
}

/* ---- A long run, and a soak ---- */

/* What a process holds that a leak would raise, as Windows counts them. */
enum object_kind { HANDLES, GDI_OBJECTS, USER_OBJECTS, OBJECT_KINDS };
static const char *const objectNames[OBJECT_KINDS] = {"handles", "GDI objects", "USER objects"};

/* One look at a running process from outside it: what it holds, and how
 * many frames it has presented, as the replacement d3d9.dll counts them. */
struct sample
{
    unsigned long ms;
    LONG frames;
    DWORD objects[OBJECT_KINDS];
    unsigned long privateKib;
    unsigned long workingSetKib;
};

/* A process watched over a long run or a soak: the program, or the
 * floor. */
struct watched
{
    const char *name;
    HANDLE process;
    DWORD pid;
    HANDLE mapping;
    const volatile LONG *frames;
    struct sample samples[MAX_SAMPLES];
    int count;
};

static struct watched watchedProgram;
static struct watched watchedFloor;

/* Maps the frame count that the replacement d3d9.dll in W's process
 * shares once the process has created its Direct3D object. */
static BOOL open_frames(struct watched *w)
{
    wchar_t name[64];
    const DWORD start = GetTickCount();
    _snwprintf(name, 63, L"Local\\quenzibar-double-%lu", w->pid);
    name[63] = 0;
    while (!(w->mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name))) {
        if (WaitForSingleObject(w->process, 0) != WAIT_TIMEOUT)
            return fail("expected the %s to run on the replacement d3d9.dll; it ended first",
                        w->name);
        if (!time_left(start, WINDOW_WAIT))
            return fail("expected the replacement d3d9.dll in the %s to share its frame count "
                        "within %d s; it did not",
                        w->name, WINDOW_WAIT / 1000);
        Sleep(50);
    }
    w->frames = (const volatile LONG *)MapViewOfFile(w->mapping, FILE_MAP_READ, 0, 0, sizeof(LONG));
    if (!w->frames)
        return fail("expected to map the %s's frame count (error %lu)", w->name, GetLastError());
    return TRUE;
}

/* Waits until W has presented FRAMES frames. */
static BOOL wait_for_frame_count(const struct watched *w, LONG frames)
{
    const DWORD start = GetTickCount();
    while (*w->frames < frames) {
        if (WaitForSingleObject(w->process, 0) != WAIT_TIMEOUT)
            return fail("expected the %s to present %ld frames; it ended after %ld", w->name,
                        (long)frames, (long)*w->frames);
        if (!time_left(start, WINDOW_WAIT))
            return fail("expected the %s to present %ld frames within %d s; it presented %ld",
                        w->name, (long)frames, WINDOW_WAIT / 1000, (long)*w->frames);
        Sleep(10);
    }
    return TRUE;
}

static void close_frames(struct watched *w)
{
    if (w->frames)
        UnmapViewOfFile((const void *)w->frames);
    if (w->mapping)
        CloseHandle(w->mapping);
    w->frames = NULL;
    w->mapping = NULL;
    w->count = 0;
}

/* The handle count of process PID in the system's list of processes
 * (NtQuerySystemInformation, which winternl.h documents). */
static BOOL listed_handle_count(DWORD pid, DWORD *handles)
{
    typedef LONG(WINAPI * QueryFn)(SYSTEM_INFORMATION_CLASS, void *, ULONG, ULONG *);
    const QueryFn query = (QueryFn)(void (*)(void))GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                                  "NtQuerySystemInformation");
    static char list[1 << 20];
    const SYSTEM_PROCESS_INFORMATION *process = (const SYSTEM_PROCESS_INFORMATION *)list;
    ULONG size = 0;
    if (!query || query(SystemProcessInformation, list, sizeof list, &size) < 0)
        return FALSE;
    for (;;) {
        if ((DWORD)(ULONG_PTR)process->UniqueProcessId == pid) {
            *handles = process->HandleCount;
            return TRUE;
        }
        if (!process->NextEntryOffset)
            return FALSE;
        process =
            (const SYSTEM_PROCESS_INFORMATION *)((const char *)process + process->NextEntryOffset);
    }
}

/* Takes and prints one sample of W, MS after the warm-up, with the frames
 * presented since the one before. */
static BOOL take_sample(struct watched *w, unsigned long ms)
{
    struct sample *s = &w->samples[w->count];
    /* PROCESS_MEMORY_COUNTERS_EX, which Wine's SDK headers lack: the older
     * structure, then PrivateUsage. */
    struct
    {
        PROCESS_MEMORY_COUNTERS counters;
        SIZE_T PrivateUsage;
    } memory;
    if (w->count == MAX_SAMPLES)
        return fail("expected at most %d samples of the %s; there would be more", MAX_SAMPLES,
                    w->name);
    memset(&memory, 0, sizeof memory);
    memory.counters.cb = sizeof memory;
    s->ms = ms;
    s->frames = *w->frames;
    if (!GetProcessHandleCount(w->process, &s->objects[HANDLES]) ||
        !GetProcessMemoryInfo(w->process, &memory.counters, sizeof memory))
        return fail("expected to read the %s's handles and memory (error %lu)", w->name,
                    GetLastError());
    /* No process runs without a handle: 0 is Wine's, which does not count
     * them there, though its process list does. */
    if (s->objects[HANDLES] == 0 && !listed_handle_count(w->pid, &s->objects[HANDLES]))
        return fail("expected to count the %s's handles", w->name);
    s->objects[GDI_OBJECTS] = GetGuiResources(w->process, GR_GDIOBJECTS);
    s->objects[USER_OBJECTS] = GetGuiResources(w->process, GR_USEROBJECTS);
    /* The commit charge, which Windows gives in both fields; for another
     * process Wine fills only the older one. */
    s->privateKib = (unsigned long)((memory.PrivateUsage ? memory.PrivateUsage
                                                         : memory.counters.PagefileUsage) /
                                    1024);
    s->workingSetKib = (unsigned long)(memory.counters.WorkingSetSize / 1024);
    printf("     [%s] %8.2f s %-9s frames %8ld (+%ld)  handles %lu  gdi %lu  user %lu  private "
           "%lu KiB  working set %lu KiB\n",
           caseName, ms / 1000.0, w->name, (long)s->frames,
           (long)(w->count ? s->frames - w->samples[w->count - 1].frames : 0),
           (unsigned long)s->objects[HANDLES], (unsigned long)s->objects[GDI_OBJECTS],
           (unsigned long)s->objects[USER_OBJECTS], s->privateKib, s->workingSetKib);
    fflush(stdout);
    ++w->count;
    return TRUE;
}

static const struct sample *first_sample(const struct watched *w)
{
    return &w->samples[0];
}

static const struct sample *last_sample(const struct watched *w)
{
    return &w->samples[w->count - 1];
}

/* How far a count of objects rose from the first sample to the last ones,
 * read so that one held for a moment while a late sample was taken is no
 * rise: the least of the last three samples. A leak that stops at a limit
 * (10,000 GDI objects a process on Windows) still shows, so long as the
 * first sample came before it. */
static long rise(const struct watched *w, enum object_kind kind)
{
    const int k = w->count < 6 ? 1 : 3;
    DWORD late = ULONG_MAX;
    int i;
    for (i = 0; i < k; ++i) {
        const DWORD last = w->samples[w->count - 1 - i].objects[kind];
        late = last < late ? last : late;
    }
    return (long)late - (long)first_sample(w)->objects[kind];
}

static long frames_over_run(const struct watched *w)
{
    return (long)(last_sample(w)->frames - first_sample(w)->frames);
}

static long private_growth_kib(const struct watched *w)
{
    return (long)last_sample(w)->privateKib - (long)first_sample(w)->privateKib;
}

/* Between how many pairs of samples W's private bytes rose by more than
 * PER_FRAME bytes a frame (the floor's share, with its margin). */
static int rising_intervals(const struct watched *w, double perFrame)
{
    int rising = 0;
    int i;
    for (i = 1; i < w->count; ++i) {
        const struct sample *before = &w->samples[i - 1];
        const struct sample *after = &w->samples[i];
        const double share = perFrame * (double)(after->frames - before->frames) / 1024;
        if ((double)after->privateKib - (double)before->privateKib > share)
            ++rising;
    }
    return rising;
}

/* Handles, GDI and USER objects: none may be left behind, frame after
 * frame; FLOOR, if there is one, ran beside the program, for comparison.
 * Where Windows does not count GDI and USER objects (Wine does not:
 * GetGuiResources gives 0 for every process), a leak of them still shows
 * in private bytes. */
static BOOL expect_no_object_left(const struct watched *floor)
{
    const struct watched *w = &watchedProgram;
    char compared[96] = "";
    int kind;
    for (kind = 0; kind < OBJECT_KINDS; ++kind) {
        const DWORD first = first_sample(w)->objects[kind];
        const DWORD last = last_sample(w)->objects[kind];
        const long rose = rise(w, (enum object_kind)kind);
        if (kind != HANDLES && first == 0 && last == 0) {
            pass("%s: not counted here (GetGuiResources gives 0); a leak of them shows in private "
                 "bytes",
                 objectNames[kind]);
            continue;
        }
        if (floor)
            snprintf(compared, sizeof compared, " (the floor's: %lu, %lu, a rise of %ld)",
                     (unsigned long)first_sample(floor)->objects[kind],
                     (unsigned long)last_sample(floor)->objects[kind],
                     rise(floor, (enum object_kind)kind));
        if (rose > 0)
            return fail("expected the program's %s to stay as they were after the warm-up; they "
                        "rose by %ld over %ld frames, from %lu to %lu%s",
                        objectNames[kind], rose, frames_over_run(w), (unsigned long)first,
                        (unsigned long)last, compared);
        pass("%s: %lu at first, %lu at last, over %ld frames%s", objectNames[kind],
             (unsigned long)first, (unsigned long)last, frames_over_run(w), compared);
    }
    return TRUE;
}

/* Private bytes on frames that cost the runtime nothing: whatever grows is
 * the program's. A leak of 16 bytes every tenth frame is some 200 KiB of
 * heap over the run, blocks and their headers, so three steps of the
 * heap's commit or more. */
static BOOL expect_private_flat(void)
{
    const struct watched *w = &watchedProgram;
    const long frames = frames_over_run(w);
    const long grew = private_growth_kib(w);
    if (grew > LONG_RUN_SLACK_KIB)
        return fail("expected the program's private bytes to grow by at most %d KiB over %ld "
                    "frames; they grew by %ld KiB, from %lu to %lu KiB, %.2f bytes a frame",
                    LONG_RUN_SLACK_KIB, frames, grew, first_sample(w)->privateKib,
                    last_sample(w)->privateKib, (double)grew * 1024 / frames);
    return pass("private bytes: %+ld KiB over %ld frames, from %lu to %lu KiB; at most %d KiB "
                "allowed",
                grew, frames, first_sample(w)->privateKib, last_sample(w)->privateKib,
                LONG_RUN_SLACK_KIB);
}

/* Private bytes on the real runtime: a runtime may grow by itself (wined3d
 * does, frame after frame); the floor, the least program that makes the
 * same calls, grows by the runtime's share alone. The program may grow by
 * as much per frame, with a margin, and a little more: on a runtime that
 * stays flat, that little is all it may grow. A leak takes a little every
 * frame, so it shows between most samples; a runtime's own steps (a block
 * committed once, the runtime settling after the warm-up) show between a
 * few, and are no leak however large. */
static BOOL expect_private_like_floor(void)
{
    const struct watched *w = &watchedProgram;
    const long frames = frames_over_run(w);
    const long floorFrames = frames_over_run(&watchedFloor);
    const long grew = private_growth_kib(w);
    const long floorGrew = private_growth_kib(&watchedFloor);
    const double floorPerFrame =
        floorGrew > 0 && floorFrames > 0 ? (double)floorGrew * 1024 / floorFrames : 0;
    const double allowed = floorPerFrame * frames * FLOOR_MARGIN / 1024 + PRIVATE_SLACK_KIB;
    const int intervals = w->count - 1;
    const int rising = rising_intervals(w, floorPerFrame * FLOOR_MARGIN);
    if (frames < MIN_FRAMES || floorFrames < MIN_FRAMES)
        return fail("expected the program and the floor each to present at least %d frames over "
                    "the run; they presented %ld and %ld",
                    MIN_FRAMES, frames, floorFrames);
    if (grew > allowed && 2 * rising > intervals)
        return fail("expected the program's private bytes to grow by at most %.0f KiB over %ld "
                    "frames (the floor's %.1f bytes a frame, times %.1f, and %d KiB); they grew "
                    "by %ld KiB, %.1f bytes a frame, rising past the floor's share between %d of "
                    "the %d pairs of samples",
                    allowed, frames, floorPerFrame, FLOOR_MARGIN, PRIVATE_SLACK_KIB, grew,
                    (double)grew * 1024 / frames, rising, intervals);
    if (grew > allowed)
        return pass("private bytes: %+ld KiB over %ld frames, more than the %.0f KiB allowed, but "
                    "in steps, rising past the floor's share between only %d of the %d pairs of "
                    "samples: no leak; the floor's %+ld KiB over %ld frames",
                    grew, frames, allowed, rising, intervals, floorGrew, floorFrames);
    return pass("private bytes: %+ld KiB over %ld frames (%.1f bytes a frame); the floor's %+ld "
                "KiB over %ld frames (%.1f bytes a frame); at most %.0f KiB allowed",
                grew, frames, (double)grew * 1024 / frames, floorGrew, floorFrames,
                (double)floorGrew * 1024 / floorFrames, allowed);
}

/* The program alone, on the replacement d3d9.dll's instant frames: once
 * it has settled, sampled until it has drawn LONG_RUN_FRAMES more frames,
 * every LONG_RUN_SAMPLE_MS and at least six times, so that the least of the
 * last three samples comes after the first. */
static BOOL case_long_run(void)
{
    struct watched *w = &watchedProgram;
    BOOL ok;
    w->name = "quenzibar";
    ok = start_program(L"", SW_SHOWDEFAULT) && wait_for_window() && expect_runtime();
    if (ok) {
        w->process = run.process.hProcess;
        w->pid = run.process.dwProcessId;
        ok = open_frames(w) && wait_for_frame_count(w, LONG_RUN_WARM_UP);
    }
    if (ok) {
        const DWORD start = GetTickCount();
        printf("     [%s] sampling every %d ms from frame %ld until %d more frames are drawn\n",
               caseName, LONG_RUN_SAMPLE_MS, (long)*w->frames, LONG_RUN_FRAMES);
        fflush(stdout);
        while (ok) {
            if (!program_running())
                ok = fail("expected the program to run for the whole long run; it ended");
            else if (!take_sample(w, GetTickCount() - start))
                ok = FALSE;
            else if (frames_over_run(w) >= LONG_RUN_FRAMES && w->count >= 6)
                break;
            else if (!time_left(start, LONG_RUN_WAIT))
                ok = fail("expected the program to draw %d frames within %d s of its warm-up; it "
                          "drew %ld",
                          LONG_RUN_FRAMES, LONG_RUN_WAIT / 1000, frames_over_run(w));
            else
                Sleep(LONG_RUN_SAMPLE_MS);
        }
        if (ok)
            pass("%ld frames in %.1f s after the warm-up, %.0f a second", frames_over_run(w),
                 last_sample(w)->ms / 1000.0,
                 frames_over_run(w) * 1000.0 / (last_sample(w)->ms ? last_sample(w)->ms : 1));
        ok = ok && expect_no_object_left(NULL) && expect_private_flat();
    }
    ok = ok && press_escape() && expect_exit(0);
    close_frames(w);
    return ok;
}

/* Samples the program and the floor, side by side, from the warm-up's end
 * for options.soakSeconds, and judges what they hold. */
static BOOL sample_side_by_side(void)
{
    DWORD start;
    unsigned long at;
    if (!open_frames(&watchedProgram) || !wait_for_frame_count(&watchedProgram, 1))
        return FALSE;
    printf("     [%s] warming up for %d s, then sampling every %lu s for %lu s\n", caseName,
           SOAK_WARM_UP / 1000, options.sampleSeconds, options.soakSeconds);
    fflush(stdout);
    Sleep(SOAK_WARM_UP);
    start = GetTickCount();
    for (at = 0; at <= options.soakSeconds; at += options.sampleSeconds) {
        const DWORD due = start + at * 1000;
        if ((LONG)(due - GetTickCount()) > 0)
            Sleep(due - GetTickCount());
        if (!program_running())
            return fail("expected the program to run for the whole soak; it ended after %lu s", at);
        if (!take_sample(&watchedProgram, at * 1000) || !take_sample(&watchedFloor, at * 1000))
            return FALSE;
    }
    return expect_no_object_left(&watchedFloor) && expect_private_like_floor();
}

/* Back to the system's d3d9.dll for the cases that follow. */
static void forget_runtime(void)
{
    SetEnvironmentVariableW(L"D3D9_DOUBLE_RUNTIME", NULL);
    caseRuntime = NULL;
}

/* The program runs for a while (options.soakSeconds after a warm-up) on
 * the replacement d3d9.dll, which counts its frames and passes every call
 * to the real runtime, and so does the floor, beside it, on the same
 * runtime: nothing of the program's may grow beyond what the runtime grows
 * by itself. The floor goes with the case, whatever happens. */
static BOOL case_soak(void)
{
    static wchar_t runtime[MAX_PATH];
    const wchar_t *floorExe = copy.folder[0] ? copy.floor : options.floor;
    BOOL ok;
    struct run_state floorRun;
    struct run_state programRun;

    watchedProgram.name = "quenzibar";
    watchedFloor.name = "floor";
    if (GetFileAttributesW(options.floor) == INVALID_FILE_ATTRIBUTES)
        return fail("expected the floor program %s (--floor)", utf8(options.floor));
    if (copy.folder[0] && !CopyFileW(options.floor, copy.floor, FALSE))
        return fail("expected to copy %s into %s (error %lu)", utf8(options.floor),
                    utf8(copy.folder), GetLastError());
    /* On DXVK beside the program, the replacement passes its calls to
     * DXVK, not to the system's d3d9.dll. */
    if (copy.folder[0] && options.d3d9 != D3D9_SYSTEM) {
        beside_program(copy.given, L"d3d9.dll", runtime);
        if (GetFileAttributesW(runtime) != INVALID_FILE_ATTRIBUTES)
            caseRuntime = runtime;
    }
    SetEnvironmentVariableW(L"D3D9_DOUBLE_RUNTIME", caseRuntime);
    if (!start_exe(floorExe, L"", SW_SHOWDEFAULT)) {
        forget_runtime();
        return FALSE;
    }
    floorRun = run;
    memset(&run, 0, sizeof run);
    watchedFloor.process = floorRun.process.hProcess;
    watchedFloor.pid = floorRun.process.dwProcessId;

    /* The floor's window first, so that the program's comes up over it and
     * in the foreground, where its Escape goes. */
    ok = open_frames(&watchedFloor) && wait_for_frame_count(&watchedFloor, 1) &&
         start_program(L"", SW_SHOWDEFAULT) && wait_for_window() && expect_runtime();
    if (ok) {
        watchedProgram.process = run.process.hProcess;
        watchedProgram.pid = run.process.dwProcessId;
        ok = sample_side_by_side();
    }
    ok = ok && press_escape() && expect_exit(0);
    close_frames(&watchedProgram);
    close_frames(&watchedFloor);
    programRun = run;
    run = floorRun;
    end_program();
    run = programRun;
    forget_runtime();
    return ok;
}

/* ---- The system, and its desktop ---- */

/* A file's version from its version resource, as "a.b.c.d", or "no
 * version". */
static const char *file_version(const wchar_t *path)
{
    static char text[64];
    static BYTE data[1 << 16];
    VS_FIXEDFILEINFO *info = NULL;
    UINT size = 0;
    const DWORD needed = GetFileVersionInfoSizeW(path, NULL);
    strcpy(text, "no version");
    if (needed && needed <= sizeof data && GetFileVersionInfoW(path, 0, sizeof data, data) &&
        VerQueryValueW(data, L"\\", (void **)&info, &size) && info && size >= sizeof *info)
        sprintf(text, "%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    return text;
}

/* The Direct3D 9 runtime that the program would load, from where it would
 * load it, and the adapter it reports. */
static void print_runtime(void)
{
    typedef IDirect3D9 *(WINAPI * CreateFn)(UINT);
    wchar_t path[MAX_PATH];
    wchar_t loaded[MAX_PATH];
    D3DADAPTER_IDENTIFIER9 id;
    IDirect3D9 *d3d = NULL;
    CreateFn create;
    HMODULE dll;

    if (runtime_beside()) {
        beside_program(options.program, L"d3d9.dll", path);
    } else {
        GetSystemDirectoryW(path, MAX_PATH);
        wcscat(path, L"\\d3d9.dll");
    }
    dll = LoadLibraryW(path);
    if (!dll) {
        printf("d3d9.dll: %s does not load (error %lu)\n", utf8(path), GetLastError());
        return;
    }
    if (!GetModuleFileNameW(dll, loaded, MAX_PATH))
        wcscpy(loaded, path);
    printf("d3d9.dll: %s, version %s\n", utf8(loaded), file_version(loaded));
    fflush(stdout);
    create = (CreateFn)(void (*)(void))GetProcAddress(dll, "Direct3DCreate9");
    d3d = create && !options.noAdapter ? create(D3D_SDK_VERSION) : NULL;
    if (options.noAdapter) {
        printf("adapter: not asked for (--no-adapter)\n");
    } else if (!d3d) {
        printf("adapter: none (Direct3DCreate9 gave no object)\n");
    } else {
        memset(&id, 0, sizeof id);
        if (SUCCEEDED(IDirect3D9_GetAdapterIdentifier(d3d, D3DADAPTER_DEFAULT, 0, &id)))
            printf("adapter: %s, vendor 0x%04lx, device 0x%04lx; driver %s, version %u.%u.%u.%u\n",
                   id.Description, (unsigned long)id.VendorId, (unsigned long)id.DeviceId,
                   id.Driver, HIWORD(id.DriverVersion.HighPart), LOWORD(id.DriverVersion.HighPart),
                   HIWORD(id.DriverVersion.LowPart), LOWORD(id.DriverVersion.LowPart));
        else
            printf("adapter: GetAdapterIdentifier failed\n");
        IDirect3D9_Release(d3d);
    }
    FreeLibrary(dll);
}

/* What a maintainer reading this output elsewhere needs to know of the
 * system: Windows' own version (RtlGetVersion, which a manifest cannot
 * bend as it does GetVersionEx's), Wine's, the screen, and the runtime. */
static void print_system(void)
{
    typedef LONG(WINAPI * VersionFn)(OSVERSIONINFOW *);
    typedef const char *(CDECL * WineVersionFn)(void);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const VersionFn version = (VersionFn)(void (*)(void))GetProcAddress(ntdll, "RtlGetVersion");
    const WineVersionFn wine =
        (WineVersionFn)(void (*)(void))GetProcAddress(ntdll, "wine_get_version");
    OSVERSIONINFOW os;
    HDC screen = GetDC(NULL);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);

    ReleaseDC(NULL, screen);
    memset(&os, 0, sizeof os);
    os.dwOSVersionInfoSize = sizeof os;
    if (!version || version(&os) < 0)
        os.dwMajorVersion = os.dwMinorVersion = os.dwBuildNumber = 0;
    printf("system: Windows %lu.%lu, build %lu%s%s; %s%s\n", (unsigned long)os.dwMajorVersion,
           (unsigned long)os.dwMinorVersion, (unsigned long)os.dwBuildNumber,
           os.szCSDVersion[0] ? ", " : "", utf8(os.szCSDVersion), wine ? "Wine " : "not Wine",
           wine ? wine() : "");
    printf("screen: %dx%d, %d DPI, %d monitor%s\n", GetSystemMetrics(SM_CXSCREEN),
           GetSystemMetrics(SM_CYSCREEN), dpi, GetSystemMetrics(SM_CMONITORS),
           GetSystemMetrics(SM_CMONITORS) == 1 ? "" : "s");
    fflush(stdout);
    print_runtime();
    fflush(stdout);
}

/* What WinVerifyTrust's answers mean to someone holding the program. */
static const struct
{
    LONG status;
    const char *name;
    const char *meaning;
} trustStatuses[] = {
    {TRUST_E_BAD_DIGEST, "TRUST_E_BAD_DIGEST", "the file was changed after it was signed"},
    {CERT_E_UNTRUSTEDROOT, "CERT_E_UNTRUSTEDROOT",
     "the signer's certificate leads to a root that this system does not trust"},
    {CERT_E_CHAINING, "CERT_E_CHAINING", "the signer's certificate leads to no root at all"},
    {CERT_E_EXPIRED, "CERT_E_EXPIRED",
     "the signer's certificate had expired, or was not yet valid, when it signed"},
    {CERT_E_REVOKED, "CERT_E_REVOKED", "the signer's certificate was revoked"},
    {TRUST_E_EXPLICIT_DISTRUST, "TRUST_E_EXPLICIT_DISTRUST",
     "this system has been told not to trust the signer"},
    {CERT_E_WRONG_USAGE, "CERT_E_WRONG_USAGE",
     "the signer's certificate is not one for signing code"},
    {TRUST_E_CERT_SIGNATURE, "TRUST_E_CERT_SIGNATURE",
     "a certificate of the signer's chain is not validly signed"},
    {CRYPT_E_SECURITY_SETTINGS, "CRYPT_E_SECURITY_SETTINGS",
     "this system's policy forbids the signature"},
};

/* Who signed the file that STATE verified, as " by \"NAME\"", or nothing
 * where the check did not get as far as the signer's certificate (under
 * Wine, a file changed after signing). */
static const char *signed_by(HANDLE state)
{
    static char text[300];
    wchar_t name[256] = L"";
    CRYPT_PROVIDER_DATA *data = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR *signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : NULL;
    CRYPT_PROVIDER_CERT *cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : NULL;
    text[0] = 0;
    if (cert && cert->pCert &&
        CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, NULL, name,
                           sizeof name / sizeof name[0]) > 1)
        _snprintf(text, sizeof text - 1, " by \"%s\"", utf8(name));
    return text;
}

/* Whether the program is the file its signer signed, by Windows' own
 * Authenticode check, offline (no revocation lists are fetched): a valid
 * signature passes, with its signer's name; no signature at all is said,
 * for a build made without a key carries none; any other answer fails,
 * for the program in hand is then not what its signer signed. */
static BOOL check_signature(void)
{
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file;
    WINTRUST_DATA data;
    const char *signer;
    LONG status;
    int i;

    memset(&file, 0, sizeof file);
    file.cbStruct = sizeof file;
    file.pcwszFilePath = options.program;
    memset(&data, 0, sizeof data);
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    status = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    signer = signed_by(data.hWVTStateData);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);

    if (status == ERROR_SUCCESS)
        return pass("%s is signed%s, and Windows trusts the signature",
                    utf8(file_name(options.program)), signer);
    if (status == TRUST_E_NOSIGNATURE) {
        printf("signature: %s is not signed (a build made without a key)\n",
               utf8(file_name(options.program)));
        return TRUE;
    }
    for (i = 0; i < (int)(sizeof trustStatuses / sizeof trustStatuses[0]); ++i)
        if (trustStatuses[i].status == status)
            return fail("expected %s's signature to be valid, or no signature; WinVerifyTrust "
                        "found %s (0x%08lx): %s%s%s",
                        utf8(file_name(options.program)), trustStatuses[i].name,
                        (unsigned long)status, trustStatuses[i].meaning,
                        signer[0] ? "; signed" : "", signer);
    return fail("expected %s's signature to be valid, or no signature; WinVerifyTrust found "
                "0x%08lx%s%s",
                utf8(file_name(options.program)), (unsigned long)status,
                signer[0] ? "; signed" : "", signer);
}

/* Says in WHY, and returns TRUE, when this process has no desktop to judge
 * on: its window station is not an interactive one (a service's), or the
 * desktop that takes the input cannot be opened or is another (a locked
 * workstation, a disconnected remote session, the secure desktop). There
 * the screen reads black, SendInput reaches nothing and no window holds
 * the foreground, so that every case would fail for nothing of the
 * program's. */
static BOOL no_desktop(char *why, size_t size)
{
    USEROBJECTFLAGS flags;
    wchar_t mine[128] = L"?";
    wchar_t input[128] = L"?";
    DWORD needed = 0;
    HDESK desktop;

    memset(&flags, 0, sizeof flags);
    if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                  &needed) &&
        !(flags.dwFlags & WSF_VISIBLE)) {
        GetUserObjectInformationW(GetProcessWindowStation(), UOI_NAME, mine, sizeof mine, &needed);
        snprintf(why, size, "the window station %s is not interactive (a service's, say)",
                 utf8(mine));
        return TRUE;
    }
    desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!desktop) {
        snprintf(why, size,
                 "the desktop that takes the input cannot be opened (OpenInputDesktop failed, "
                 "error %lu: a locked workstation or a disconnected session, say)",
                 GetLastError());
        return TRUE;
    }
    GetUserObjectInformationW(desktop, UOI_NAME, input, sizeof input, &needed);
    GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, mine, sizeof mine,
                              &needed);
    CloseDesktop(desktop);
    if (_wcsicmp(input, mine) != 0) {
        snprintf(why, size, "the desktop that takes the input is %s, not this one, %s", utf8(input),
                 utf8(mine));
        return TRUE;
    }
    return FALSE;
}

/* The busy desktop's helper (--busy), for the length of the cases. */
static PROCESS_INFORMATION busy;

static BOOL start_busy(void)
{
    static wchar_t commandLine[MAX_PATH + 16];
    STARTUPINFOW si;
    HWND hwnd = NULL;
    DWORD start;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    _snwprintf(commandLine, MAX_PATH + 15, L"\"%ls\" busy", options.busy);
    if (!CreateProcessW(options.busy, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &busy))
        return fail("expected the helper %s to start (error %lu)", utf8(options.busy),
                    GetLastError());
    start = GetTickCount();
    while (!(hwnd = find_window_of(busy.dwProcessId, L"QuenzibarBusy")) &&
           time_left(start, WINDOW_WAIT))
        Sleep(50);
    if (!hwnd)
        return fail("expected the helper's window within %d s; found none", WINDOW_WAIT / 1000);
    printf("busy desktop: %s takes the foreground each time a Quenzibar window shows\n",
           describe_window(hwnd));
    fflush(stdout);
    return TRUE;
}

static void stop_busy(void)
{
    if (!busy.hProcess)
        return;
    TerminateProcess(busy.hProcess, 0);
    WaitForSingleObject(busy.hProcess, EXIT_WAIT);
    CloseHandle(busy.hProcess);
    CloseHandle(busy.hThread);
    memset(&busy, 0, sizeof busy);
}

/* The cases; those that need a set-up of their own (a small screen, a
 * runtime that cannot start, Wine's DPI, a trace) run only when named, and
 * the replacement's cases by default only where there is a replacement.
 * planted-colour is the window case on a runtime that clears one step off
 * teal: it must fail, and leave a picture that shows it. */
static const struct
{
    const char *name;
    BOOL (*run)(void);
    BOOL byDefault;
    /* The replacement d3d9.dll's mode, where the case needs it. */
    const wchar_t *doubleMode;
} cases[] = {
    /* clang-format off */
    {"window",            case_window,            TRUE,  NULL},
    {"close-box",         case_close_box,         TRUE,  NULL},
    {"alt-f4",            case_alt_f4,            TRUE,  NULL},
    {"other-keys",        case_other_keys,        TRUE,  NULL},
    {"start-min",         case_start_min,         TRUE,  NULL},
    {"command-line",      case_command_line,      TRUE,  NULL},
    {"small-screen",      case_small_screen,      FALSE, NULL},
    {"no-start",          case_no_start,          FALSE, NULL},
    {"record",            case_record,            FALSE, NULL},
    {"no-runtime",        case_no_start,          TRUE,  L"null"},
    {"no-device",         case_no_device,         TRUE,  L"fail-create"},
    {"software-fallback", case_software_fallback, TRUE,  L"fail-mixed"},
    {"present-lost",      case_present_lost,      TRUE,  L"present-lost"},
    {"begin-fail",        case_begin_fail,        TRUE,  L"begin-fail"},
    {"clear-fail",        case_clear_fail,        TRUE,  L"clear-fail"},
    {"flood",             case_flood,             TRUE,  L"flood"},
    {"frames",            case_frames,            FALSE, L"count"},
    {"planted-colour",    case_window,            FALSE, L"off-colour"},
    {"long-run",          case_long_run,          TRUE,  L"instant"},
    {"soak",              case_soak,              FALSE, L"count"},
    /* clang-format on */
};
#define CASE_COUNT (int)(sizeof cases / sizeof cases[0])

static int usage(void)
{
    int i;
    fprintf(stderr,
            "usage: quenzibar-tests [--program PATH] [--d3d9 system|beside] [--double DLL] "
            "[--loaded DLL]... [--not-loaded DLL]... [--dpi N] [--flood N] "
            "[--program-env NAME=VALUE]... [--floor PATH] [--soak SECONDS] "
            "[--sample-every SECONDS] [--report DIR] [--busy HELPER] [--no-adapter] [CASE...] | "
            "--frame\ncases:");
    for (i = 0; i < CASE_COUNT; ++i)
        fprintf(stderr, " %s", cases[i].name);
    fputc('\n', stderr);
    return 2;
}

static int print_frame(void)
{
    RECT rc;
    SetRect(&rc, 0, 0, CLIENT_WIDTH, CLIENT_HEIGHT);
    if (!AdjustWindowRect(&rc, WINDOW_STYLE & ~WS_CLIPSIBLINGS, FALSE)) {
        fprintf(stderr, "quenzibar-tests: AdjustWindowRect failed (error %lu)\n", GetLastError());
        return 1;
    }
    printf("frame %ld %ld\n", rc.right - rc.left, rc.bottom - rc.top);
    return 0;
}

/* The defaults, from where this program stands: quenzibar.exe beside it,
 * and the replacement d3d9.dll in test-d3d9, where the test zip puts it. */
static void defaults_beside_me(void)
{
    wchar_t me[MAX_PATH] = L"";
    GetModuleFileNameW(NULL, me, MAX_PATH);
    beside_program(me, L"quenzibar.exe", options.program);
    beside_program(me, L"test-d3d9\\d3d9.dll", options.doubleDll);
    beside_program(me, L"test-d3d9\\floor.exe", options.floor);
    if (GetFileAttributesW(options.doubleDll) == INVALID_FILE_ATTRIBUTES)
        options.doubleDll[0] = 0;
}

static void remove_copy(void)
{
    if (!copy.folder[0])
        return;
    DeleteFileW(options.program);
    DeleteFileW(copy.dll);
    DeleteFileW(copy.floor);
    RemoveDirectoryW(copy.folder);
    wcscpy(options.program, copy.given);
    memset(&copy, 0, sizeof copy);
}

static BOOL copy_beside_double(void)
{
    wchar_t temp[MAX_PATH];
    const wchar_t *name;
    if (!GetTempPathW(MAX_PATH, temp))
        return fail("expected a temporary folder (error %lu)", GetLastError());
    _snwprintf(copy.folder, MAX_PATH - 1, L"%lsquenzibar-tests-%lu", temp, GetCurrentProcessId());
    if (!CreateDirectoryW(copy.folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        fail("expected to make the folder %s (error %lu)", utf8(copy.folder), error);
        copy.folder[0] = 0;
        return FALSE;
    }
    /* The program's path is always a full one, so it has a
     * backslash before its name. */
    wcscpy(copy.given, options.program);
    name = wcsrchr(copy.given, L'\\');
    _snwprintf(copy.dll, MAX_PATH - 1, L"%ls\\d3d9.dll", copy.folder);
    _snwprintf(copy.floor, MAX_PATH - 1, L"%ls\\floor.exe", copy.folder);
    _snwprintf(options.program, MAX_PATH - 1, L"%ls%ls", copy.folder, name);
    if (!CopyFileW(options.doubleDll, copy.dll, FALSE) ||
        !CopyFileW(copy.given, options.program, FALSE))
        return fail("expected to copy %s and %s into %s (error %lu)", utf8(copy.given),
                    utf8(options.doubleDll), utf8(copy.folder), GetLastError());
    printf("     [%s] a copy of the program beside %s, in %s\n", caseName, utf8(options.doubleDll),
           utf8(copy.folder));
    return TRUE;
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int i;
    int c;
    int first = argc;
    char name[64];
    char why[512];

    /* Measure in device pixels, as the DPI-aware program sees itself. */
    SetProcessDPIAware();
    if (!argv)
        return usage();
    defaults_beside_me();
    for (i = 1; i < argc; ++i) {
        const BOOL hasValue = i + 1 < argc;
        if (wcscmp(argv[i], L"--program") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.program, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--d3d9") == 0 && hasValue) {
            ++i;
            if (wcscmp(argv[i], L"beside") != 0 && wcscmp(argv[i], L"system") != 0)
                return usage();
            options.d3d9 = wcscmp(argv[i], L"beside") == 0 ? D3D9_BESIDE : D3D9_SYSTEM;
        } else if (wcscmp(argv[i], L"--double") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.doubleDll, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--loaded") == 0 && hasValue &&
                   options.loadedCount < MAX_DLLS) {
            options.loaded[options.loadedCount++] = argv[++i];
        } else if (wcscmp(argv[i], L"--not-loaded") == 0 && hasValue &&
                   options.notLoadedCount < MAX_DLLS) {
            options.notLoaded[options.notLoadedCount++] = argv[++i];
        } else if (wcscmp(argv[i], L"--program-env") == 0 && hasValue &&
                   wcschr(argv[i + 1], L'=') && options.programEnvCount < MAX_DLLS) {
            options.programEnv[options.programEnvCount++] = argv[++i];
        } else if (wcscmp(argv[i], L"--frame") == 0 && argc == 2) {
            return print_frame();
        } else if (wcscmp(argv[i], L"--flood") == 0 && hasValue) {
            options.floodMessages = wcstoul(argv[++i], NULL, 10);
        } else if (wcscmp(argv[i], L"--floor") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.floor, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--soak") == 0 && hasValue) {
            options.soakSeconds = wcstoul(argv[++i], NULL, 10);
        } else if (wcscmp(argv[i], L"--sample-every") == 0 && hasValue) {
            options.sampleSeconds = wcstoul(argv[++i], NULL, 10);
        } else if (wcscmp(argv[i], L"--dpi") == 0 && hasValue) {
            options.dpi = _wtoi(argv[++i]);
        } else if (wcscmp(argv[i], L"--report") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.report, NULL))
                return usage();
        } else if (wcscmp(argv[i], L"--no-adapter") == 0) {
            options.noAdapter = TRUE;
        } else if (wcscmp(argv[i], L"--busy") == 0 && hasValue) {
            if (!GetFullPathNameW(argv[++i], MAX_PATH, options.busy, NULL))
                return usage();
        } else if (argv[i][0] == L'-') {
            return usage();
        } else {
            first = i;
            break;
        }
    }

    if (options.sampleSeconds == 0 || options.soakSeconds < options.sampleSeconds ||
        options.soakSeconds / options.sampleSeconds >= MAX_SAMPLES)
        return usage();
    for (i = first; i < argc; ++i) {
        BOOL known = FALSE;
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, name, sizeof name, NULL, NULL);
        for (c = 0; c < CASE_COUNT; ++c)
            known |= strcmp(name, cases[c].name) == 0;
        if (!known) {
            fprintf(stderr, "quenzibar-tests: unknown case %s\n", name);
            return usage();
        }
    }

    printf("program: %s\n", utf8(options.program));
    print_system();
    if (no_desktop(why, sizeof why)) {
        printf("no desktop to judge on: %s; no case was run (exit status %d)\n", why, NO_DESKTOP);
        LocalFree(argv);
        return NO_DESKTOP;
    }
    caseName = "signature";
    check_signature();
    caseName = "";
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)))
        printf("COM did not start: a failed check will have no picture\n");
    if (options.busy[0] && !start_busy()) {
        stop_busy();
        printf("%u passed, %u failed\n", passed, failed);
        return 1;
    }
    if (first == argc && !options.doubleDll[0])
        printf("no replacement d3d9.dll (test-d3d9\\d3d9.dll beside quenzibar-tests.exe, or "
               "--double): its cases are left out\n");
    for (c = 0; c < CASE_COUNT; ++c) {
        BOOL chosen =
            first == argc && cases[c].byDefault && (!cases[c].doubleMode || options.doubleDll[0]);
        for (i = first; i < argc && !chosen; ++i) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, name, sizeof name, NULL, NULL);
            chosen = strcmp(name, cases[c].name) == 0;
        }
        if (!chosen)
            continue;
        caseName = cases[c].name;
        caseDouble = cases[c].doubleMode;
        if (caseDouble && doubleIdle) {
            if (strlen(notRun) + strlen(caseName) + 2 < sizeof notRun)
                sprintf(notRun + strlen(notRun), " %s", caseName);
            continue;
        }
        if (caseDouble && options.doubleDll[0] && !copy_beside_double()) {
            remove_copy();
            continue;
        }
        if (!cases[c].run())
            show_program_output();
        end_program();
        remove_copy();
    }
    stop_busy();
    if (notRun[0])
        printf("not run, for the replacement d3d9.dll did not serve the program:%s\n", notRun);
    printf("%u passed, %u failed\n", passed, failed);
    LocalFree(argv);
    return failed ? 1 : 0;
}
