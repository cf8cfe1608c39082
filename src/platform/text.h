// Byte-level operations on GBK text: searching, replacing, slicing, splitting, trimming and
// reading numbers. Pure functions that own nothing beyond their results; any thread may call
// them at the same time.
//
// Positions count bytes from 1, and -1 means "not found". Every walk goes character by
// character from its first byte, a byte of 0x80 or above beginning a two-byte character, so
// nothing is found that begins on the second byte of a character as the walk counts them.
// An occurrence is found when it begins at a character start and lies wholly within the
// text; a one-byte occurrence at the last byte does, whatever that byte is.
// Ignoring case folds only the ASCII letters A-Z, byte for byte, second bytes included.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/types.h"

namespace platform {

// "#引号" in GBK: stands for one double quote in markers and patterns that callers write.
inline constexpr std::string_view QuoteToken = "#\xD2\xFD\xBA\xC5";

// The first occurrence of sought that begins at or after byte start and lies wholly in text.
// A start below 1 counts as 1; a start beyond the last byte finds nothing. An empty sought
// gives 1 (not start) when at least one byte lies at or after start.
int32_t TextFind(const Text& text, const Text& sought, int32_t start = 1, bool ignoreCase = false);

// The last occurrence of sought that lies wholly within the first start-1 bytes; a start of 1
// or below finds nothing; no start, or one beyond the end, searches the whole text. An empty
// sought finds nothing.
int32_t TextFindLast(const Text& text, const Text& sought,
                     std::optional<int32_t> start = std::nullopt, bool ignoreCase = false);

// Every occurrence of from, left to right and without overlap, replaced by to. An empty from
// leaves the text unchanged.
Text ReplaceSubtext(const Text& text, const Text& from, const Text& to, bool ignoreCase = false);

// A-Z made small; the second byte of a two-byte character is never changed.
Text ToLowerAscii(const Text& text);

// Byte slices that ignore character boundaries: n of 0 or less gives the empty text, an n
// beyond what is there gives what is there, a start (from 1) outside the text gives empty.
Text LeftBytes(const Text& text, int32_t n);
Text RightBytes(const Text& text, int32_t n);
Text MidBytes(const Text& text, int32_t start, int32_t n);

// The pieces of text between separators, in order. Empty inner and first pieces stay, an
// empty last piece is dropped; the empty text gives no pieces; an empty separator gives a
// non-empty text whole as the only piece.
TextArray SplitText(const Text& text, const Text& separator);

// Spaces (0x20) and full-width spaces (0xA1 0xA1 as one character) removed at both ends;
// tabs, CR and LF stay.
Text TrimSpaces(const Text& text);

// Every space and every full-width space removed.
Text RemoveSpaces(const Text& text);

// The leading integer of text: full-width digits, signs and spaces count as their ASCII
// forms; leading white space is skipped, one sign taken, digits read up to the first other
// byte. No digit gives 0; values beyond 32 bits saturate at the nearest limit.
int32_t TextToInt(const Text& text);

}  // namespace platform
