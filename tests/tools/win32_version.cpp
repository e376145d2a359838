// win32_version: prints the version resource and the manifest of a program as
// Windows reads them, for the tests of the release .exe.
//
//   win32_version PROGRAM
//
// Output, UTF-8, one item a line:
//   FixedFileVersion=A.B.C.D       from the fixed part of the version resource
//   FixedProductVersion=A.B.C.D
//   NAME=VALUE                     every standard string of the first translation
//                                  the resource lists, in the order below
//   Manifest:                      then the bytes of resource 1 of type RT_MANIFEST
// Exit status 1 when the program has no version resource or no manifest.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the NUL
  return bytes;
}

std::string FourPartVersion(DWORD most, DWORD least) {
  return std::to_string(HIWORD(most)) + "." + std::to_string(LOWORD(most)) + "." +
         std::to_string(HIWORD(least)) + "." + std::to_string(LOWORD(least));
}

int Fail(const char* what) {
  std::fprintf(stderr, "win32_version: %s (error %lu)\n", what, ::GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: win32_version PROGRAM\n");
    return 2;
  }
  // The manifest's bytes as they are, without LF turned into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  const wchar_t* program = argv[1];

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program, &ignored);
  if (size == 0) return Fail("no version resource");
  std::vector<unsigned char> info(size);
  if (!::GetFileVersionInfoW(program, 0, size, info.data())) return Fail("GetFileVersionInfoW");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return Fail("no fixed version information");
  }
  std::printf("FixedFileVersion=%s\n", FourPartVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
  std::printf("FixedProductVersion=%s\n",
              FourPartVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return Fail("no translation");
  }
  wchar_t block[64];
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                translations[0].code_page);
  for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"InternalName",
                              L"LegalCopyright", L"OriginalFilename", L"ProductName",
                              L"ProductVersion"}) {
    wchar_t* value = nullptr;
    const std::wstring path = std::wstring(block) + name;
    if (::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
        length > 0) {
      std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
    }
  }

  HMODULE module = ::LoadLibraryExW(
      program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return Fail("LoadLibraryExW");
  HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (manifest == nullptr) return Fail("no manifest (resource 1 of type RT_MANIFEST)");
  const DWORD manifest_size = ::SizeofResource(module, manifest);
  HGLOBAL loaded = ::LoadResource(module, manifest);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return Fail("LoadResource");
  std::printf("Manifest:\n");
  std::fwrite(bytes, 1, manifest_size, stdout);
  std::fflush(stdout);
  ::FreeLibrary(module);
  return 0;
}
