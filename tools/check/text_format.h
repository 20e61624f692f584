// printf-style formatting into a string, for the check's report lines. Lines
// are short; longer text is cut at the buffer's end.
#pragma once

#include <cstdio>
#include <string>

template <typename... Args>
std::string Printf(const char* fmt, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}
