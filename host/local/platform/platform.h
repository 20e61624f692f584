// What the project asks of the operating system, in one small interface:
// files and pipes, terminals, the running program's path, modules loaded at
// run time, mapped files and copies made inside the kernel. The build picks
// the implementation: posix.cpp or win32.cpp. Calls that fail return -1 (or
// null, or false) with errno set, unless they say otherwise; interrupted
// calls are retried inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// An open file: a descriptor of the C runtime.
using File = int;
inline constexpr File kStandardInput = 0;
inline constexpr File kStandardOutput = 1;
inline constexpr File kStandardError = 2;

// ---- Files

File OpenForReading(const std::string& path);
// Created or truncated.
File CreateForWriting(const std::string& path);
int CloseFile(File file);
// Bytes pass unchanged through a standard stream (no newline translation).
void UseBinaryMode(File file);

enum class FileKind { kOther, kRegular, kDirectory, kPipe };
struct FileStatus {
  FileKind kind = FileKind::kOther;
  int64_t size = 0;  // of a regular file
};
bool Inspect(File file, FileStatus* status);
// Whether path names the open file itself, however it is spelt: the two are
// compared as files (device and file number), not by name. False where that
// cannot be told.
bool IsSameFile(File file, const std::string& path);
bool PathExists(const std::string& path);
// What path names; false when nothing is there or it cannot be told.
bool InspectPath(const std::string& path, FileStatus* status);
// The path with every link on the way resolved; the path itself when it
// names nothing or cannot be resolved.
std::string ResolvedPath(const std::string& path);

// ---- Replacing a file whole

// A new file for writing in the folder of path, under a name no other file
// has, which *created receives: the file that will replace path once it is
// complete. It takes the permissions of the file at path, if there is one,
// and is removed if the run ends early from outside (RemoveOnAbnormalEnd)
// from the moment it exists.
File CreateBeside(const std::string& path, std::string* created);
// Puts the file at from in the place of to, replacing a file there, in one
// step. False with errno set when the system refuses.
bool MoveIntoPlace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// A file that a run ended early from outside (an interrupt, a lost page of
// a mapped input) removes on its way out; empty: none.
void RemoveOnAbnormalEnd(const std::string& path);

// The file offset of the descriptor; -1 when it has none.
int64_t Tell(File file);
bool SeekTo(File file, int64_t offset);

// ---- Being asked to stop

// From this call on, an interrupt or a request to end (SIGINT and SIGTERM;
// on Windows Ctrl-C and Ctrl-Break) no longer ends the program but asks it to
// stop: StopRequested tells from then on, and a read waiting for input
// returns as at the end of the input; other calls, such as a write waiting
// for a slow reader, go on. A second one ends the program at once. A
// partial file (RemoveOnAbnormalEnd) is kept at the first, for the run to
// complete, and removed at the second.
void StopOnRequest();
bool StopRequested();
// Reads waiting for input return as at its end from now on, as after a
// stop: for a program leaving early whose other thread may wait on a
// stalled source. Once StopOnRequest is in force.
void EndReads();

// ---- Work on a thread of its own

// A thread beside the one that starts it, and a lock with one condition
// that the two share. Where the build has no threads (Windows), Start
// refuses and the caller does the work itself.
class Beside {
 public:
  Beside();
  ~Beside();  // waits for the work to end
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // Runs work on the thread; false when it cannot be started.
  bool Start(std::function<void()> work);
  void Lock();
  void Unlock();
  // With the lock held: lets it go until Notify, and takes it again.
  void Wait();
  void Notify();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- Reading and writing

// One call each: bytes moved, 0 at the end of the input (or once a stop is
// requested, for reads that are not at an offset), -1 on failure.
// Writing into a pipe whose reader has gone fails with errno EPIPE where
// the system does not end the program for it.
long long ReadSome(File file, void* data, size_t size);
long long WriteSome(File file, const void* data, size_t size);
// Reads at an offset of a regular file, leaving the file offset alone.
long long ReadSomeAt(File file, int64_t offset, void* data, size_t size);

// A run of bytes in memory for the vectored calls.
struct Buffer {
  uint8_t* data;
  size_t size;
};
// The most buffers one vectored call takes.
extern const int kMaxBuffers;
// One call over buffers [0, count), filled or sent in order; count is at
// most kMaxBuffers. Bytes moved, 0 at the end of the input, -1 on failure.
long long ReadVectored(File file, const Buffer* buffers, int count);
long long WriteVectored(File file, const Buffer* buffers, int count);

// A pipe's default buffer holds a small part of a frame; a larger one saves
// the two processes at its ends most of their turns. Best effort.
void WidenPipe(File file);

// Whether the file is a terminal: a console on Windows, where other
// character devices such as NUL are not.
bool IsTerminal(File file);

// ---- Mapping a file's bytes into memory

// Offsets of mapped windows are multiples of this.
int64_t MapGranularity();
// length bytes of the file from offset, mapped privately and writable:
// writing changes this memory only. Null where the file or the system cannot
// map them.
uint8_t* MapPrivate(File file, int64_t offset, size_t length);
void Unmap(uint8_t* base, size_t length);
// A mapped file that shrinks under the program faults on the next access of
// a page it lost. From the first call on, that fault writes message to
// standard error and ends the program with status 1 instead of a crash.
void ExitOnLostPages(const std::string& message);

// ---- Copies inside the kernel

// How bytes of a regular file reach the output without passing through the
// program's memory: into a regular file, or into a pipe (the pipe takes
// references to the file's cached pages).
enum class KernelCopy { kNone, kFile, kPipe };
KernelCopy KernelCopyInto(File output);
// Returned when the system cannot copy between these two files at all.
inline constexpr long long kCopyRefused = -2;
// One call: copies at most size bytes of input from offset into output, by
// route. Bytes copied, 0 at the end of the input, kCopyRefused, or -1 on
// failure.
long long CopySome(File input, int64_t offset, File output, size_t size, KernelCopy route);
// One call: passes over at most size bytes of a pipe without bringing them
// into the program's memory. Bytes passed over, 0 at the end of the input
// (or once a stop is requested), kCopyRefused where the system cannot (the
// caller reads them instead), or -1 on failure.
long long SkipSome(File pipe, size_t size);

// ---- The program and its modules

// The running program's file, with symbolic links resolved; empty when
// unknown.
std::string ProgramPath();
// Separates folders in the paths the system gives; kPathSeparators are all
// that it takes.
extern const char kPathSeparator;
extern const char* const kPathSeparators;

// A module (shared library) loaded at run time.
using Module = void*;
// Null with *error set to the system's reason when it cannot be loaded.
Module LoadModule(const std::string& path, std::string* error);
// The exported symbol; null when the module has none of that name.
void* FindSymbol(Module module, const char* name);
void UnloadModule(Module module);
// Whether a C++ exception may unwind through the frames of a loaded module.
// Not on Windows: there each module built with its own runtime has its own
// unwinder, and an exception raised outside it ends the program inside it.
extern const bool kExceptionsCrossModules;

}  // namespace platform
