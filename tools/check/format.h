// printf-style formatting into a string, for report lines and messages. The
// compiler checks each format string against its arguments; text of any
// length is kept whole.
#pragma once

#include <string>

// mingw's C++ runtime formats as the C standard says (not as msvcrt does).
#if defined(__MINGW32__)
#define STAMPEL_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define STAMPEL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define STAMPEL_PRINTF_FORMAT(fmt, args)
#endif

std::string Format(const char* fmt, ...) STAMPEL_PRINTF_FORMAT(1, 2);
