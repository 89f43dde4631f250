#pragma once

#include <string>
#include <string_view>

namespace velk {

bool isValidUtf8(std::string_view bytes);

// Files brought from Windows are in code page 1251; everything we write is UTF-8.
std::string windows1251ToUtf8(std::string_view bytes);

// Returns the text as UTF-8: unchanged when it already is; a UTF-8 text with stray bytes keeps
// its UTF-8 and reads only those bytes as Windows-1251; any other text is Windows-1251.
std::string decodeFileText(std::string_view bytes);

// Valid UTF-8 sequences stay as they are; each byte that is not part of one is read as
// Windows-1251. Text going into a UTF-8 file passes here, so one stray byte can never make the
// whole file read as Windows-1251.
std::string repairUtf8(std::string_view bytes);

// ASCII letters in upper case, every other byte as it is (names compared as Windows did).
std::string upperAscii(std::string_view text);

// Without the spaces, tabs and line ends at either end.
std::string trimSpace(std::string_view text);

} // namespace velk
