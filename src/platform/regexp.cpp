#include "platform/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/regexp_dialect.h"

namespace platform {
namespace {

// ---- PCRE2 handles -----------------------------------------------------------------------

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
using CodeHandle = std::unique_ptr<pcre2_code, CodeFree>;
using MatchDataHandle = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using CompileContextHandle = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using MatchContextHandle = std::unique_ptr<pcre2_match_context, MatchContextFree>;
using JitStackHandle = std::unique_ptr<pcre2_jit_stack, JitStackFree>;

struct CompiledPattern {
  CodeHandle code;
  size_t groupCount = 0;
};

// The engine's settings, which with the pattern make one compiled form.
struct PatternSettings {
  bool ignoreCase = false;
  bool multiline = false;
  bool operator==(const PatternSettings&) const = default;
};

// The pattern, read in the classic dialect, compiled for PCRE2; null when the dialect refuses
// it or it does not compile.
std::shared_ptr<const CompiledPattern> Compile(const std::u16string& dialectPattern,
                                               PatternSettings settings) {
  const std::optional<std::u16string> pattern =
      regexp_dialect::ToPcre2(dialectPattern, settings.multiline);
  if (!pattern) return nullptr;
  CompileContextHandle context(pcre2_compile_context_create(nullptr));
  if (!context) return nullptr;
  // "." knows LF alone as a line break, whatever PCRE2 was built with.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  // The nesting that the class promises, whatever PCRE2 was built with.
  pcre2_set_parens_nest_limit(context.get(), 250);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  CodeHandle code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern->data()), pattern->size(),
                                regexp_dialect::DialectCompileOptions(settings.ignoreCase), &error,
                                &errorOffset, context.get()));
  if (!code) return nullptr;
  uint32_t groupCount = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groupCount);
  uint32_t highestReference = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_BACKREFMAX, &highestReference);
  // Without UTF mode the JIT (10.42) compares back-references ignoring the case of ASCII
  // letters alone, where the interpreter folds the others too; those patterns stay with the
  // interpreter. Without JIT support the interpreter runs every pattern, only slower.
  if (!(settings.ignoreCase && highestReference > 0)) {
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  }
  auto compiled = std::make_shared<CompiledPattern>();
  compiled->code = std::move(code);
  compiled->groupCount = groupCount;
  return compiled;
}

// Each Execute stands for a new engine, yet a crawl runs the same four patterns thousands of
// times; compiling (and JIT-compiling) each one once per process keeps that cheap. Compiled
// code is read-only, so threads share it.
class PatternCache {
 public:
  std::shared_ptr<const CompiledPattern> Find(const std::u16string& pattern,
                                              PatternSettings settings) {
    Key key{pattern, settings};
    {
      std::lock_guard lock(mutex_);
      const auto found = entries_.find(key);
      if (found != entries_.end()) return found->second;
    }
    auto compiled = Compile(pattern, settings);
    if (!compiled) return nullptr;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.emplace(std::move(key), compiled);
    return compiled;
  }

 private:
  static constexpr size_t kMaxEntries = 64;
  struct Key {
    std::u16string pattern;
    PatternSettings settings;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::u16string>()(key.pattern) ^ (key.settings.ignoreCase ? 1 : 0) ^
             (key.settings.multiline ? 2 : 0);
    }
  };
  std::mutex mutex_;
  std::unordered_map<Key, std::shared_ptr<const CompiledPattern>, KeyHash> entries_;  // mutex_
};

PatternCache& Patterns() {
  static PatternCache cache;
  return cache;
}

// ---- Limits of one search ----------------------------------------------------------------

// "(.|\n)*", the dialect's way to take everything up to a far end, keeps one level of
// backtracking per character: a few dozen bytes of the JIT's stack, or a frame of hundreds of
// bytes on the interpreter's heap. Either may grow to this bound, which takes the JIT over
// millions of characters; past it a search fails instead of growing into gigabytes.
constexpr size_t kSearchMemoryMax = size_t{256} * 1024 * 1024;
// Every page of the site fits in the first 32 KiB of the stack, which grows on demand.
constexpr size_t kJitStackStart = 32 * 1024;
// A search over a longer subject may have grown the JIT stack into megabytes that would stay
// with the thread; the site's pages are a few thousand characters.
constexpr size_t kLongSubject = 64 * 1024;

// The match context that bounds every search of one thread; a JIT stack serves one search at
// a time, so each thread has its own.
class SearchLimits {
 public:
  SearchLimits() : context_(pcre2_match_context_create(nullptr)) {
    if (!context_) return;
    pcre2_set_heap_limit(context_.get(), kSearchMemoryMax / 1024);
    NewJitStack();
  }

  // Null when the context could not be made.
  pcre2_match_context* Context() const { return context_.get(); }

  // Without a stack of its own the JIT would run on a default one of 32 KiB and fail deep
  // searches that the interpreter finishes, so the interpreter runs them all.
  bool HasJitStack() const { return jitStack_ != nullptr; }

  // Replaces the JIT stack, so that the pages a search grew it into go back to the system.
  void NewJitStack() {
    if (!context_) return;
    JitStackHandle stack(pcre2_jit_stack_create(kJitStackStart, kSearchMemoryMax, nullptr));
    pcre2_jit_stack_assign(context_.get(), nullptr, stack.get());
    jitStack_ = std::move(stack);
  }

 private:
  JitStackHandle jitStack_;  // outlives context_, which refers to it
  MatchContextHandle context_;
};

SearchLimits& ThreadSearchLimits() {
  thread_local SearchLimits limits;
  return limits;
}

std::atomic<bool> jitInUse{true};

// ---- Matches -----------------------------------------------------------------------------

// Every match of one search, as offsets into the subject; texts are cut out only when read.
struct MatchSet {
  std::u16string subject;
  size_t slots = 1;                 // the whole match, then one per capturing group
  std::vector<PCRE2_SIZE> offsets;  // start and end per slot, per match

  size_t Count() const { return offsets.size() / (2 * slots); }
  PCRE2_SIZE Start(size_t match, size_t slot = 0) const {
    return offsets[2 * (match * slots + slot)];
  }
  PCRE2_SIZE End(size_t match, size_t slot = 0) const {
    return offsets[2 * (match * slots + slot) + 1];
  }
  bool Took(size_t match, size_t slot) const { return Start(match, slot) != PCRE2_UNSET; }
  std::u16string_view Text(size_t match, size_t slot) const {
    if (!Took(match, slot)) return {};
    return std::u16string_view(subject).substr(Start(match, slot),
                                               End(match, slot) - Start(match, slot));
  }
};

// Runs the pattern over set.subject from the start with the thread's limits; false when the
// engine fails (such as a search that outgrows the JIT stack or the heap limit), which fails
// the call as the original engine's errors do. The interpreter does not retry what the JIT
// gave up on: needing several times the memory per level, it would fail too, seconds later.
bool FindEach(const CompiledPattern& pattern, bool global, const SearchLimits& limits,
              MatchSet& set) {
  set.slots = pattern.groupCount + 1;
  MatchDataHandle data(pcre2_match_data_create_from_pattern(pattern.code.get(), nullptr));
  if (!data || limits.Context() == nullptr) return false;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(set.subject.data());
  const size_t length = set.subject.size();
  const bool jit = limits.HasJitStack() && jitInUse.load(std::memory_order_relaxed);
  const uint32_t options = jit ? 0 : PCRE2_NO_JIT;
  PCRE2_SIZE start = 0;
  while (start <= length) {
    const int found = pcre2_match(pattern.code.get(), subject, length, start, options, data.get(),
                                  limits.Context());
    if (found == PCRE2_ERROR_NOMATCH) break;
    if (found < 0) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const size_t setSlots = static_cast<size_t>(found);
    set.offsets.insert(set.offsets.end(), ovector, ovector + 2 * setSlots);
    set.offsets.insert(set.offsets.end(), 2 * (set.slots - setSlots), PCRE2_UNSET);
    if (!global) break;
    // An empty match moves on by one code unit, so that the next search cannot stand still.
    start = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
  }
  return true;
}

bool FindAll(const CompiledPattern& pattern, bool global, MatchSet& set) {
  SearchLimits& limits = ThreadSearchLimits();
  const bool found = FindEach(pattern, global, limits, set);
  if (set.subject.size() >= kLongSubject) limits.NewJitStack();
  return found;
}

// ---- Arguments and values ----------------------------------------------------------------

bool IsMember(std::string_view member, std::string_view name) {
  if (member.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = member[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char n = name[i];
    if (n >= 'A' && n <= 'Z') n = static_cast<char>(n - 'A' + 'a');
    if (c != n) return false;
  }
  return true;
}

// A count or offset as the engine reports it: a 32-bit integer while it fits.
Variant NumberVariant(size_t value) {
  if (value <= static_cast<size_t>(INT32_MAX)) return Variant(static_cast<int32_t>(value));
  return Variant(static_cast<double>(value));
}

// The index that args holds, when it is one number naming an item below count.
std::optional<size_t> IndexArgument(std::span<const Variant> args, size_t count) {
  if (args.size() != 1) return std::nullopt;
  double index = 0;
  if (const auto* number = args[0].If<int32_t>()) {
    index = *number;
  } else if (const auto* real = args[0].If<double>()) {
    index = std::nearbyint(*real);
  } else {
    return std::nullopt;
  }
  if (!(index >= 0 && index < static_cast<double>(count))) return std::nullopt;
  return static_cast<size_t>(index);
}

std::optional<bool> FlagValue(const Variant& value) {
  if (const auto* flag = value.If<bool>()) return *flag;
  if (const auto* number = value.If<int32_t>()) return *number != 0;
  if (const auto* real = value.If<double>()) return *real != 0;
  return std::nullopt;
}

// A string argument; an empty variant counts as the empty string.
const std::u16string* StringValue(const Variant& value) {
  static const std::u16string empty;
  if (value.IsEmpty()) return &empty;
  return value.If<std::u16string>();
}

// ---- Objects -------------------------------------------------------------------------------

class MatchObjects;

class SubMatchCollection final : public ComDispatch {
 public:
  SubMatchCollection(const MatchSet& set, size_t match) : set_(set), match_(match) {}

  bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) override {
    const size_t groups = set_.slots - 1;
    if (IsMember(member, "Count") && args.empty()) {
      result = NumberVariant(groups);
      return true;
    }
    if (IsMember(member, "Item")) {
      const auto group = IndexArgument(args, groups);
      if (!group) return false;
      const size_t slot = *group + 1;
      result =
          set_.Took(match_, slot) ? Variant(std::u16string(set_.Text(match_, slot))) : Variant();
      return true;
    }
    return false;
  }
  bool Put(std::string_view, const Variant&) override { return false; }

 private:
  const MatchSet& set_;
  size_t match_;
};

class MatchObject final : public ComDispatch {
 public:
  MatchObject(MatchObjects& owner, const MatchSet& set, size_t match)
      : owner_(owner), set_(set), match_(match) {}

  bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) override;
  bool Put(std::string_view, const Variant&) override { return false; }

 private:
  MatchObjects& owner_;
  const MatchSet& set_;
  size_t match_;
};

class MatchCollection final : public ComDispatch {
 public:
  MatchCollection(MatchObjects& owner, const MatchSet& set) : owner_(owner), set_(set) {}

  bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) override;
  bool Put(std::string_view, const Variant&) override { return false; }

 private:
  MatchObjects& owner_;
  const MatchSet& set_;
};

// One search's matches with every object that reads them, made in one piece: a caller reads
// each cell through a match and its sub-matches, and an object made per read would cost more
// than the read. The objects never change, so they may be read from several threads; each
// one handed out shares the ownership of the whole piece.
class MatchObjects : public std::enable_shared_from_this<MatchObjects> {
 public:
  explicit MatchObjects(std::shared_ptr<const MatchSet> set)
      : set_(std::move(set)), collection_(*this, *set_) {
    for (size_t match = 0; match < set_->Count(); ++match) {
      matches_.emplace_back(*this, *set_, match);
      subMatches_.emplace_back(*set_, match);
    }
  }
  MatchObjects(const MatchObjects&) = delete;
  MatchObjects& operator=(const MatchObjects&) = delete;

  ComObject Collection() { return Share(collection_); }
  ComObject Match(size_t match) { return Share(matches_[match]); }
  ComObject SubMatches(size_t match) { return Share(subMatches_[match]); }

 private:
  ComObject Share(ComDispatch& object) {
    return ComObject(std::shared_ptr<ComDispatch>(shared_from_this(), &object));
  }

  std::shared_ptr<const MatchSet> set_;
  MatchCollection collection_;
  // Deques keep every object where it was made.
  std::deque<MatchObject> matches_;
  std::deque<SubMatchCollection> subMatches_;
};

bool MatchObject::Invoke(std::string_view member, std::span<const Variant> args, Variant& result) {
  if (!args.empty()) return false;
  if (IsMember(member, "Value")) {
    result = Variant(std::u16string(set_.Text(match_, 0)));
  } else if (IsMember(member, "FirstIndex")) {
    result = NumberVariant(set_.Start(match_));
  } else if (IsMember(member, "Length")) {
    result = NumberVariant(set_.End(match_) - set_.Start(match_));
  } else if (IsMember(member, "SubMatches")) {
    result = Variant(owner_.SubMatches(match_));
  } else {
    return false;
  }
  return true;
}

bool MatchCollection::Invoke(std::string_view member, std::span<const Variant> args,
                             Variant& result) {
  if (IsMember(member, "Count") && args.empty()) {
    result = NumberVariant(set_.Count());
    return true;
  }
  if (IsMember(member, "Item")) {
    const auto match = IndexArgument(args, set_.Count());
    if (!match) return false;
    result = Variant(owner_.Match(*match));
    return true;
  }
  return false;
}

// The text that replaces one match: replacement with its $ forms expanded.
void AppendExpansion(const MatchSet& set, size_t match, std::u16string_view replacement,
                     std::u16string& out) {
  const size_t groups = set.slots - 1;
  const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char16_t c = replacement[i];
    if (c != u'$' || i + 1 == replacement.size()) {
      out.push_back(c);
      continue;
    }
    const char16_t next = replacement[i + 1];
    if (next == u'$') {
      out.push_back(u'$');
      ++i;
    } else if (next == u'&') {
      out.append(set.Text(match, 0));
      ++i;
    } else if (next == u'`') {
      out.append(std::u16string_view(set.subject).substr(0, set.Start(match)));
      ++i;
    } else if (next == u'\'') {
      out.append(std::u16string_view(set.subject).substr(set.End(match)));
      ++i;
    } else if (isDigit(next)) {
      const size_t one = next - u'0';
      const bool hasTwo = i + 2 < replacement.size() && isDigit(replacement[i + 2]);
      const size_t two = hasTwo ? one * 10 + (replacement[i + 2] - u'0') : 0;
      if (hasTwo && two >= 1 && two <= groups) {
        out.append(set.Text(match, two));
        i += 2;
      } else if (one >= 1 && one <= groups) {
        out.append(set.Text(match, one));
        ++i;
      } else {
        out.push_back(u'$');
      }
    } else {
      out.push_back(u'$');
    }
  }
}

class RegExpObject final : public ComDispatch {
 public:
  bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) override {
    if (IsMember(member, "Execute")) return Execute(args, result);
    if (IsMember(member, "Replace")) return Replace(args, result);
    if (!args.empty()) return false;
    if (IsMember(member, "IgnoreCase")) {
      result = Variant(ignoreCase_);
    } else if (IsMember(member, "Multiline")) {
      result = Variant(multiline_);
    } else if (IsMember(member, "Global")) {
      result = Variant(global_);
    } else if (IsMember(member, "Pattern")) {
      result = Variant(pattern_);
    } else {
      return false;
    }
    return true;
  }

  bool Put(std::string_view member, const Variant& value) override {
    if (IsMember(member, "Pattern")) {
      const std::u16string* pattern = StringValue(value);
      if (pattern == nullptr) return false;
      pattern_ = *pattern;
      return true;
    }
    bool* flag = IsMember(member, "IgnoreCase")  ? &ignoreCase_
                 : IsMember(member, "Multiline") ? &multiline_
                 : IsMember(member, "Global")    ? &global_
                                                 : nullptr;
    const std::optional<bool> given = FlagValue(value);
    if (flag == nullptr || !given) return false;
    *flag = *given;
    return true;
  }

 private:
  // The matches of the current settings in subject; null when the pattern does not compile or
  // the search fails.
  std::shared_ptr<MatchSet> Search(const std::u16string& subject) const {
    const auto compiled = Patterns().Find(pattern_, {ignoreCase_, multiline_});
    if (!compiled) return nullptr;
    auto set = std::make_shared<MatchSet>();
    set->subject = subject;
    if (!FindAll(*compiled, global_, *set)) return nullptr;
    return set;
  }

  bool Execute(std::span<const Variant> args, Variant& result) const {
    if (args.size() != 1) return false;
    const std::u16string* subject = StringValue(args[0]);
    if (subject == nullptr) return false;
    std::shared_ptr<const MatchSet> set = Search(*subject);
    if (!set) return false;
    result = Variant(std::make_shared<MatchObjects>(std::move(set))->Collection());
    return true;
  }

  bool Replace(std::span<const Variant> args, Variant& result) const {
    if (args.size() != 2) return false;
    const std::u16string* subject = StringValue(args[0]);
    const std::u16string* replacement = StringValue(args[1]);
    if (subject == nullptr || replacement == nullptr) return false;
    const std::shared_ptr<const MatchSet> set = Search(*subject);
    if (!set) return false;
    std::u16string out;
    size_t copied = 0;
    for (size_t match = 0; match < set->Count(); ++match) {
      out.append(*subject, copied, set->Start(match) - copied);
      AppendExpansion(*set, match, *replacement, out);
      copied = set->End(match);
    }
    out.append(*subject, copied);
    result = Variant(std::move(out));
    return true;
  }

  bool ignoreCase_ = false;
  bool multiline_ = false;
  bool global_ = false;
  std::u16string pattern_;
};

}  // namespace

ComObject CreateRegExp() { return ComObject(std::make_shared<RegExpObject>()); }

void UseJitForTesting(bool use) { jitInUse.store(use, std::memory_order_relaxed); }

}  // namespace platform
