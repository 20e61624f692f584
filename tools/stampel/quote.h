// Input quoted in a message: between single quotes, with control characters
// escaped, so that a stray carriage return or a terminal's control sequence
// shows as what it is instead of acting on the terminal.
#pragma once

#include <string>
#include <string_view>

// text with \r, \n and \t for those characters and \xHH for the other
// control characters: for names, such as paths, that a message shows bare.
std::string Escaped(std::string_view text);
// 'text', escaped.
std::string Quoted(std::string_view text);
