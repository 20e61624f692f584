// The platform on POSIX systems; copies inside the kernel on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/local/platform/platform.h"

namespace platform {

namespace {

// Set by the first interrupt once StopOnRequest is in force.
volatile sig_atomic_t stopRequested = 0;

// Repeats a system call that an arriving signal interrupted.
template <typename Call>
auto Retry(Call call) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

// The first interrupt writes a byte into this pipe once StopOnRequest is in
// force: a read waits for its input and for the pipe together, so a stop
// ends a wait for a stalled source however the two race. (Interrupts
// restart the calls they interrupt: a report blocked on a slow reader is
// still written whole.)
int stopPipe[2] = {-1, -1};

// How long a read that found its input empty lets it gather once some has
// come: a writer such as ffmpeg sends a frame in writes of 32 KB, and a
// reader woken by each of them would sleep and wake some forty times a
// frame of 1080p. Far less than a pipe's fill at any writer's pace.
constexpr long kGatherNanoseconds = 100'000;

// A read of the stream: repeated as Retry does, but a stop requested before
// or during it ends it as the end of the input would. Input already there
// is read at once; input waited for is let gather a little first.
template <typename Call>
auto StoppableRead(int file, Call call) {
  decltype(call()) result = 0;
  while (!stopRequested) {
    if (stopPipe[0] >= 0) {
      pollfd waits[2] = {{file, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      int ready = poll(waits, 2, 0);
      if (ready == 0) {
        ready = poll(waits, 2, -1);
        if (ready > 0 && waits[1].revents == 0) {
          const timespec gather{0, kGatherNanoseconds};
          nanosleep(&gather, nullptr);
        }
      }
      if (ready < 0 && errno == EINTR) continue;
      if (waits[1].revents != 0) break;
    }
    result = call();
    if (result >= 0 || errno != EINTR) return result;
    result = 0;
  }
  return result;
}

// A mapped file's lost page ends the run with this message rather than a
// crash report.
char lostPagesMessage[512];
size_t lostPagesLength = 0;

void StatusOf(const struct stat& st, FileStatus* status) {
  status->kind = S_ISREG(st.st_mode)    ? FileKind::kRegular
                 : S_ISDIR(st.st_mode)  ? FileKind::kDirectory
                 : S_ISFIFO(st.st_mode) ? FileKind::kPipe
                                        : FileKind::kOther;
  status->size = static_cast<int64_t>(st.st_size);
}

// The file that an abnormal end removes; empty when none.
char partialFile[PATH_MAX];
volatile sig_atomic_t partialArmed = 0;

void RemovePartialFile() {
  if (partialArmed) unlink(partialFile);
}

extern "C" void OnLostPage(int) {
  RemovePartialFile();
  const ssize_t ignored = write(STDERR_FILENO, lostPagesMessage, lostPagesLength);
  (void)ignored;
  _exit(1);
}

// An interrupt or a request to end: the partial file goes, then the signal
// ends the program as it would have.
extern "C" void OnEndSignal(int signal) {
  RemovePartialFile();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// The first interrupt asks the run to stop; the second removes the partial
// file and ends the run as the signal would have.
extern "C" void OnStopSignal(int signal) {
  if (stopRequested) {
    RemovePartialFile();
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  stopRequested = 1;
  const int saved = errno;
  if (stopPipe[1] >= 0) {
    const ssize_t ignored = write(stopPipe[1], "", 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

void StopOnRequest() {
  if (stopPipe[0] < 0 && pipe(stopPipe) == 0) {
    for (const int end : stopPipe) {
      fcntl(end, F_SETFD, FD_CLOEXEC);
      fcntl(end, F_SETFL, O_NONBLOCK);
    }
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    // A signal the program was started to ignore stays ignored.
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A read waiting for a stalled source wakes through the stop pipe; every
    // other call goes on as if not interrupted. Without the pipe, the
    // interrupted read returns at once instead.
    action.sa_flags = stopPipe[0] >= 0 ? SA_RESTART : 0;
    sigaction(signal, &action, nullptr);
  }
}

bool StopRequested() {
  return stopRequested != 0;
}

void EndReads() {
  stopRequested = 1;
  if (stopPipe[1] >= 0) {
    const ssize_t ignored = write(stopPipe[1], "", 1);
    (void)ignored;
  }
}

struct Beside::State {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable condition;
};

Beside::Beside() : state_(new State) {}

Beside::~Beside() {
  if (state_->thread.joinable()) state_->thread.join();
}

bool Beside::Start(std::function<void()> work) {
  try {
    state_->thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Beside::Lock() {
  state_->mutex.lock();
}

void Beside::Unlock() {
  state_->mutex.unlock();
}

void Beside::Wait() {
  // The mutex is held by the caller: the lock object adopts it for the wait.
  std::unique_lock<std::mutex> held(state_->mutex, std::adopt_lock);
  state_->condition.wait(held);
  held.release();
}

void Beside::Notify() {
  state_->condition.notify_all();
}

File OpenForReading(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

File CreateForWriting(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int CloseFile(File file) {
  return close(file);
}

void UseBinaryMode(File) {}

bool Inspect(File file, FileStatus* status) {
  struct stat st;
  if (fstat(file, &st) != 0) return false;
  StatusOf(st, status);
  return true;
}

bool IsSameFile(File file, const std::string& path) {
  struct stat open;
  struct stat named;
  return fstat(file, &open) == 0 && stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool InspectPath(const std::string& path, FileStatus* status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  StatusOf(st, status);
  return true;
}

std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  free(resolved);
  return result;
}

File CreateBeside(const std::string& path, std::string* created) {
  // A file that could not be written in place is not replaced either.
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return -1;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "." + base + ".stampel-XXXXXX";
  // The signals that end a run wait while the file is made and registered
  // for removal: no moment leaves it behind unregistered.
  sigset_t ends, before;
  sigemptyset(&ends);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, signal);
  sigprocmask(SIG_BLOCK, &ends, &before);
  const File file = mkostemp(name.data(), O_CLOEXEC);
  if (file >= 0) RemoveOnAbnormalEnd(name);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (file < 0) return -1;
  // mkostemp makes the file private; it gets the permissions the file it
  // replaces has, or a new file's.
  struct stat st;
  mode_t mode;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(file, mode) != 0) {
    const int error = errno;
    close(file);
    unlink(name.c_str());
    RemoveOnAbnormalEnd("");
    errno = error;
    return -1;
  }
  *created = name;
  return file;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

void RemoveOnAbnormalEnd(const std::string& path) {
  partialArmed = 0;
  if (path.empty() || path.size() >= sizeof partialFile) return;
  std::memcpy(partialFile, path.c_str(), path.size() + 1);
  static bool handled = false;
  if (!handled) {
    handled = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      // A signal the program was started to ignore stays ignored; one that
      // asks the run to stop (StopOnRequest) stops it, the file kept.
      if (sigaction(signal, nullptr, &action) == 0 &&
          (action.sa_handler == SIG_IGN || action.sa_handler == OnStopSignal)) {
        continue;
      }
      action = {};
      action.sa_handler = OnEndSignal;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  }
  partialArmed = 1;
}

int64_t Tell(File file) {
  return static_cast<int64_t>(lseek(file, 0, SEEK_CUR));
}

bool SeekTo(File file, int64_t offset) {
  return static_cast<off_t>(offset) == offset &&
         lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

long long ReadSome(File file, void* data, size_t size) {
  return StoppableRead(file, [&] { return read(file, data, size); });
}

long long WriteSome(File file, const void* data, size_t size) {
  return Retry([&] { return write(file, data, size); });
}

long long ReadSomeAt(File file, int64_t offset, void* data, size_t size) {
  return Retry([&] { return pread(file, data, size, static_cast<off_t>(offset)); });
}

const int kMaxBuffers = IOV_MAX;

namespace {

template <typename Call>
long long Vectored(const Buffer* buffers, int count, Call call) {
  iovec vec[IOV_MAX];
  count = std::min(count, IOV_MAX);
  for (int i = 0; i < count; ++i) vec[i] = iovec{buffers[i].data, buffers[i].size};
  return call(vec, count);
}

}  // namespace

long long ReadVectored(File file, const Buffer* buffers, int count) {
  return Vectored(buffers, count, [file](const iovec* vec, int n) {
    return StoppableRead(file, [&] { return readv(file, vec, n); });
  });
}

long long WriteVectored(File file, const Buffer* buffers, int count) {
  return Vectored(buffers, count, [file](const iovec* vec, int n) {
    return Retry([&] { return writev(file, vec, n); });
  });
}

void WidenPipe(File file) {
#if defined(F_SETPIPE_SZ)
  FileStatus status;
  if (Inspect(file, &status) && status.kind == FileKind::kPipe) {
    fcntl(file, F_SETPIPE_SZ, 1 << 20);
  }
#else
  (void)file;
#endif
}

bool IsTerminal(File file) {
  return isatty(file) != 0;
}

int64_t MapGranularity() {
  return sysconf(_SC_PAGESIZE);
}

uint8_t* MapPrivate(File file, int64_t offset, size_t length) {
  if (static_cast<off_t>(offset) != offset) return nullptr;
  void* base =
      mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, static_cast<off_t>(offset));
  return base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
}

void Unmap(uint8_t* base, size_t length) {
  munmap(base, length);
}

void ExitOnLostPages(const std::string& message) {
  if (lostPagesLength) return;
  lostPagesLength = std::min(message.size(), sizeof lostPagesMessage);
  std::memcpy(lostPagesMessage, message.data(), lostPagesLength);
  struct sigaction action {};
  action.sa_handler = OnLostPage;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

KernelCopy KernelCopyInto(File output) {
#if defined(__linux__)
  FileStatus status;
  if (Inspect(output, &status)) {
    if (status.kind == FileKind::kRegular) return KernelCopy::kFile;
    if (status.kind == FileKind::kPipe) return KernelCopy::kPipe;
  }
#else
  (void)output;
#endif
  return KernelCopy::kNone;
}

long long CopySome(File input, int64_t offset, File output, size_t size, KernelCopy route) {
#if defined(__linux__)
  if (route == KernelCopy::kNone) return kCopyRefused;
  loff_t from = offset;
  const ssize_t moved = Retry([&] {
    return route == KernelCopy::kFile ? copy_file_range(input, &from, output, nullptr, size, 0)
                                      : splice(input, &from, output, nullptr, size, SPLICE_F_MORE);
  });
  if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF)) {
    return kCopyRefused;
  }
  return moved;
#else
  (void)input;
  (void)offset;
  (void)output;
  (void)size;
  (void)route;
  return kCopyRefused;
#endif
}

long long SkipSome(File pipe, size_t size) {
#if defined(__linux__)
  // The null device takes a pipe's pages without copying them.
  static const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) return kCopyRefused;
  const ssize_t moved =
      StoppableRead(pipe, [&] { return splice(pipe, nullptr, sink, nullptr, size, 0); });
  if (moved < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
    return kCopyRefused;
  }
  return moved;
#else
  (void)pipe;
  (void)size;
  return kCopyRefused;
#endif
}

std::string ProgramPath() {
  // The kernel's link names the program's file itself, every link on the way
  // to it resolved.
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  return std::string(path.data(), static_cast<size_t>(length));
}

const char kPathSeparator = '/';
const char* const kPathSeparators = "/";

Module LoadModule(const std::string& path, std::string* error) {
  Module module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* message = dlerror();
    *error = message ? message : "unknown error";
  }
  return module;
}

void* FindSymbol(Module module, const char* name) {
  return dlsym(module, name);
}

void UnloadModule(Module module) {
  dlclose(module);
}

const bool kExceptionsCrossModules = true;

}  // namespace platform
