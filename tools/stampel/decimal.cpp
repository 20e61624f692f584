/*
 * Parses an optional sign, then digits, capping the length so accumulation cannot overflow, and
 * checks the range after applying the sign.
 */
#include "tools/stampel/decimal.h"

bool ParseDecimal(std::string_view text, DecimalSyntax syntax, long long low, long long high,
                  long long* value) {
  bool negative = false;
  if (syntax.signAllowed && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A lone sign fails here, since the text is empty after it.
  if (text.empty() || text.size() > syntax.maxDigits) return false;
  long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}
