#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr char16_t kReplacementChar = u'\uFFFD';
constexpr char kDefaultChar = '?';

// The one owner of an iconv descriptor; used only while the tables are built.
class IconvDescriptor {
 public:
  IconvDescriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvDescriptor() {
    if (IsOpen()) iconv_close(cd_);
  }
  IconvDescriptor(IconvDescriptor&& other) noexcept : cd_(other.cd_) {
    other.cd_ = reinterpret_cast<iconv_t>(-1);
  }
  IconvDescriptor& operator=(IconvDescriptor&& other) noexcept {
    std::swap(cd_, other.cd_);
    return *this;
  }
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;

  bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The single UTF-16 unit that the whole of input converts to, or 0 when it converts to
  // anything else or not at all.
  char16_t ToSingleUnit(std::string_view input) {
    std::array<char, 8> in{};
    std::array<unsigned char, 8> out{};
    std::copy(input.begin(), input.end(), in.begin());
    char* inPtr = in.data();
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t inLeft = input.size();
    size_t outLeft = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return 0;
    if (inLeft != 0 || out.size() - outLeft != 2) return 0;
    return static_cast<char16_t>(out[0] | (out[1] << 8));
  }

 private:
  iconv_t cd_;
};

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsGbkTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Code page 936 as two lookup tables, read from the system's converter once. A table lookup
// costs far less than an iconv call per run of Chinese text, and the tables never change, so
// threads share them without locks.
struct CodePageTables {
  // Index: a single byte 0x80-0xFF, or lead << 8 | trail. 0 = no character.
  std::array<char16_t, 0x10000> toUnicode{};
  // Index: a UTF-16 unit. Value: a single byte (< 0x100) or lead << 8 | trail; 0 = none.
  std::array<uint16_t, 0x10000> toGbk{};
};

void AddMapping(CodePageTables& tables, uint16_t code, char16_t unit) {
  tables.toUnicode[code] = unit;
  // Keep the first code for a unit that several codes map to, so that encoding is stable.
  if (tables.toGbk[unit] == 0) tables.toGbk[unit] = code;
}

// Maps the user-defined areas of one block of lead bytes, row by row, onto consecutive
// private-use units from firstUnit; returns the unit after the last one.
char16_t MapUserDefinedBlock(CodePageTables& tables, unsigned firstLead, unsigned lastLead,
                             unsigned firstTrail, unsigned lastTrail, char16_t firstUnit) {
  char16_t unit = firstUnit;
  for (unsigned lead = firstLead; lead <= lastLead; ++lead) {
    for (unsigned trail = firstTrail; trail <= lastTrail; ++trail) {
      if (!IsGbkTrail(static_cast<unsigned char>(trail))) continue;
      const auto code = static_cast<uint16_t>(lead << 8 | trail);
      if (tables.toUnicode[code] == 0 && tables.toGbk[unit] == 0) AddMapping(tables, code, unit);
      ++unit;
    }
  }
  return unit;
}

// glibc leaves the three user-defined areas of code page 936 unmapped, where Windows maps them
// to the private-use area; without them such bytes would not survive a trip through Unicode.
// Returns the first private-use unit after them.
char16_t AddUserDefinedAreas(CodePageTables& tables) {
  char16_t unit = MapUserDefinedBlock(tables, 0xAA, 0xAF, 0xA1, 0xFE, 0xE000);
  unit = MapUserDefinedBlock(tables, 0xF8, 0xFE, 0xA1, 0xFE, unit);
  return MapUserDefinedBlock(tables, 0xA1, 0xA7, 0x40, 0xA0, unit);
}

// glibc also leaves 255 codes among the symbol rows and in row 0xFE unassigned (A2AB-A2B0 to
// FE50-FEA0), which Windows maps, in code order, to the private-use units that follow the
// user-defined areas. Mapped the same way, every two-byte code is a character of its own and
// survives a trip through Unicode, as a page's bytes must on their way through the regex engine.
void AddUnassignedCodes(CodePageTables& tables, char16_t firstUnit) {
  char16_t unit = firstUnit;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const auto code = static_cast<uint16_t>(lead << 8 | trail);
      if (IsGbkTrail(static_cast<unsigned char>(trail)) && tables.toUnicode[code] == 0) {
        AddMapping(tables, code, unit++);
      }
    }
  }
}

// glibc's "CP936" matches Windows code page 936 where GBK differs from it (0x80 is the euro).
constexpr char kCodePageName[] = "CP936";

// The outcome of building the tables: where the system cannot convert code page 936 they stay
// empty, and failure says why.
struct CodePage {
  std::unique_ptr<const CodePageTables> tables;
  std::string failure;
};

// The cause is plain ASCII (no localised system message), so that it converts without the
// tables that it reports missing.
CodePage BuildCodePage(const std::string& name) {
  IconvDescriptor decoder("UTF-16LE", name.c_str());
  const int openError = errno;
  if (!decoder.IsOpen()) {
    return {std::make_unique<const CodePageTables>(),
            "Code page 936 is not available: iconv cannot convert from " + name + " (errno " +
                std::to_string(openError) + "); the C library's gconv modules may be missing."};
  }
  auto tables = std::make_unique<CodePageTables>();
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char single = static_cast<char>(b);
    const char16_t unit = decoder.ToSingleUnit(std::string_view(&single, 1));
    if (unit != 0) AddMapping(*tables, static_cast<uint16_t>(b), unit);
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!IsGbkTrail(static_cast<unsigned char>(trail))) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char16_t unit = decoder.ToSingleUnit(std::string_view(pair, 2));
      if (unit != 0) AddMapping(*tables, static_cast<uint16_t>(lead << 8 | trail), unit);
    }
  }
  AddUnassignedCodes(*tables, AddUserDefinedAreas(*tables));
  return {std::move(tables), {}};
}

// The code page is built once, under the mutex, and only read after that.
struct CodePageState {
  std::mutex mutex;
  std::string name = kCodePageName;             // guarded by mutex
  std::atomic<const CodePage*> built{nullptr};  // written under mutex
};

// Never destroyed: threads that outlive main may still convert.
CodePageState& State() {
  static CodePageState* state = new CodePageState;
  return *state;
}

const CodePage& Built() {
  CodePageState& state = State();
  if (const CodePage* built = state.built.load(std::memory_order_acquire)) return *built;
  std::lock_guard lock(state.mutex);
  if (state.built.load(std::memory_order_relaxed) == nullptr) {
    state.built.store(new CodePage(BuildCodePage(state.name)), std::memory_order_release);
  }
  return *state.built.load(std::memory_order_relaxed);
}

const CodePageTables& Tables() { return *Built().tables; }

// Called where the tables hold no character for what is being converted. Without tables that
// is every character beyond ASCII, which would be lost without a word: the process ends
// instead. ASCII never gets here, so that it still converts (a fatal error's message among it).
void RequireTables() {
  const CodePage& built = Built();
  if (built.failure.empty()) return;
  std::fprintf(stderr, "%s\n", built.failure.c_str());
  std::fflush(stderr);
  std::abort();
}

// Pages are mostly ASCII markup: test and copy it a block at a time.
constexpr size_t kBlock = 16;

bool IsAsciiBlock(const char* bytes) {
  uint64_t words[2];
  std::memcpy(words, bytes, sizeof(words));
  return ((words[0] | words[1]) & 0x8080808080808080ULL) == 0;
}

// The end of the run of ASCII bytes that begins at i.
size_t AsciiRunEnd(std::string_view bytes, size_t i) {
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// Whether a two-byte character begins at i: a lead byte with a valid trail byte, as Windows
// counts it, so that a lead byte without one never swallows the byte after it.
bool IsGbkPairAt(std::string_view gbk, size_t i) {
  return IsGbkLead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() &&
         IsGbkTrail(static_cast<unsigned char>(gbk[i + 1]));
}

char16_t UnitOrReplacement(char16_t unit) {
  if (unit != 0) return unit;
  RequireTables();
  return kReplacementChar;
}

// Decodes the non-ASCII character at i; returns its unit and advances i past its bytes.
char16_t DecodeGbkChar(const CodePageTables& tables, std::string_view gbk, size_t& i) {
  const auto lead = static_cast<unsigned char>(gbk[i]);
  if (IsGbkPairAt(gbk, i)) {
    const auto trail = static_cast<unsigned char>(gbk[i + 1]);
    i += 2;
    return UnitOrReplacement(tables.toUnicode[lead << 8 | trail]);
  }
  i += 1;
  return UnitOrReplacement(tables.toUnicode[lead]);
}

// Writes the GBK bytes of codePoint (or the default character) at next; returns the end.
char* PutGbkCode(const CodePageTables& tables, char32_t codePoint, char* next) {
  const uint16_t code = codePoint < 0x10000 ? tables.toGbk[codePoint] : 0;
  if (code == 0) {
    RequireTables();
    *next++ = kDefaultChar;
  } else if (code < 0x100) {
    *next++ = static_cast<char>(code);
  } else {
    *next++ = static_cast<char>(code >> 8);
    *next++ = static_cast<char>(code & 0xFF);
  }
  return next;
}

void AppendUtf8(char16_t unit, std::string& out) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one UTF-8 sequence at i (a non-ASCII lead byte) and advances i past it. A malformed
// sequence yields nothing valid and consumes one byte, so what follows is read afresh.
char32_t DecodeUtf8Char(std::string_view utf8, size_t& i, bool& valid) {
  const auto lead = static_cast<unsigned char>(utf8[i]);
  size_t length = 0;
  char32_t codePoint = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  }
  valid = length != 0 && i + length <= utf8.size();
  for (size_t k = 1; valid && k < length; ++k) {
    const auto next = static_cast<unsigned char>(utf8[i + k]);
    valid = (next & 0xC0) == 0x80;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF &&
          !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
  i += valid ? length : 1;
  return codePoint;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  const CodePageTables& tables = Tables();
  // Never more units than bytes: write in place, then cut to what was written.
  std::u16string out(gbk.size(), u'\0');
  char16_t* next = out.data();
  for (size_t i = 0; i < gbk.size();) {
    if (i + kBlock <= gbk.size() && IsAsciiBlock(gbk.data() + i)) {
      for (size_t k = 0; k < kBlock; ++k) next[k] = static_cast<unsigned char>(gbk[i + k]);
      next += kBlock;
      i += kBlock;
    } else if (static_cast<unsigned char>(gbk[i]) < 0x80) {
      *next++ = static_cast<unsigned char>(gbk[i++]);
    } else {
      *next++ = DecodeGbkChar(tables, gbk, i);
    }
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  const CodePageTables& tables = Tables();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  for (size_t i = 0; i < gbk.size();) {
    const size_t runEnd = AsciiRunEnd(gbk, i);
    out.append(gbk.substr(i, runEnd - i));
    i = runEnd;
    if (i < gbk.size()) AppendUtf8(DecodeGbkChar(tables, gbk, i), out);
  }
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  const CodePageTables& tables = Tables();
  // At most two bytes per unit: write in place, then cut to what was written.
  std::string out(utf16.size() * 2, '\0');
  char* next = out.data();
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      *next++ = static_cast<char>(unit);
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // GBK has no character outside the basic plane: a pair becomes one default character.
      if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) ++i;
      *next++ = kDefaultChar;
    } else {
      next = PutGbkCode(tables, unit, next);
    }
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  const CodePageTables& tables = Tables();
  // Every UTF-8 sequence is at least as long as the GBK bytes or the default character for it.
  std::string out(utf8.size(), '\0');
  char* next = out.data();
  for (size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      *next++ = utf8[i++];
      continue;
    }
    bool valid = false;
    const char32_t codePoint = DecodeUtf8Char(utf8, i, valid);
    if (valid) {
      next = PutGbkCode(tables, codePoint, next);
    } else {
      *next++ = kDefaultChar;
    }
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

bool LoadCodePage(std::string* reason) {
  const CodePage& built = Built();
  if (reason != nullptr) *reason = built.failure;
  return built.failure.empty();
}

void SetCodePageNameForTesting(const std::string& codePageName) {
  CodePageState& state = State();
  std::lock_guard lock(state.mutex);
  state.name = codePageName.empty() ? kCodePageName : codePageName;
  delete state.built.exchange(nullptr);
}

size_t GbkOffsetOfUnit(std::string_view gbk, size_t index) {
  size_t offset = 0;
  for (size_t unit = 0; unit < index && offset < gbk.size(); ++unit) {
    offset += IsGbkPairAt(gbk, offset) ? 2 : 1;
  }
  return offset;
}

}  // namespace platform
