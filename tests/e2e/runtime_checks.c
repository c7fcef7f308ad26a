/* The Direct3D 9 runtime in the program's process, and the one it would
 * find: which d3d9.dll, from where, and the runtime's other parts. */
#include "quenzibar_tests.h"

#include <d3d9.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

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

/* Whether the program's runtime is a d3d9.dll beside it (DXVK) rather than
 * the system's: as asked, or else as Windows finds it, for a d3d9.dll in a
 * program's folder comes before the system's. The replacement's cases put
 * their own beside the program, and it loads the system's, or the runtime
 * the case names (caseRuntime). */
BOOL runtime_beside(void)
{
    wchar_t path[MAX_PATH];
    if (options.d3d9 != D3D9_FOUND || caseDouble)
        return options.d3d9 == D3D9_BESIDE || caseRuntime;
    beside_file(options.program, L"d3d9.dll", path);
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* The runtime in the program's process: which d3d9.dll, from where, and
 * the DLLs that must and must not be there. The program's d3d9.dll comes
 * from the system folder, or from beside it (DXVK); the replacement's
 * stands beside it and loads the system's. The window shows before the
 * device is created, so the runtime's parts may take a moment to come. */
BOOL expect_runtime(struct program *p)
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
        const int count = loaded_modules(p, paths);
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
            !time_left(start, RUNTIME_WAIT) || !program_running(p))
            break;
        Sleep(100);
    }
    if (wantBeside && !beside)
        return fail("expected a d3d9.dll from the program's folder %s; found %s",
                    within(RUNTIME_WAIT), d3d9s[0] ? utf8(d3d9s) : "none");
    if (wantSystem && !system)
        return fail("expected the system's d3d9.dll %s; found %s", within(RUNTIME_WAIT),
                    d3d9s[0] ? utf8(d3d9s) : "none");
    if (missing)
        return fail("expected %s in the program's process beside %s %s; found none", utf8(missing),
                    utf8(d3d9s), within(RUNTIME_WAIT));
    return pass("runtime: %s%s", utf8(d3d9s),
                options.loadedCount ? ", with the runtime's DLLs" : "");
}

/* The Direct3D 9 runtime that the program would load, from where it would
 * load it, and the adapter it reports. */
void print_runtime(void)
{
    typedef IDirect3D9 *(WINAPI * CreateFn)(UINT);
    wchar_t path[MAX_PATH];
    wchar_t loaded[MAX_PATH];
    D3DADAPTER_IDENTIFIER9 id;
    IDirect3D9 *d3d = NULL;
    CreateFn create;
    HMODULE dll;

    if (runtime_beside()) {
        beside_file(options.program, L"d3d9.dll", path);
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
    fflush(stdout);
}
