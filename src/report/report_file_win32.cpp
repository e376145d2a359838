#include "report/report_file.h"

#include <windows.h>

#include <string>

#include "report/text_encoding.h"

namespace quorvane {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (is_open()) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

const wchar_t* WideName(const std::u16string& name) {
  return reinterpret_cast<const wchar_t*>(name.c_str());
}

// GetFileAttributesW describes a reparse point (a symbolic link, a junction)
// itself, not what it leads to; opening it follows it to the end.
bool LeadsToFile(const wchar_t* name) {
  FileHandle target(::CreateFileW(name, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target.is_open()) {
    // A file held open without sharing still exists; a link to nothing does not.
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(target.get(), &information)) return false;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// FILE_APPEND_DATA without FILE_WRITE_DATA puts every write at the end of the
// file, atomically with respect to other writers, so no separate seek is needed
// and no line lands in the middle.
HANDLE OpenExisting(const wchar_t* name) {
  return ::CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenOrCreate(const wchar_t* name) {
  HANDLE file = OpenExisting(name);
  if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_NOT_FOUND) return file;
  // CREATE_NEW never truncates a file that another process made meanwhile; the
  // new file is shared with nobody until its first line is written.
  // FILE_FLAG_OPEN_REPARSE_POINT makes a dangling link count as the existing name
  // it is, so its target is never created.
  file = ::CreateFileW(name, FILE_APPEND_DATA, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  return OpenExisting(name);
}

}  // namespace

// Only files count: a directory, or a link to a directory or to nothing, leaves
// the name free. A name that cannot be examined at all counts as free too, so
// that the search always ends.
bool IsExistingFile(const std::u16string& name) {
  DWORD attributes = ::GetFileAttributesW(WideName(name));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LeadsToFile(WideName(name));
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void AppendLineToFile(const std::string& fileName, std::string_view line, bool addLineBreak) {
  const std::u16string name = FromReportText(fileName);
  FileHandle file(OpenOrCreate(WideName(name)));
  if (!file.is_open()) return;
  // One call, so the line and its break land together.
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line);
  if (addLineBreak) bytes.append("\r\n");
  if (bytes.size() > MAXDWORD) return;
  DWORD written = 0;
  // Write errors on the report file are ignored: the line is lost, the run goes on.
  ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace quorvane
