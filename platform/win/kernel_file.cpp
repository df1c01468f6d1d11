// Files opened for reading, behind HANDLEs.
#include "kernel_internal.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::platform::win {
namespace {

// Opens existing files for reading and reads them in sequence through HANDLEs. CreateFileA wraps a
// descriptor in an object for the handle table, and ReadFile finds it there and reads on from the
// descriptor's own position. The object closes the descriptor when its last shared_ptr goes, so a
// read under way keeps its file open.
struct FileObject : KernelObject {
  explicit FileObject(int fd) : fd(fd) {}
  ~FileObject() override { close(fd); }
  // A file handle is signalled whenever no transfer is pending: always here.
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
  int fd;
};

}  // namespace
}  // namespace kiv::platform::win

using namespace kiv::platform::win;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  // An exact match: GENERIC_READ combined with any other access bit is refused too.
  if (!fileName || desiredAccess != GENERIC_READ || creationDisposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open(PosixPath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND
                 : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                    : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // Opening a directory read-only succeeds on POSIX, so it is turned away here; no object owns the
  // descriptor yet, hence the explicit close.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = AddHandle(std::make_shared<FileObject>(fd));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  // Null both for an unknown handle and for one of another kind of kernel object.
  auto object = std::dynamic_pointer_cast<FileObject>(FindHandle(file));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped || (!buffer && bytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t n;
  do {
    n = read(object->fd, buffer, bytesToRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // At end of file this is TRUE with 0 bytes; a short read also succeeds.
  if (bytesRead) *bytesRead = DWORD(n);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
