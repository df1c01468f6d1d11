// Windows-shaped platform API: fileapi — files opened by name for reading.
// Names take both separators, as the other file functions do.
#pragma once

#include <kiv/platform/winbase.h>

typedef void* LPOVERLAPPED;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// Only existing files opened with GENERIC_READ alone are supported; any
// other request fails with ERROR_INVALID_PARAMETER. A folder fails with
// ERROR_ACCESS_DENIED, a missing file with ERROR_FILE_NOT_FOUND. The handle
// is closed with CloseHandle.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous reads only (overlapped must be null). *bytesRead is 0 at the
// end of the file.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
