/* The system the cases run on, as a maintainer reading their output
 * elsewhere needs to know it; whether a file is what its signer signed;
 * whether there is a desktop to judge on at all; and a helper process for
 * the length of a run. */
#include "kit.h"

#include <wintrust.h>
#include <softpub.h>
#include <stdio.h>
#include <string.h>

/* A file's version from its version resource, as "a.b.c.d", or "no
 * version". */
const char *file_version(const wchar_t *path)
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

/* What a maintainer reading this output elsewhere needs to know of the
 * system: Windows' own version (RtlGetVersion, which a manifest cannot
 * bend as it does GetVersionEx's), Wine's, and the screen. */
void print_system(void)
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

/* Whether the file at PATH is the one its signer signed, by Windows' own
 * Authenticode check, offline (no revocation lists are fetched): a valid
 * signature passes, with its signer's name; no signature at all is said,
 * for a build made without a key carries none; any other answer fails,
 * for the program in hand is then not what its signer signed. */
BOOL check_signature(const wchar_t *path)
{
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file;
    WINTRUST_DATA data;
    const char *signer;
    LONG status;
    int i;

    memset(&file, 0, sizeof file);
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path;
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
        return pass("%s is signed%s, and Windows trusts the signature", utf8(file_name(path)),
                    signer);
    if (status == TRUST_E_NOSIGNATURE) {
        printf("signature: %s is not signed (a build made without a key)\n", utf8(file_name(path)));
        return TRUE;
    }
    for (i = 0; i < (int)(sizeof trustStatuses / sizeof trustStatuses[0]); ++i)
        if (trustStatuses[i].status == status)
            return fail("expected %s's signature to be valid, or no signature; WinVerifyTrust "
                        "found %s (0x%08lx): %s%s%s",
                        utf8(file_name(path)), trustStatuses[i].name, (unsigned long)status,
                        trustStatuses[i].meaning, signer[0] ? "; signed" : "", signer);
    return fail("expected %s's signature to be valid, or no signature; WinVerifyTrust found "
                "0x%08lx%s%s",
                utf8(file_name(path)), (unsigned long)status, signer[0] ? "; signed" : "", signer);
}

/* Says in WHY, and returns TRUE, when this process has no desktop to judge
 * on: its window station is not an interactive one (a service's), or the
 * desktop that takes the input cannot be opened or is another (a locked
 * workstation, a disconnected remote session, the secure desktop). There
 * the screen reads black, SendInput reaches nothing and no window holds
 * the foreground, so that every case would fail for nothing of the
 * program's. */
BOOL no_desktop(char *why, size_t size)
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

/* The helper (start_helper), for the length of the run. */
static PROCESS_INFORMATION helper;

HWND start_helper(const wchar_t *exe, const wchar_t *arguments, const wchar_t *windowClass)
{
    static wchar_t commandLine[MAX_PATH + 64];
    STARTUPINFOW si;
    HWND hwnd = NULL;
    DWORD start;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    _snwprintf(commandLine, MAX_PATH + 63, L"\"%ls\" %ls", exe, arguments);
    if (!CreateProcessW(exe, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &helper)) {
        fail("expected the helper %s to start (error %lu)", utf8(exe), GetLastError());
        return NULL;
    }
    start = GetTickCount();
    while (!(hwnd = find_window_of(helper.dwProcessId, windowClass)) &&
           time_left(start, WINDOW_WAIT))
        Sleep(50);
    if (!hwnd)
        fail("expected the helper's window %s; found none", within(WINDOW_WAIT));
    return hwnd;
}

void stop_helper(void)
{
    if (!helper.hProcess)
        return;
    TerminateProcess(helper.hProcess, 0);
    WaitForSingleObject(helper.hProcess, EXIT_WAIT);
    CloseHandle(helper.hProcess);
    CloseHandle(helper.hThread);
    memset(&helper, 0, sizeof helper);
}
