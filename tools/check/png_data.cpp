/*
 * Encodes a greyscale buffer as PNG with stb's writer into a string through the Append callback,
 * then base64-encodes it behind a data: URI prefix.
 */
#include "tools/check/png_data.h"

// stb's PNG writer, compiled here and nowhere else; without its stdio
// functions, which the tool does not need.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

// stb calls this with each chunk of encoded bytes; context is the string handed to
// stbi_write_png_to_func.
void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes packs into 24 bits, split into four 6-bit digits, most
  // significant first.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  // One byte left gives two digits and "=="; two bytes give three digits and one "=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v =
        static_cast<uint8_t>(bytes[i]) << 16 | (two ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string PngDataUri(const uint8_t* pixels, int width, int height, int stride) {
  if (!pixels || width <= 0 || height <= 0) return {};
  std::string png;
  // One component per sample, so each byte is a grey level; stride is passed through as the step
  // between rows.
  if (!stbi_write_png_to_func(Append, &png, width, height, 1, pixels, stride)) return {};
  return "data:image/png;base64," + Base64(png);
}
