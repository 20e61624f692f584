// Starts a console program and, once a file appears, sends it console
// control events, as pressing Ctrl-C or Ctrl-Break in its console does.
//
//   console_ctrl EVENTS READY_FILE PROGRAM [ARGUMENTS...]
//
// EVENTS is a comma-separated list of c (Ctrl-C) and break (Ctrl-Break),
// sent a second apart once READY_FILE exists. The program gets this
// program's standard streams and shares its console; for Ctrl-Break it is
// started in a process group of its own, which the event is sent to (a new
// group ignores Ctrl-C, which goes to every process of the console; this
// one ignores it). Exits with the program's exit status, or 125 with a
// message when the program cannot be started or an event cannot be sent.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

BOOL WINAPI Ignore(DWORD) {
  return TRUE;
}

// One argument quoted as the C runtime splits a command line.
std::string Quoted(const char* arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (const char* p = arg; *p; ++p) {
    if (*p == '\\') {
      ++slashes;
      continue;
    }
    out.append(*p == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += *p;
  }
  out.append(2 * slashes, '\\');
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: console_ctrl EVENTS READY_FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const std::string events = argv[1];
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  // A console of its own, which the program inherits: one that Wine gives a
  // program started with pipes for its streams takes no control events.
  // A new console takes the standard handles, kept above for the program.
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "console_ctrl: cannot make a console: error %lu\n", GetLastError());
    return 125;
  }
  std::string line;
  for (int i = 3; i < argc; ++i) {
    if (i > 3) line += ' ';
    line += Quoted(argv[i]);
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = output;
  start.hStdError = error;
  const DWORD group = events.find("break") != std::string::npos ? CREATE_NEW_PROCESS_GROUP : 0;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, group, nullptr, nullptr, &start,
                      &child)) {
    std::fprintf(stderr, "console_ctrl: cannot start %s: error %lu\n", argv[3], GetLastError());
    return 125;
  }
  SetConsoleCtrlHandler(Ignore, TRUE);
  while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES &&
         WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
  }
  for (size_t at = 0; at <= events.size();) {
    const size_t end = std::min(events.find(',', at), events.size());
    const std::string event = events.substr(at, end - at);
    if (at > 0) Sleep(1000);
    at = end + 1;
    if (WaitForSingleObject(child.hProcess, 0) != WAIT_TIMEOUT) break;
    const bool sent = event == "c" ? GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
                                   : GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId);
    if (!sent) {
      std::fprintf(stderr, "console_ctrl: cannot send %s: error %lu\n", event.c_str(),
                   GetLastError());
      TerminateProcess(child.hProcess, 125);
      return 125;
    }
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
