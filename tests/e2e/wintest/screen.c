/* The screen, read and kept: a part of it copied into memory, its pixels
 * counted against a colour, and the whole of it written as a PNG for a
 * failed check to name. */
#define COBJMACROS
#include "kit.h"

#include <initguid.h> /* WIC's class and formats, defined here */
#include <shlobj.h>
#include <wincodec.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

wchar_t pictureFolder[MAX_PATH];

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
 * a 24-bit PNG, through Windows' imaging component (WIC); says which step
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
    const char *step = "HeapAlloc of the rows";
    HRESULT hr = rows ? S_OK : E_OUTOFMEMORY;
    long i;

    for (i = 0; rows && i < (long)width * height; ++i) {
        rows[i * 3] = (BYTE)bits[i];
        rows[i * 3 + 1] = (BYTE)(bits[i] >> 8);
        rows[i * 3 + 2] = (BYTE)(bits[i] >> 16);
    }
    /* Each step is named before it is tried, so that a failure names its
     * own. */
    if (SUCCEEDED(hr)) {
        step = "CoCreateInstance(CLSID_WICImagingFactory)";
        hr = CoCreateInstance(&CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                              &IID_IWICImagingFactory, (void **)&factory);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICImagingFactory::CreateStream";
        hr = IWICImagingFactory_CreateStream(factory, &stream);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICStream::InitializeFromFilename";
        hr = IWICStream_InitializeFromFilename(stream, path, GENERIC_WRITE);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICImagingFactory::CreateEncoder(PNG)";
        hr = IWICImagingFactory_CreateEncoder(factory, &GUID_ContainerFormatPng, NULL, &encoder);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapEncoder::Initialize";
        hr = IWICBitmapEncoder_Initialize(encoder, (IStream *)stream, WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapEncoder::CreateNewFrame";
        hr = IWICBitmapEncoder_CreateNewFrame(encoder, &frame, NULL);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapFrameEncode::Initialize";
        hr = IWICBitmapFrameEncode_Initialize(frame, NULL);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapFrameEncode::SetSize";
        hr = IWICBitmapFrameEncode_SetSize(frame, (UINT)width, (UINT)height);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapFrameEncode::SetPixelFormat(24bppBGR)";
        hr = IWICBitmapFrameEncode_SetPixelFormat(frame, &format);
    }
    /* WIC may answer with the nearest format it has. */
    if (SUCCEEDED(hr) && !IsEqualGUID(&format, &GUID_WICPixelFormat24bppBGR))
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapFrameEncode::WritePixels";
        hr = IWICBitmapFrameEncode_WritePixels(frame, (UINT)height, stride, stride * (UINT)height,
                                               rows);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapFrameEncode::Commit";
        hr = IWICBitmapFrameEncode_Commit(frame);
    }
    if (SUCCEEDED(hr)) {
        step = "IWICBitmapEncoder::Commit";
        hr = IWICBitmapEncoder_Commit(encoder);
    }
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

const char *keep_area(const RECT *area, const wchar_t *path)
{
    struct capture c;
    const char *why = capture_screen(area, &c);
    if (!why) {
        why = write_png(path, c.bits, area->right - area->left, area->bottom - area->top);
        release_capture(&c);
    }
    return why;
}

/* Keeps what the primary screen shows now in pictureFolder, as
 * CASE-CHECK.png, and says where in TEXT ("picture: PATH"), or why there is
 * none ("no picture: ..."). */
static void keep_screen(const char *check, char *text, size_t size)
{
    RECT screen;
    wchar_t folder[MAX_PATH];
    char narrow[128];
    wchar_t name[128];
    wchar_t path[MAX_PATH];
    const char *why;
    int error;

    SetRect(&screen, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    snprintf(narrow, sizeof narrow, "%s-%s", context(), check);
    MultiByteToWideChar(CP_UTF8, 0, narrow, -1, name, 128);
    if (!GetFullPathNameW(pictureFolder, MAX_PATH, folder, NULL) ||
        _snwprintf(path, MAX_PATH, L"%ls\\%ls.png", folder, name) < 0) {
        snprintf(text, size, "no picture: the folder %s is too long", utf8(pictureFolder));
        return;
    }
    error = SHCreateDirectoryExW(NULL, folder, NULL);
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
        snprintf(text, size, "no picture: could not make the folder %s (error %d)", utf8(folder),
                 error);
        return;
    }
    why = keep_area(&screen, path);
    if (why)
        snprintf(text, size, "no picture: %s", why);
    else
        snprintf(text, size, "picture: %s", utf8(path));
}

/* A failed check that looks at the screen or the window: its FAIL line
 * names the picture of what the screen showed at that moment. */
BOOL fail_seen_at(const char *file, int line, const char *check, const char *format, ...)
{
    static char message[4096];
    char picture[4 * MAX_PATH];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    keep_screen(check, picture, sizeof picture);
    return fail_at(file, line, "%s (%s)", message, picture);
}

BOOL read_pixels(const RECT *area, DWORD colour, struct pixels *p)
{
    struct capture c;
    const char *why;
    long i;

    p->area = *area;
    p->count = p->wrong = p->firstWrongCount = 0;
    p->firstWrong = 0;
    if (p->area.right <= p->area.left || p->area.bottom <= p->area.top)
        return TRUE;
    why = capture_screen(&p->area, &c);
    if (why)
        return fail("expected to read the client's pixels from the screen; %s", why);
    p->count = (long)(p->area.right - p->area.left) * (p->area.bottom - p->area.top);
    for (i = 0; i < p->count; ++i) {
        const DWORD found = c.bits[i] & 0xFFFFFFu;
        if (found == colour)
            continue;
        if (!p->wrong++)
            p->firstWrong = found;
        if (found == p->firstWrong)
            ++p->firstWrongCount;
    }
    release_capture(&c);
    return TRUE;
}
