/*
 * Supplies the shared test helpers: queue draining, a cursor-count probe, the AppTest fixture's
 * setup and teardown, a Recorder window that logs messages, and gtest printing and comparison
 * hooks. SetUp resets the fake Direct3D and insists on an empty queue, and TearDown destroys the
 * window, cleans up and drains again before checking the fake's reference counts. Describe turns a
 * message into text that Recorder and the tests compare as strings, and CaseName::Identifier turns
 * case names into test names.
 */
#include "app_fixture.h"

#include <ctype.h>

#include <sstream>

// Empties this thread's queue for every window and returns what was removed, in order.
std::vector<MSG> DrainQueue()
{
    std::vector<MSG> drained;
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        drained.push_back(msg);
    return drained;
}

// ShowCursor returns the new display counter, so hiding once and adding one gives the current
// count; showing again puts the counter back.
int CursorCount()
{
    const int count = ShowCursor(FALSE) + 1;
    ShowCursor(TRUE);
    return count;
}

void AppTest::SetUp()
{
    ResetFakeD3D9();
    // Runs after the reset so that a failure here still leaves the fake clean for the next test.
    ASSERT_TRUE(DrainQueue().empty()) << "an earlier test left messages behind";
}

void AppTest::TearDown()
{
    // Destroying the window runs the program's own WM_DESTROY handling,
    // which also posts a quit for DrainQueue to take away.
    if (app.hWnd && IsWindow(app.hWnd))
        DestroyWindow(app.hWnd);
    // Cleanup runs after the window is gone, and the drain follows it, so the quit that WM_DESTROY
    // posts is removed before the next test.
    app.Cleanup();
    DrainQueue();
    UnregisterClassA(app.appName, GetModuleHandleA(NULL));

    // Read only after Cleanup, since that is where the program releases the device and the
    // Direct3D object.
    EXPECT_FALSE(Fake().overReleased) << "a reference was released twice";
    EXPECT_EQ(0, Fake().d3dRefs) << "Direct3D object leaked";
    EXPECT_EQ(0, Fake().deviceRefs) << "device leaked";
}

int AppTest::InitApp()
{
    return app.Init(GetModuleHandleA(NULL));
}

namespace {

const char kRecorderClass[] = "QuenzibarTestRecorder";

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null during CreateWindowExA, because the pointer is stored only after creation, so those
    // early messages go straight to default processing.
    Recorder *self = reinterpret_cast<Recorder *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self) {
        const std::string description = Describe(message, wParam, lParam);
        if (!description.empty())
            self->sent.push_back(description);
        if (self->onMessage)
            self->onMessage(*self, message, wParam);
        // Hands WM_DESTROY to the program's own handler, so it runs as it would for the program's
        // window.
        if (message == WM_DESTROY)
            return WndProc(hwnd, message, wParam, lParam);
        // Recorded only: default processing would open menus or close the window.
        if (message == WM_SYSCOMMAND)
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

Recorder::Recorder()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecorderProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = kRecorderClass;
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, kRecorderClass, "recorder", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                           wc.hInstance, NULL);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Recorder::~Recorder()
{
    // Cleared first, so the messages that DestroyWindow sends are neither recorded nor passed to
    // WndProc.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    UnregisterClassA(kRecorderClass, GetModuleHandleA(NULL));
}

std::string CaseName::Identifier(const char *text)
{
    // Every byte that is not a letter or digit becomes '_', e.g. "odd difference truncates"
    // becomes "odd_difference_truncates".
    std::string name = text;
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

static const char *MessageName(UINT message)
{
    switch (message) {
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_KEYUP:
        return "WM_KEYUP";
    case WM_SYSKEYDOWN:
        return "WM_SYSKEYDOWN";
    case WM_SYSCOMMAND:
        return "WM_SYSCOMMAND";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_QUIT:
        return "WM_QUIT";
    }
    return nullptr;
}

// Numbers print in hex, so WM_SYSCOMMAND with wParam 0xF100 reads "WM_SYSCOMMAND(f100,0)". Any
// message that is neither named nor in WM_APP..0xBFFF gives "", which callers drop.
std::string Describe(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::ostringstream os;
    os << std::hex;
    if (const char *name = MessageName(message))
        os << name;
    else if (message >= WM_APP && message < 0xC000)
        os << "WM_APP+" << (message - WM_APP);
    else
        return "";
    os << "(" << wParam << "," << lParam << ")";
    return os.str();
}

void PrintTo(const D3DPRESENT_PARAMETERS &pp, std::ostream *os)
{
    *os << "{BackBufferWidth=" << pp.BackBufferWidth << " BackBufferHeight=" << pp.BackBufferHeight
        << " BackBufferFormat=" << pp.BackBufferFormat << " BackBufferCount=" << pp.BackBufferCount
        << " MultiSampleType=" << pp.MultiSampleType
        << " MultiSampleQuality=" << pp.MultiSampleQuality << " SwapEffect=" << pp.SwapEffect
        << " hDeviceWindow=" << pp.hDeviceWindow << " Windowed=" << pp.Windowed
        << " EnableAutoDepthStencil=" << pp.EnableAutoDepthStencil
        << " AutoDepthStencilFormat=" << pp.AutoDepthStencilFormat << " Flags=" << pp.Flags
        << " FullScreen_RefreshRateInHz=" << pp.FullScreen_RefreshRateInHz
        << " PresentationInterval=" << pp.PresentationInterval << "}";
}

bool operator==(const D3DPRESENT_PARAMETERS &a, const D3DPRESENT_PARAMETERS &b)
{
    // Field by field: on 64-bit Windows the record has padding before
    // hDeviceWindow, whose bytes a copy need not keep.
    return a.BackBufferWidth == b.BackBufferWidth && a.BackBufferHeight == b.BackBufferHeight &&
           a.BackBufferFormat == b.BackBufferFormat && a.BackBufferCount == b.BackBufferCount &&
           a.MultiSampleType == b.MultiSampleType && a.MultiSampleQuality == b.MultiSampleQuality &&
           a.SwapEffect == b.SwapEffect && a.hDeviceWindow == b.hDeviceWindow &&
           a.Windowed == b.Windowed && a.EnableAutoDepthStencil == b.EnableAutoDepthStencil &&
           a.AutoDepthStencilFormat == b.AutoDepthStencilFormat && a.Flags == b.Flags &&
           a.FullScreen_RefreshRateInHz == b.FullScreen_RefreshRateInHz &&
           a.PresentationInterval == b.PresentationInterval;
}
