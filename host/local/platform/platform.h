// What the project asks of the operating system, in one small interface:
// files and pipes, terminals, the running program's path, modules loaded at
// run time, mapped files and copies made inside the kernel. The build picks
// the implementation: posix.cpp or win32.cpp. Calls that fail return -1 (or
// null, or false) with errno set, unless they say otherwise; interrupted
// calls are retried inside.
#pragma once

#include <cstddef>
#include <cstdint>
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
// Whether path names the open file itself; false where that cannot be told.
bool IsSameFile(File file, const std::string& path);
bool PathExists(const std::string& path);

// The file offset of the descriptor; -1 when it has none.
int64_t Tell(File file);
bool SeekTo(File file, int64_t offset);

// ---- Reading and writing

// One call each: bytes moved, 0 at the end of the input, -1 on failure.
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
