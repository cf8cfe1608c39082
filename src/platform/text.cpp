/*
 * Searches, slices, splits, trims and parses GBK text as plain bytes, with no state shared between
 * calls. Every search goes through FindIndex or MatchesAt, stepping with CharWidth, so a hit can
 * begin only at a character start counted from where that walk began. The public functions then
 * turn the 0-based index into a 1-based position. The trims share SpaceWidthAt to treat the
 * full-width space as one unit, and TextToInt narrows full-width number forms before parsing.
 */
#include "platform/text.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

constexpr size_t kNotFound = Text::npos;
constexpr unsigned char kFullWidthLead = 0xA1;  // 0xA1 0xA1 is the full-width space
constexpr unsigned char kFullWidthFormsLead = 0xA3;

unsigned char ByteAt(const Text& text, size_t i) { return static_cast<unsigned char>(text[i]); }

// The byte count of the character that begins at i, as the walks count it; may run past the
// end when a lead byte is the last byte. That byte is still a character start: an occurrence
// that begins there and lies wholly within the text (one byte long) counts.
size_t CharWidth(const Text& text, size_t i) { return ByteAt(text, i) >= 0x80 ? 2 : 1; }

// The bytes of the character at i, cut short at the end of the text.
size_t CharWidthClamped(const Text& text, size_t i) {
  // Callers keep i below the size, so the subtraction cannot wrap; a lead byte that is the last
  // byte gives 1.
  return std::min(CharWidth(text, i), text.size() - i);
}

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool MatchesAt(const Text& text, size_t i, const Text& sought, bool ignoreCase) {
  if (i + sought.size() > text.size()) return false;
  if (!ignoreCase) return text.compare(i, sought.size(), sought) == 0;
  for (size_t k = 0; k < sought.size(); ++k) {
    if (FoldAscii(ByteAt(text, i + k)) != FoldAscii(ByteAt(sought, k))) return false;
  }
  return true;
}

// The 0-based index of the first occurrence of a non-empty sought at a character start at or
// after from.
size_t FindIndex(const Text& text, const Text& sought, size_t from, bool ignoreCase) {
  // Callers reject an empty sought before this. The first byte, folded like the text, is checked
  // before the full comparison as a cheap filter.
  const unsigned char first = ignoreCase ? FoldAscii(ByteAt(sought, 0)) : ByteAt(sought, 0);
  // A lead byte as the last byte pushes i past the end and ends the loop: for "a" then 0xB0 from
  // 0, i goes 0, 1, 3.
  for (size_t i = from; i < text.size(); i += CharWidth(text, i)) {
    const unsigned char here = ignoreCase ? FoldAscii(ByteAt(text, i)) : ByteAt(text, i);
    if (here == first && MatchesAt(text, i, sought, ignoreCase)) return i;
  }
  return kNotFound;
}

// The byte count of the space character at i (1 or 2), or 0 when no space begins there.
size_t SpaceWidthAt(const Text& text, size_t i) {
  if (ByteAt(text, i) == ' ') return 1;
  if (ByteAt(text, i) == kFullWidthLead && i + 1 < text.size() &&
      ByteAt(text, i + 1) == kFullWidthLead) {
    return 2;
  }
  return 0;
}

// Full-width digits, signs and spaces as their ASCII forms; everything else unchanged.
Text NarrowNumberForms(const Text& text) {
  Text narrow;
  narrow.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t width = CharWidthClamped(text, i);
    if (width == 2) {
      const unsigned char lead = ByteAt(text, i);
      const unsigned char trail = ByteAt(text, i + 1);
      if (lead == kFullWidthFormsLead && trail >= 0xB0 && trail <= 0xB9) {
        // The trail's distance from 0xB0 is the digit: trail 0xB5 gives '0' + 5, that is '5'.
        narrow.push_back(static_cast<char>('0' + (trail - 0xB0)));
      } else if (lead == kFullWidthFormsLead && trail == 0xAB) {
        narrow.push_back('+');
      } else if (lead == kFullWidthFormsLead && trail == 0xAD) {
        narrow.push_back('-');
      } else if (lead == kFullWidthLead && trail == kFullWidthLead) {
        narrow.push_back(' ');
      } else {
        narrow.append(text, i, width);
      }
    } else {
      narrow.append(text, i, width);
    }
    i += width;
  }
  return narrow;
}

bool IsLeadingWhiteSpace(char c) {
  // Wider than the trims' set, since tabs and line breaks are skipped too; full-width spaces
  // arrive already narrowed to ' '.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int32_t TextFind(const Text& text, const Text& sought, int32_t start, bool ignoreCase) {
  // Turns the 1-based start into a 0-based byte index: start 3 gives 2, and 0 or below gives 0.
  const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
  // Checked before the empty-sought case, so an empty sought with a start past the end still gives
  // -1.
  if (from >= text.size()) return -1;
  if (sought.empty()) return 1;
  const size_t index = FindIndex(text, sought, from, ignoreCase);
  return index == kNotFound ? -1 : static_cast<int32_t>(index + 1);
}

int32_t TextFindLast(const Text& text, const Text& sought, std::optional<int32_t> start,
                     bool ignoreCase) {
  if (sought.empty()) return -1;
  size_t limit = text.size();
  if (start.has_value()) {
    // Leaving here keeps a start of 0 or below from the cast, where start - 1 would wrap and
    // search the whole text.
    if (*start <= 1) return -1;
    limit = std::min(limit, static_cast<size_t>(*start) - 1);
  }
  int32_t last = -1;
  // Walks forward from byte 0 keeping the last hit, so hits may overlap: "aaa" with "aa" finds 1,
  // then 2, and gives 2.
  for (size_t i = 0; i + sought.size() <= limit; i += CharWidth(text, i)) {
    if (MatchesAt(text, i, sought, ignoreCase)) last = static_cast<int32_t>(i + 1);
  }
  return last;
}

Text ReplaceSubtext(const Text& text, const Text& from, const Text& to, bool ignoreCase) {
  if (from.empty()) return text;
  Text result;
  result.reserve(text.size());
  size_t pos = 0;
  for (size_t hit = FindIndex(text, from, pos, ignoreCase); hit != kNotFound;
       hit = FindIndex(text, from, pos, ignoreCase)) {
    result.append(text, pos, hit - pos).append(to);
    // Resuming after the whole occurrence keeps hits from overlapping: "aaa" with "aa" replaced by
    // "b" gives "ba".
    pos = hit + from.size();
  }
  return result.append(text, pos, Text::npos);
}

Text ToLowerAscii(const Text& text) {
  Text lower = text;
  // Only bytes where the walk lands change, so second bytes keep their value even when they lie in
  // A-Z.
  for (size_t i = 0; i < lower.size(); i += CharWidth(lower, i)) {
    lower[i] = static_cast<char>(FoldAscii(ByteAt(lower, i)));
  }
  return lower;
}

Text LeftBytes(const Text& text, int32_t n) {
  if (n <= 0) return {};
  return text.substr(0, static_cast<size_t>(n));
}

Text RightBytes(const Text& text, int32_t n) {
  if (n <= 0) return {};
  const size_t count = std::min(text.size(), static_cast<size_t>(n));
  return text.substr(text.size() - count);
}

Text MidBytes(const Text& text, int32_t start, int32_t n) {
  if (n <= 0 || start < 1 || static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n));
}

TextArray SplitText(const Text& text, const Text& separator) {
  if (text.empty()) return {};
  if (separator.empty()) return {text};
  TextArray pieces;
  size_t pos = 0;
  for (size_t hit = FindIndex(text, separator, pos, false); hit != kNotFound;
       hit = FindIndex(text, separator, pos, false)) {
    pieces.push_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  // A trailing separator leaves pos at the end, so no empty piece is added: "a,b," gives "a" and
  // "b", while ",a" gives "" and "a".
  if (pos < text.size()) pieces.push_back(text.substr(pos));
  return pieces;
}

Text TrimSpaces(const Text& text) {
  size_t first = kNotFound;
  size_t lastEnd = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t space = SpaceWidthAt(text, i);
    // A full-width space advances two bytes as one unit, so its second byte is never taken for a
    // character start.
    const size_t width = space != 0 ? space : CharWidthClamped(text, i);
    if (space == 0) {
      if (first == kNotFound) first = i;
      lastEnd = i + width;
    }
    i += width;
  }
  if (first == kNotFound) return {};
  return text.substr(first, lastEnd - first);
}

Text RemoveSpaces(const Text& text) {
  Text kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t space = SpaceWidthAt(text, i);
    if (space != 0) {
      i += space;
      continue;
    }
    const size_t width = CharWidthClamped(text, i);
    kept.append(text, i, width);
    i += width;
  }
  return kept;
}

int32_t TextToInt(const Text& text) {
  // Narrowing first lets a full-width sign or digit parse, and turns a full-width space into ' '
  // for the skip below.
  const Text narrow = NarrowNumberForms(text);
  size_t i = 0;
  while (i < narrow.size() && IsLeadingWhiteSpace(narrow[i])) ++i;
  bool negative = false;
  if (i < narrow.size() && (narrow[i] == '+' || narrow[i] == '-')) {
    negative = narrow[i] == '-';
    ++i;
  }
  // One past the largest magnitude is enough to know that the value saturates.
  constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9'; ++i) {
    // The cap keeps magnitude * 10 within int64 however many digits follow: "99999999999" stops at
    // 2147483648.
    magnitude = std::min(kCap, magnitude * 10 + (narrow[i] - '0'));
  }
  // The cap negated is exactly INT32_MIN, so "-2147483648" and anything larger in magnitude give
  // INT32_MIN, while a positive cap clamps to INT32_MAX.
  const int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace platform
