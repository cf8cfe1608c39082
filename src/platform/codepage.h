// Conversions between GBK (Windows code page 936) and Unicode, used at the edges of Qt, the
// file system and the regex engine. Pure functions over read-only tables built once from the
// system's converter (glibc iconv) on first use; any thread may call them at the same time.
// Where the tables cannot be built (see LoadCodePage), ASCII still converts, and a conversion
// that meets any other character ends the process (abort) with the cause on stderr rather
// than lose the character without a word.
//
// Every two-byte code (a lead byte 0x81-0xFE with a trail byte 0x40-0xFE other than 0x7F) is
// a character: one UTF-16 unit that no other code shares, and the same two bytes on the way
// back. Codes that the system's converter leaves unassigned take private-use units, as on
// Windows: the user-defined areas U+E000-U+E765, then the other 255 codes (A2AB to FEA0)
// U+E766-U+E864 in code order. The single byte 0x80 is the euro sign.
// Bytes that cannot be converted do not cut the string short: a byte that begins no character
// (0xFF, a lead byte at the end or before a byte that cannot follow it) becomes U+FFFD alone,
// and each character that GBK lacks (or each malformed UTF-8 byte) becomes '?', as Windows
// does with its default character. Text of whole characters survives a round trip unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Builds the tables now unless they are built already, and says whether they are: false,
// with the cause in *reason when given (plain ASCII, so that it converts all the same), when
// the system has no converter for code page 936 (its gconv modules missing). Every later call
// gives the same answer. The program asks at its start and ends through a fatal error on false.
bool LoadCodePage(std::string* reason = nullptr);

std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Each GBK character (a lead byte with its trail byte, or a single byte) becomes exactly one
// UTF-16 unit. The byte at which the character behind unit `index` of GbkToUtf16(gbk) begins;
// the text's length for an index at or past its end.
size_t GbkOffsetOfUnit(std::string_view gbk, size_t index);

// The next use builds the tables anew from the system's converter for codePageName instead
// (empty: code page 936 again), as on a system without that converter. Call it while no other
// thread converts.
void SetCodePageNameForTesting(const std::string& codePageName);

}  // namespace platform
