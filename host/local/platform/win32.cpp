// The platform on Windows, through the C runtime's descriptors. Files are not
// mapped and the kernel copies nothing: every byte passes through memory.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/local/platform/platform.h"

namespace platform {

namespace {

// The C runtime moves at most an unsigned int per call; stay well inside it.
constexpr size_t kMaxChunk = size_t{1} << 30;

HANDLE HandleOf(File file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(file));
}

// A handle that asks about whatever path names, a folder or a device
// included, without reading or writing it.
HANDLE OpenToInspect(const std::string& path) {
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What an open handle is: a file on a disk, a folder, a pipe, or a
// character device such as NUL or a console.
bool InspectHandle(HANDLE handle, FileStatus* status) {
  if (handle == INVALID_HANDLE_VALUE) return false;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(handle, &info)) return false;
      const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      status->kind = folder ? FileKind::kDirectory : FileKind::kRegular;
      status->size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
      return true;
    }
    case FILE_TYPE_PIPE:
      status->kind = FileKind::kPipe;
      status->size = 0;
      return true;
    case FILE_TYPE_CHAR:
      status->kind = FileKind::kOther;
      status->size = 0;
      return true;
    default:
      return false;
  }
}

// errno for the system's last error where the C runtime does not set it.
void SetErrnoFromSystem() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    default:
      errno = EIO;
  }
}

}  // namespace

File OpenForReading(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}

File CreateForWriting(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int CloseFile(File file) {
  return _close(file);
}

void UseBinaryMode(File file) {
  _setmode(file, _O_BINARY);
}

bool Inspect(File file, FileStatus* status) {
  return InspectHandle(HandleOf(file), status);
}

bool IsSameFile(File file, const std::string& path) {
  // The volume's serial number and the file's index name a file whatever
  // path, case or link leads to it, as a device and inode do on POSIX.
  BY_HANDLE_FILE_INFORMATION open;
  BY_HANDLE_FILE_INFORMATION named;
  const HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &open)) {
    return false;
  }
  const HANDLE other = OpenToInspect(path);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool known =
      GetFileType(other) == FILE_TYPE_DISK && GetFileInformationByHandle(other, &named);
  CloseHandle(other);
  return known && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

bool InspectPath(const std::string& path, FileStatus* status) {
  const HANDLE handle = OpenToInspect(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = InspectHandle(handle, status);
  CloseHandle(handle);
  return known;
}

bool PathExists(const std::string& path) {
  struct _stati64 st;
  return _stati64(path.c_str(), &st) == 0;
}

int64_t Tell(File file) {
  return _lseeki64(file, 0, SEEK_CUR);
}

bool SeekTo(File file, int64_t offset) {
  return _lseeki64(file, offset, SEEK_SET) == offset;
}

namespace {

// Whether StopOnRequest is in force.
volatile LONG stopOnRequest = 0;
// Set by the first Ctrl-C or Ctrl-Break once StopOnRequest is in force.
volatile LONG stopRequested = 0;
// Whether the reading thread is inside a read (or about to start one).
volatile LONG reading = 0;
// The thread that reads the input, whose waiting read the stop cancels.
HANDLE readingThread = nullptr;

// The file that an interrupt of the console removes; empty when none.
char partialFile[MAX_PATH * 4];
volatile LONG partialArmed = 0;

// The partial file goes once the program has ended and closed it (it is
// open shared for deletion).
void RemovePartialFile() {
  if (partialArmed) DeleteFileA(partialFile);
}

// Runs on a thread of its own when the console is interrupted or closed,
// then the default handler ends the program. While StopOnRequest is in
// force, Ctrl-C and Ctrl-Break are OnConsoleStop's: the first stops the run,
// which completes the file.
BOOL WINAPI OnConsoleEnd(DWORD event) {
  const bool stops = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (!(stops && stopOnRequest)) RemovePartialFile();
  return FALSE;
}

// Runs on a thread of its own. Only a read is cancelled, never a write of
// the report; the cancel is repeated until the read has returned, as the
// stop may come just before the read starts waiting. CancelSynchronousIo is
// looked up, not imported: systems before Vista have none, and there a
// stalled read waits for its source.
BOOL WINAPI OnConsoleStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second ends the run at once, as the system's own handler would
  // (which Wine ends with status 0), the partial file removed.
  if (InterlockedExchange(&stopRequested, 1) != 0) {
    RemovePartialFile();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  }
  using CancelIo = BOOL(WINAPI*)(HANDLE);
  const auto cancel = reinterpret_cast<CancelIo>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "CancelSynchronousIo")));
  if (!cancel || !readingThread) return TRUE;
  while (InterlockedCompareExchange(&reading, 0, 0) != 0) {
    cancel(readingThread);
    Sleep(10);
  }
  return TRUE;
}

}  // namespace

void StopOnRequest() {
  InterlockedExchange(&stopOnRequest, 1);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &readingThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

bool StopRequested() {
  return stopRequested != 0;
}

void EndReads() {
  // Reading is done on the program's one thread here: no read waits while
  // this runs.
  InterlockedExchange(&stopRequested, 1);
}

// The build has no threads of the standard library: work is done by the
// caller.
struct Beside::State {};

Beside::Beside() = default;

Beside::~Beside() = default;

bool Beside::Start(std::function<void()>) {
  return false;
}

void Beside::Lock() {}

void Beside::Unlock() {}

void Beside::Wait() {}

void Beside::Notify() {}

long long ReadSome(File file, void* data, size_t size) {
  // Marked before the stop is looked at: a stop that comes after the look
  // sees the mark and cancels the read.
  InterlockedExchange(&reading, 1);
  int got = 0;
  if (!StopRequested()) got = _read(file, data, static_cast<unsigned>(std::min(size, kMaxChunk)));
  InterlockedExchange(&reading, 0);
  // A read the stop cancelled ends the input.
  return got < 0 && StopRequested() ? 0 : got;
}

long long WriteSome(File file, const void* data, size_t size) {
  const int put = _write(file, data, static_cast<unsigned>(std::min(size, kMaxChunk)));
  // The runtime reports a pipe without a reader as an invalid argument;
  // Wine, for a pipe of the system under it, as an invalid handle.
  if (put < 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
        (error == ERROR_INVALID_HANDLE && GetFileType(HandleOf(file)) == FILE_TYPE_PIPE)) {
      errno = EPIPE;
    }
  }
  return put;
}

long long ReadSomeAt(File file, int64_t offset, void* data, size_t size) {
  const int64_t here = Tell(file);
  if (here < 0 || !SeekTo(file, offset)) return -1;
  const long long got = ReadSome(file, data, size);
  SeekTo(file, here);
  return got;
}

// No vectored calls: one buffer at a time.
const int kMaxBuffers = 1;

long long ReadVectored(File file, const Buffer* buffers, int count) {
  return count > 0 ? ReadSome(file, buffers[0].data, buffers[0].size) : 0;
}

long long WriteVectored(File file, const Buffer* buffers, int count) {
  return count > 0 ? WriteSome(file, buffers[0].data, buffers[0].size) : 0;
}

void WidenPipe(File) {}

bool IsTerminal(File file) {
  // The runtime's _isatty is true for every character device, NUL too; only
  // a console answers for its mode.
  DWORD mode;
  return GetConsoleMode(HandleOf(file), &mode) != 0;
}

int64_t MapGranularity() {
  return 1;
}

uint8_t* MapPrivate(File, int64_t, size_t) {
  return nullptr;
}

void Unmap(uint8_t*, size_t) {}

void ExitOnLostPages(const std::string&) {}

KernelCopy KernelCopyInto(File) {
  return KernelCopy::kNone;
}

long long CopySome(File, int64_t, File, size_t, KernelCopy) {
  return kCopyRefused;
}

long long SkipSome(File, size_t) {
  return kCopyRefused;
}

namespace {

// The module's own file name, as the system has it.
std::string ModuleFileName() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// The file a path leads to, every link on the way resolved; empty when the
// system cannot tell.
std::string FinalPath(const std::string& path) {
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::vector<char> final(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleA(file, final.data(), static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = GetFinalPathNameByHandleA(file, final.data(), static_cast<DWORD>(final.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (length == 0 || length >= final.size()) return "";
  // The answer comes as \\?\C:\... or \\?\UNC\server\...
  std::string resolved(final.data(), length);
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
  if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
  return "";
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  const std::string resolved = FinalPath(path);
  return resolved.empty() ? path : resolved;
}

File CreateBeside(const std::string& path, std::string* created) {
  // A file that could not be written in place is not replaced either.
  if (_access(path.c_str(), 0) == 0 && _access(path.c_str(), 2) != 0) return -1;
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name =
        path + ".stampel-" + std::to_string(_getpid()) + "-" + std::to_string(attempt++);
    // Shared for deletion, so that an interrupt can remove it while it is
    // open (RemoveOnAbnormalEnd).
    const HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      SetErrnoFromSystem();
      return -1;
    }
    RemoveOnAbnormalEnd(name);
    const File file = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (file < 0) {
      CloseHandle(handle);
      DeleteFileA(name.c_str());
      RemoveOnAbnormalEnd("");
      return -1;
    }
    *created = name;
    return file;
  }
  errno = EEXIST;
  return -1;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  SetErrnoFromSystem();
  return false;
}

bool RemoveFile(const std::string& path) {
  return _unlink(path.c_str()) == 0;
}

void RemoveOnAbnormalEnd(const std::string& path) {
  partialArmed = 0;
  if (path.empty() || path.size() >= sizeof partialFile) return;
  std::memcpy(partialFile, path.c_str(), path.size() + 1);
  static bool handled = false;
  if (!handled) handled = SetConsoleCtrlHandler(OnConsoleEnd, TRUE) != 0;
  partialArmed = 1;
}

std::string ProgramPath() {
  const std::string named = ModuleFileName();
  if (named.empty()) return "";
  const std::string resolved = FinalPath(named);
  return resolved.empty() ? named : resolved;
}

const char kPathSeparator = '\\';
const char* const kPathSeparators = "\\/";

Module LoadModule(const std::string& path, std::string* error) {
  Module module = LoadLibraryA(path.c_str());
  if (!module) *error = "error " + std::to_string(GetLastError());
  return module;
}

void* FindSymbol(Module module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(Module module) {
  FreeLibrary(static_cast<HMODULE>(module));
}

const bool kExceptionsCrossModules = false;

}  // namespace platform
