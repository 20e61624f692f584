// Decimal integers as the tool reads them, in its command line and in
// stream headers.
#pragma once

#include <cstddef>
#include <string_view>

struct DecimalSyntax {
  bool signAllowed;  // a leading - or +
  // Digits at most, leading zeros counted, so that no value overflows on the
  // way.
  size_t maxDigits;
};

// Whether text is a decimal integer of that syntax within [low, high]: an
// optional sign where allowed, then digits only. Sets *value when it is.
bool ParseDecimal(std::string_view text, DecimalSyntax syntax, long long low, long long high,
                  long long* value);
