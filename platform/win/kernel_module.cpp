// Module handles and dynamic libraries over dlopen. "Name.dll" becomes
// libName.so, looked for beside the executable, beside libkiv, and then by
// the system's own search.
#include "kernel_internal.h"

#include "platform/internal/faults_internal.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace kiv::platform::win {

namespace {

// Path of the running program, or an empty string when the link cannot be read; OpenModule then
// gets an empty directory and skips it.
std::string ExecutablePath() {
  char buf[4096];
  // readlink does not terminate what it writes, so one byte is held back for the NUL.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

std::string LibraryDir() {
  Dl_info info{};
  // The address of a function in this file makes dladdr name the binary that contains this code,
  // which may be a library and not the executable.
  if (dladdr(reinterpret_cast<void*>(&ExecutablePath), &info) && info.dli_fname)
    return std::filesystem::path(info.dli_fname).parent_path().string();
  return {};
}

bool EndsWithDll(const std::string& s) {
  // Without this check the subtraction below would wrap around for names shorter than four
  // characters.
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

// The file names a module name may have here, most specific first.
std::vector<std::string> FileNames(const std::string& base) {
  // A name without the suffix is tried as it stands. "Foo.DLL" gives "libFoo.so" and then
  // "Foo.so": the suffix matches in any case, the stem keeps its own.
  if (!EndsWithDll(base)) return {base};
  std::string stem = base.substr(0, base.size() - 4);
  return {"lib" + stem + ".so", stem + ".so"};
}

void* OpenModule(const char* name, int flags) {
  std::filesystem::path p(PosixPath(name));
  std::string base = p.filename().string();
  std::vector<std::string> dirs;
  // A name with a directory is looked for in that directory alone; the system's search at the end
  // is skipped too.
  if (p.has_parent_path()) {
    dirs.push_back(p.parent_path().string());
  } else {
    dirs.push_back(std::filesystem::path(ExecutablePath()).parent_path().string());
    dirs.push_back(LibraryDir());
  }
  for (auto& file : FileNames(base)) {
    for (auto& d : dirs) {
      // An empty directory would turn the name into a path under the root.
      if (d.empty()) continue;
      std::string full = d + "/" + file;
      if (access(full.c_str(), F_OK) != 0) continue;
      // A file that exists but does not open leaves the search running, so a later candidate can
      // still succeed.
      if (void* h = dlopen(full.c_str(), flags)) return h;
    }
  }
  if (!p.has_parent_path())
    for (auto& file : FileNames(base))
      if (void* h = dlopen(file.c_str(), flags)) return h;
  return nullptr;
}

}  // namespace

std::string PosixPath(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace kiv::platform::win

using namespace kiv::platform::win;
namespace kp = kiv::platform;

HMODULE GetModuleHandleA(LPCSTR name) {
  // RTLD_NOLOAD finds a module only if it is already loaded. A null name means the main program.
  void* h = name ? OpenModule(name, RTLD_LAZY | RTLD_NOLOAD) : dlopen(nullptr, RTLD_LAZY);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Handles of this call are not counted references: give the count back.
  if (name) dlclose(h);
  return static_cast<HMODULE>(h);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) {
  std::string path;
  struct link_map* lm = nullptr;
  if (module && module != static_cast<HMODULE>(dlopen(nullptr, RTLD_LAZY)) &&
      dlinfo(module, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name)
    path = lm->l_name;
  else
    path = ExecutablePath();
  if (!out || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The NUL needs room too, so a path of exactly `size` bytes is cut. With "/a/é" (5 bytes) and
  // size 5, n starts at 4 on the second byte of "é", steps back to 3, and "/a/" is copied.
  if (path.size() >= size) {
    // Cut and terminated, and the full size returned, as the platform does;
    // the cut never splits a UTF-8 character.
    size_t n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, path.data(), n);
    out[n] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (kp::TakeFault("LoadLibraryA")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call.
  void* h = OpenModule(name, RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return static_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(module, name);
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  // Gives back one count taken by LoadLibraryA; handles from GetModuleHandleA carry none to give
  // back.
  return dlclose(module) == 0 ? TRUE : FALSE;
}
