// The built quenzibar.exe as a release: hardened headers, system imports
// only, the application manifest and the version resource. Read with the
// platform's own loader and version API.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Paths are wide from end to end: a build folder may hold letters that the
// ANSI code page has not. The build writes its path in UTF-8.
std::wstring Widen(const char *utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring &wide)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The program this build made, unless QUENZIBAR_EXE names another build's.
std::wstring ExePath()
{
    const wchar_t *exe = _wgetenv(L"QUENZIBAR_EXE");
    return exe && *exe ? exe : Widen(QUENZIBAR_EXE);
}
const std::wstring kExe = ExePath();
// The same, for messages.
const std::string kExeName = Utf8(kExe);

// The executable's file, with its headers located.
class PeFile
{
public:
    explicit PeFile(const std::wstring &path)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        LARGE_INTEGER size;
        DWORD read = 0;
        if (GetFileSizeEx(file, &size) && size.QuadPart < (1 << 24)) {
            bytes.resize(static_cast<size_t>(size.QuadPart));
            if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
                read = 0;
            bytes.resize(read);
        }
        CloseHandle(file);
        if (bytes.size() < sizeof(IMAGE_DOS_HEADER))
            return;
        const IMAGE_DOS_HEADER *dos = At<IMAGE_DOS_HEADER>(0);
        if (dos->e_magic == IMAGE_DOS_SIGNATURE)
            nt = At<IMAGE_NT_HEADERS>(dos->e_lfanew);
    }

    template <class T>
    const T *At(size_t offset) const
    {
        return offset + sizeof(T) <= bytes.size() ? reinterpret_cast<const T *>(&bytes[offset])
                                                  : nullptr;
    }

    // File offset of a relative virtual address, through the section table.
    size_t Offset(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
            if (rva >= section->VirtualAddress &&
                rva < section->VirtualAddress + section->Misc.VirtualSize)
                return rva - section->VirtualAddress + section->PointerToRawData;
        return bytes.size();
    }

    std::set<std::string> Imports() const
    {
        std::set<std::string> names;
        const IMAGE_DATA_DIRECTORY &dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (size_t at = Offset(dir.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const IMAGE_IMPORT_DESCRIPTOR *desc = At<IMAGE_IMPORT_DESCRIPTOR>(at);
            if (!desc || !desc->Name)
                break;
            std::string name(&bytes[Offset(desc->Name)]);
            CharLowerA(name.data());
            names.insert(name);
        }
        return names;
    }

    std::vector<char> bytes;
    const IMAGE_NT_HEADERS *nt = nullptr;
};

TEST(Release, HeadersAreHardened)
{
    PeFile pe(kExe);
    ASSERT_NE(nullptr, pe.nt) << kExeName << " is not a PE file";
    const IMAGE_OPTIONAL_HEADER &opt = pe.nt->OptionalHeader;
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, opt.Subsystem);
    EXPECT_TRUE(opt.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << "no DEP";
    EXPECT_TRUE(opt.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "no ASLR";
    // ASLR needs the loader to be free to move the image: relocations not
    // stripped (GNU ld strips them from programs unless told otherwise),
    // and one for every absolute address. A 32-bit image always has some; a
    // 64-bit one addresses relative to the instruction and may have none
    // (the clang-cl build's, whose start-up is Wine's small one).
    EXPECT_FALSE(pe.nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
#ifndef _WIN64
    EXPECT_GT(opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u);
#endif
#ifdef _WIN64
    EXPECT_TRUE(opt.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA);
#endif
}

TEST(Release, ImportsSystemDllsOnly)
{
    PeFile pe(kExe);
    ASSERT_NE(nullptr, pe.nt);
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "d3d9.dll",
                                          "msvcrt.dll"};
    for (const std::string &name : pe.Imports())
        EXPECT_TRUE(system.count(name)) << "imports " << name;
    EXPECT_TRUE(pe.Imports().count("d3d9.dll"));
}

class Resources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = LoadLibraryExW(kExe.c_str(), NULL,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, module) << "cannot load " << kExeName << " as data: " << GetLastError();
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }

    std::string Resource(LPCSTR name, LPCSTR type) const
    {
        HRSRC info = FindResourceA(module, name, type);
        if (!info)
            return std::string();
        const char *data = static_cast<const char *>(LockResource(LoadResource(module, info)));
        return std::string(data, SizeofResource(module, info));
    }

    HMODULE module = nullptr;
};

TEST_F(Resources, ManifestDeclaresDpiAwarenessAndSupportedWindows)
{
    const std::string manifest =
        Resource(reinterpret_cast<LPCSTR>(CREATEPROCESS_MANIFEST_RESOURCE_ID), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty()) << "no application manifest";
    static const char *const kExpected[] = {
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
        "<requestedExecutionLevel level=\"asInvoker\"",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
    };
    for (const char *text : kExpected)
        EXPECT_NE(std::string::npos, manifest.find(text)) << "manifest lacks " << text;
}

BOOL CALLBACK CountResource(HMODULE, LPCSTR, LPSTR, LONG_PTR count)
{
    ++*reinterpret_cast<int *>(count);
    return TRUE;
}

TEST_F(Resources, HasNoIcon)
{
    // The window class has no icon, and neither has the file.
    int icons = 0;
    EnumResourceNamesA(module, RT_GROUP_ICON, CountResource, reinterpret_cast<LONG_PTR>(&icons));
    EXPECT_EQ(0, icons);
}

TEST(Release, VersionResourceNamesTheProductAndVersion)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(kExe.c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(kExe.c_str(), 0, size, info.data()));

    auto text = [&](const wchar_t *key) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        wchar_t *value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
            return std::string();
        return Utf8(value);
    };
    EXPECT_EQ("Quenzibar", text(L"ProductName"));
    EXPECT_EQ(QUENZIBAR_VERSION4, text(L"FileVersion"));
    EXPECT_EQ(QUENZIBAR_VERSION4, text(L"ProductVersion"));
    EXPECT_EQ("quenzibar.exe", text(L"OriginalFilename"));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    const std::string numeric = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(QUENZIBAR_VERSION4, numeric);
}

} // namespace
