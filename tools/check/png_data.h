// Greyscale pictures as PNG in data: URIs, for a page that needs no other
// file.
#pragma once

#include <cstdint>
#include <string>

// "data:image/png;base64,..." of width x height one-byte samples, rows
// top-down stride bytes apart; empty when the picture is empty or cannot
// be encoded.
std::string PngDataUri(const uint8_t* pixels, int width, int height, int stride);

// Standard base64, with padding.
std::string Base64(const std::string& bytes);
