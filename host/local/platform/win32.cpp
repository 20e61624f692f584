// The platform on Windows, through the C runtime's descriptors. Files are not
// mapped and the kernel copies nothing: every byte passes through memory.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "host/local/platform/platform.h"

namespace platform {

namespace {

// The C runtime moves at most an unsigned int per call; stay well inside it.
constexpr size_t kMaxChunk = size_t{1} << 30;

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
  struct _stati64 st;
  if (_fstati64(file, &st) != 0) return false;
  status->kind = (st.st_mode & _S_IFMT) == _S_IFREG   ? FileKind::kRegular
                 : (st.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::kDirectory
                                                      : FileKind::kOther;
  status->size = static_cast<int64_t>(st.st_size);
  return true;
}

bool IsSameFile(File, const std::string&) {
  return false;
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

long long ReadSome(File file, void* data, size_t size) {
  return _read(file, data, static_cast<unsigned>(std::min(size, kMaxChunk)));
}

long long WriteSome(File file, const void* data, size_t size) {
  return _write(file, data, static_cast<unsigned>(std::min(size, kMaxChunk)));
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
  return _isatty(file) != 0;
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
