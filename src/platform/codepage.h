// Conversions between GBK (Windows code page 936) and Unicode, used at the edges of Qt, the
// file system and the regex engine. Pure functions over read-only tables built once on first
// use; any thread may call them at the same time.
//
// Bytes that cannot be converted do not cut the string short: each bad GBK character becomes
// U+FFFD, and each character that GBK lacks (or each malformed UTF-8 byte) becomes '?', as
// Windows does with its default character. Valid GBK survives a round trip unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Each GBK character (a lead byte with its trail byte, or a single byte) becomes exactly one
// UTF-16 unit. The byte at which the character behind unit `index` of GbkToUtf16(gbk) begins;
// the text's length for an index at or past its end.
size_t GbkOffsetOfUnit(std::string_view gbk, size_t index);

}  // namespace platform
