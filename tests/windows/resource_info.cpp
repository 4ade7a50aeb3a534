// resource-info FILE.exe: prints a Windows program's version resource and
// the images of its first icon as Windows itself reads them (the version
// API Explorer's properties use, the icon group and its icons), one
// "name value" line each, for scripts/test-windows to compare:
//
//   FileVersion 0.1.0.0            the fixed, numeric versions
//   ProductVersion 0.1.0.0
//   CompanyName Quillon Systems Inc   each string of the first translation
//   ...
//   Icon 16x16x32                  each image of the icon group, checked
//   ...                            to be an icon resource of the size it names
//
// Exits 1 when the file has no version resource or no icon.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

std::string Dotted(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) + "." +
           std::to_string(LOWORD(low));
}

bool PrintVersion(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) {
        std::fprintf(stderr, "resource-info: no version resource (error %lu)\n", GetLastError());
        return false;
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file, 0, size, data.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return false;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != 0xFEEF04BD) {
        std::fprintf(stderr, "resource-info: the fixed version has a wrong signature\n");
        return false;
    }
    std::printf("FileVersion %s\n", Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
    std::printf("ProductVersion %s\n", Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());

    // The strings, under the first language and code page the resource names.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < sizeof(Translation)) {
        std::fprintf(stderr, "resource-info: no translation in the version resource\n");
        return false;
    }
    const auto* translation = static_cast<const Translation*>(value);
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring path = std::wstring(block) + name;
        if (VerQueryValueW(data.data(), path.c_str(), &value, &length) && length > 0)
            std::printf("%s %s\n", Utf8(name).c_str(), Utf8(static_cast<const wchar_t*>(value)).c_str());
    }
    return true;
}

// The layout of an RT_GROUP_ICON resource.
#pragma pack(push, 2)
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    *reinterpret_cast<LPWSTR*>(found) = name;
    return FALSE;
}

bool PrintIcons(const wchar_t* file) {
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return false;
    LPWSTR group = nullptr;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, FirstName, reinterpret_cast<LONG_PTR>(&group));
    HRSRC found = group != nullptr ? FindResourceW(module, group, MAKEINTRESOURCEW(14)) : nullptr;
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* header = loaded != nullptr ? static_cast<const GroupHeader*>(LockResource(loaded)) : nullptr;
    if (header == nullptr || SizeofResource(module, found) < sizeof(GroupHeader) || header->type != 1 ||
        SizeofResource(module, found) < sizeof(GroupHeader) + header->count * sizeof(GroupEntry)) {
        std::fprintf(stderr, "resource-info: no icon\n");
        FreeLibrary(module);
        return false;
    }
    const auto* entries = reinterpret_cast<const GroupEntry*>(header + 1);
    bool ok = header->count > 0;
    for (WORD i = 0; i < header->count; ++i) {
        const GroupEntry& e = entries[i];
        // The icon image itself: an RT_ICON resource of the size the group gives.
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
        if (image == nullptr || SizeofResource(module, image) != e.bytes) {
            std::fprintf(stderr, "resource-info: icon image %u is missing or of another size\n", e.id);
            ok = false;
            continue;
        }
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, image)));
        const int width = e.width == 0 ? 256 : e.width;
        // A bitmap (a header, then colour and mask of twice the height), or a
        // PNG, whose width is the first field of its IHDR chunk.
        bool matches = false;
        if (bytes != nullptr && e.bytes >= 24 && std::memcmp(bytes, "\x89PNG", 4) == 0) {
            matches = (bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19]) == width;
        } else if (bytes != nullptr && e.bytes >= sizeof(BITMAPINFOHEADER)) {
            BITMAPINFOHEADER bitmap;
            std::memcpy(&bitmap, bytes, sizeof bitmap);
            matches = bitmap.biSize == sizeof bitmap && bitmap.biWidth == width && bitmap.biHeight == 2 * width &&
                      bitmap.biBitCount == e.bitCount;
        }
        if (!matches) {
            std::fprintf(stderr, "resource-info: icon image %u does not match its group entry\n", e.id);
            ok = false;
            continue;
        }
        std::printf("Icon %dx%dx%u\n", width, e.height == 0 ? 256 : e.height, e.bitCount);
    }
    FreeLibrary(module);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource-info FILE.exe\n");
        return 2;
    }
    const bool version = PrintVersion(argv[1]);
    const bool icons = PrintIcons(argv[1]);
    return version && icons ? 0 : 1;
}
