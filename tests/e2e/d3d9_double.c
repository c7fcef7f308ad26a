/* A replacement d3d9.dll for end-to-end tests. Placed beside the program and
 * loaded with WINEDLLOVERRIDES="d3d9=n,b", it makes the runtime fail in the
 * way D3D9_DOUBLE names, and otherwise passes every call to the runtime
 * D3D9_DOUBLE_RUNTIME names by its full path (DXVK's d3d9.dll, say), or by
 * default to the system's d3d9.dll:
 *   null          Direct3DCreate9 returns NULL
 *   fail-create   every CreateDevice fails
 *   fail-mixed    CreateDevice fails for mixed vertex processing only
 *   present-lost  Present fails with D3DERR_DEVICELOST for a stretch of
 *                 frames, without presenting
 *   begin-fail    BeginScene fails with D3DERR_INVALIDCALL for a stretch
 *   clear-fail    every Clear fails with D3DERR_INVALIDCALL, without clearing
 *   flood         holds the program in Present of frame FLOOD_FRAME until
 *                 another process sets the event "quenzibar-flood-posted"
 *                 (quenzibar-tests, after filling the window's queue), then
 *                 times the way to the next frame
 *   count         fails nothing: counts and reports only
 *   instant       answers every frame call (Clear, BeginScene, EndScene,
 *                 Present) at once with D3D_OK, without passing it on: the
 *                 device is the runtime's, but no frame costs it anything,
 *                 so the program loops as fast as its own code lets it and
 *                 anything that grows is the program's
 *   off-colour    clears one step off the colour asked for (green + 1), as
 *                 a fault of the program's would: for the judge's picture
 * The stretch is frames STRETCH_FIRST to STRETCH_FIRST + STRETCH_FRAMES - 1,
 * a frame being counted at each Clear. Reported on stderr, each line
 * starting "d3d9 double: ":
 *   "loaded, mode M"                                first, in every mode, as
 *                                                   the process loads it with
 *                                                   the program's imports,
 *                                                   before any window
 *   "Direct3DCreate9, mode M"                       each Direct3DCreate9
 *   "CreateDevice behavior=0x.. hr=0x.."           each CreateDevice
 *   "stretch of S frames begins at frame N", "stretch ends at frame N"
 *   "100 frames drawn"                              once frame 100 is presented
 *   "holding after frame N for the flood; working set K KiB"
 *   "next frame began U us after the flood, posted messages waiting: no|yes"
 *   "presented U us after the flood; working set K KiB"
 *   "device released: frames F, Clear C (c failed), BeginScene B (b failed),
 *    EndScene E, Present P (p failed), Reset R, TestCooperativeLevel T"
 *                                                   when the device's last
 *                                                   reference goes
 *   "Direct3D object released: Direct3DCreate9 N, CreateDevice D (d failed)"
 *                                                   likewise for the object
 * The frames presented so far are also kept, as a LONG, in the shared
 * memory "Local\quenzibar-double-PID" (PID the process's id), for another
 * process to read while the program runs. */
#define COBJMACROS
#include <windows.h>
#include <d3d9.h>
#include <psapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define STRETCH_FIRST 50
#define STRETCH_FRAMES 200
#define FLOOD_FRAME 50
#define FLOOD_WAIT_MS 120000
#define MARK_FRAME 100

typedef IDirect3D9 *(WINAPI *CreateFn)(UINT);

static char mode[32];
static IDirect3D9Vtbl patched;
static IDirect3DDevice9Vtbl patchedDevice;
static IDirect3D9Vtbl systemD3d;
static IDirect3DDevice9Vtbl systemDevice;
/* The runtime's own vtables, which the copies above replace. */
static IDirect3D9Vtbl *systemD3dVtbl;
static IDirect3DDevice9Vtbl *systemDeviceVtbl;

/* When the flood ended and the held program was let go. */
static LARGE_INTEGER floodEnd;

/* Calls the runtime saw, and how many of them the double failed; Reset and
 * TestCooperativeLevel are counted, and passed on, for a program that
 * handles a lost device would make them. */
static struct
{
    unsigned frames, clears, clearsFailed, begins, beginsFailed, ends, presents, presentsFailed;
    unsigned resets, cooperativeTests, creates, devices, devicesFailed;
} count;

/* The presented frames, where another process reads them. */
static volatile LONG *sharedFrames;

static void report(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "d3d9 double: ");
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
    va_end(args);
}

static BOOL is_mode(const char *name)
{
    return strcmp(mode, name) == 0;
}

static BOOL in_stretch(void)
{
    return count.frames >= STRETCH_FIRST && count.frames < STRETCH_FIRST + STRETCH_FRAMES;
}

static unsigned long working_set_kib(void)
{
    PROCESS_MEMORY_COUNTERS memory;
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        return 0;
    return (unsigned long)(memory.WorkingSetSize / 1024);
}

static unsigned long microseconds_since(const LARGE_INTEGER *start)
{
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (unsigned long)((now.QuadPart - start->QuadPart) * 1000000 / frequency.QuadPart);
}

/* Holds the program, its frame presented, while another process fills its
 * queue; it goes on when that process sets the event, or after
 * FLOOD_WAIT_MS. */
static void hold_for_flood(void)
{
    HANDLE posted = CreateEventA(NULL, TRUE, FALSE, "quenzibar-flood-posted");
    report("holding after frame %u for the flood; working set %lu KiB", count.frames,
           working_set_kib());
    if (!posted || WaitForSingleObject(posted, FLOOD_WAIT_MS) != WAIT_OBJECT_0)
        report("no flood came");
    if (posted)
        CloseHandle(posted);
    QueryPerformanceCounter(&floodEnd);
}

/* The first frame after the flood: a frame may begin only once the queue is
 * empty, and no one posts any more. */
static void frame_after_flood(void)
{
    const BOOL waiting = HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE;
    report("next frame began %lu us after the flood, posted messages waiting: %s",
           microseconds_since(&floodEnd), waiting ? "yes" : "no");
}

static HRESULT WINAPI Clear(IDirect3DDevice9 *self, DWORD rects, const D3DRECT *rect, DWORD flags,
                            D3DCOLOR color, float z, DWORD stencil)
{
    ++count.frames;
    ++count.clears;
    if (is_mode("flood") && count.frames == FLOOD_FRAME + 1)
        frame_after_flood();
    if (count.frames == STRETCH_FIRST && (is_mode("present-lost") || is_mode("begin-fail")))
        report("stretch of %u frames begins at frame %u", STRETCH_FRAMES, count.frames);
    if (count.frames == STRETCH_FIRST + STRETCH_FRAMES &&
        (is_mode("present-lost") || is_mode("begin-fail")))
        report("stretch ends at frame %u", count.frames);
    if (is_mode("clear-fail")) {
        ++count.clearsFailed;
        return D3DERR_INVALIDCALL;
    }
    if (is_mode("instant"))
        return D3D_OK;
    if (is_mode("off-colour"))
        color += 0x000100;
    return systemDevice.Clear(self, rects, rect, flags, color, z, stencil);
}

static HRESULT WINAPI BeginScene(IDirect3DDevice9 *self)
{
    ++count.begins;
    if (is_mode("begin-fail") && in_stretch()) {
        ++count.beginsFailed;
        return D3DERR_INVALIDCALL;
    }
    if (is_mode("instant"))
        return D3D_OK;
    return systemDevice.BeginScene(self);
}

static HRESULT WINAPI EndScene(IDirect3DDevice9 *self)
{
    ++count.ends;
    if (is_mode("instant"))
        return D3D_OK;
    return systemDevice.EndScene(self);
}

static HRESULT WINAPI Present(IDirect3DDevice9 *self, const RECT *source, const RECT *dest,
                              HWND window, const RGNDATA *dirty)
{
    HRESULT hr;
    ++count.presents;
    if (is_mode("present-lost") && in_stretch()) {
        ++count.presentsFailed;
        return D3DERR_DEVICELOST;
    }
    hr = is_mode("instant") ? D3D_OK : systemDevice.Present(self, source, dest, window, dirty);
    if (sharedFrames && SUCCEEDED(hr))
        InterlockedIncrement(sharedFrames);
    if (count.frames == MARK_FRAME)
        report("%u frames drawn", MARK_FRAME);
    if (is_mode("flood") && count.frames == FLOOD_FRAME)
        hold_for_flood();
    if (is_mode("flood") && count.frames == FLOOD_FRAME + 1)
        report("presented %lu us after the flood; working set %lu KiB",
               microseconds_since(&floodEnd), working_set_kib());
    return hr;
}

static HRESULT WINAPI Reset(IDirect3DDevice9 *self, D3DPRESENT_PARAMETERS *params)
{
    ++count.resets;
    return systemDevice.Reset(self, params);
}

static HRESULT WINAPI TestCooperativeLevel(IDirect3DDevice9 *self)
{
    ++count.cooperativeTests;
    return systemDevice.TestCooperativeLevel(self);
}

/* A runtime written in C++ (DXVK) may destroy its object through entries
 * of its own vtable past the interface's, which the copy lacks: the last
 * Release runs on the runtime's own vtable. */
static ULONG WINAPI DeviceRelease(IDirect3DDevice9 *self)
{
    ULONG refs;
    self->lpVtbl = systemDeviceVtbl;
    refs = systemDevice.Release(self);
    if (refs > 0)
        self->lpVtbl = &patchedDevice;
    if (refs == 0)
        report("device released: frames %u, Clear %u (%u failed), BeginScene %u (%u failed), "
               "EndScene %u, Present %u (%u failed), Reset %u, TestCooperativeLevel %u",
               count.frames, count.clears, count.clearsFailed, count.begins, count.beginsFailed,
               count.ends, count.presents, count.presentsFailed, count.resets,
               count.cooperativeTests);
    return refs;
}

static ULONG WINAPI Release(IDirect3D9 *self)
{
    ULONG refs;
    self->lpVtbl = systemD3dVtbl;
    refs = systemD3d.Release(self);
    if (refs > 0)
        self->lpVtbl = &patched;
    if (refs == 0)
        report("Direct3D object released: Direct3DCreate9 %u, CreateDevice %u (%u failed)",
               count.creates, count.devices, count.devicesFailed);
    return refs;
}

static HRESULT WINAPI CreateDevice(IDirect3D9 *self, UINT adapter, D3DDEVTYPE type, HWND focus,
                                   DWORD behavior, D3DPRESENT_PARAMETERS *params,
                                   IDirect3DDevice9 **device)
{
    HRESULT hr;
    if (is_mode("fail-create") ||
        (is_mode("fail-mixed") && (behavior & D3DCREATE_MIXED_VERTEXPROCESSING))) {
        *device = NULL;
        hr = D3DERR_NOTAVAILABLE;
    } else {
        hr = systemD3d.CreateDevice(self, adapter, type, focus, behavior, params, device);
    }
    report("CreateDevice behavior=0x%lx hr=0x%lx", (unsigned long)behavior, (unsigned long)hr);
    ++count.devices;
    if (FAILED(hr))
        ++count.devicesFailed;
    if (SUCCEEDED(hr)) {
        /* Like the object's, the device's vtable is shared and read-only:
         * give this device a copy that counts and fails its frame calls. */
        systemDeviceVtbl = (*device)->lpVtbl;
        systemDevice = *systemDeviceVtbl;
        patchedDevice = systemDevice;
        patchedDevice.Clear = Clear;
        patchedDevice.BeginScene = BeginScene;
        patchedDevice.EndScene = EndScene;
        patchedDevice.Present = Present;
        patchedDevice.Reset = Reset;
        patchedDevice.TestCooperativeLevel = TestCooperativeLevel;
        patchedDevice.Release = DeviceRelease;
        (*device)->lpVtbl = &patchedDevice;
    }
    return hr;
}

/* Made once, for the life of the process, before the first frame: its
 * handle is no handle that a frame adds. */
static void share_frames(void)
{
    char name[64];
    HANDLE mapping;
    if (sharedFrames)
        return;
    sprintf(name, "Local\\quenzibar-double-%lu", GetCurrentProcessId());
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096, name);
    if (mapping)
        sharedFrames = (volatile LONG *)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG));
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)instance;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    if (!GetEnvironmentVariableA("D3D9_DOUBLE", mode, sizeof mode))
        mode[0] = 0;
    /* First, before the program makes its window, so that whoever watches
     * knows once the window is there whether this DLL serves the process,
     * and not the runtime it stands in for. */
    report("loaded, mode %s", mode[0] ? mode : "none");
    return TRUE;
}

__declspec(dllexport) IDirect3D9 *WINAPI Direct3DCreate9(UINT sdk_version)
{
    /* Wide: the runtime's path may have letters outside the code page. */
    wchar_t path[MAX_PATH];
    HMODULE runtimeDll;
    CreateFn create;
    IDirect3D9 *d3d;

    report("Direct3DCreate9, mode %s", mode[0] ? mode : "none");
    ++count.creates;
    if (is_mode("null"))
        return NULL;

    if (!GetEnvironmentVariableW(L"D3D9_DOUBLE_RUNTIME", path, MAX_PATH)) {
        GetSystemDirectoryW(path, MAX_PATH);
        wcscat(path, L"\\d3d9.dll");
    }
    runtimeDll = LoadLibraryW(path);
    create =
        runtimeDll ? (CreateFn)(void (*)(void))GetProcAddress(runtimeDll, "Direct3DCreate9") : NULL;
    d3d = create ? create(sdk_version) : NULL;
    if (!d3d) {
        if (runtimeDll)
            FreeLibrary(runtimeDll);
        return NULL;
    }

    share_frames();
    /* The object's own vtable is read-only and shared; give this one object a
     * copy with CreateDevice and Release replaced. */
    systemD3dVtbl = d3d->lpVtbl;
    systemD3d = *systemD3dVtbl;
    patched = systemD3d;
    patched.CreateDevice = CreateDevice;
    patched.Release = Release;
    d3d->lpVtbl = &patched;
    /* The runtime's DLL stays loaded for as long as the process: its object is
     * in use. */
    // cppcheck-suppress resourceLeak
    return d3d;
}
