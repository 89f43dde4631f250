#pragma once

#include <string>
#include <string_view>

namespace velk {

bool isValidUtf8(std::string_view bytes);

// Files brought from Windows are in code page 1251; everything we write is UTF-8.
std::string windows1251ToUtf8(std::string_view bytes);

// The byte order of a UTF-16 text, as its byte order mark tells it.
enum class Utf16 { None, LittleEndian, BigEndian };
Utf16 utf16ByteOrder(std::string_view bytes);
// UTF-16 of that byte order, without its byte order mark, as UTF-8; a unit that is no
// character (a lone surrogate, an odd last byte) becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, Utf16 order);
// UTF-8 text (stray bytes read as Windows-1251) as UTF-16 with its byte order mark.
std::string utf8ToUtf16(std::string_view text, Utf16 order);

// Returns the text as UTF-8: a UTF-16 text with its byte order mark is converted; unchanged
// when it already is UTF-8; a UTF-8 text with stray bytes keeps
// its UTF-8 and reads only those bytes as Windows-1251; any other text is Windows-1251.
std::string decodeFileText(std::string_view bytes);

// Valid UTF-8 sequences stay as they are; each byte that is not part of one is read as
// Windows-1251. Text going into a UTF-8 file passes here, so one stray byte can never make the
// whole file read as Windows-1251.
std::string repairUtf8(std::string_view bytes);

// Makes the C library's character type UTF-8, as every text of the program is: the Firebird
// client converts a database's file name through it, and under the C locale (a service, an
// empty environment) a path with Cyrillic letters fails with "Cannot transliterate character
// between character sets". The environment's own setting is kept where it is UTF-8.
void useUtf8CharacterType();

// ASCII letters in upper case, every other byte as it is (names compared as Windows did).
std::string upperAscii(std::string_view text);

// Without the spaces, tabs and line ends at either end.
std::string trimSpace(std::string_view text);

} // namespace velk
