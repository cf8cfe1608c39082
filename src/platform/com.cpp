/*
 * Implements late binding. A shared, locked table maps case-folded ProgIDs to factories, and
 * ComCreate uses a factory only on a thread whose own count shows InitializeCom. Every read or
 * call goes through Invoke, which turns an empty holder or a failed dispatch into an empty
 * Variant. The typed readers then convert that Variant, passing strings through the GBK code page.
 */
#include "platform/com.h"

#include <charconv>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/codepage.h"
#include "platform/regexp.h"

namespace platform {
namespace {

// How many InitializeCom calls of this thread are not yet undone.
thread_local int comInitializations = 0;

// Only A-Z are folded, so bytes 0x80 and up stay as they are: "VBScript.RegExp" becomes
// "vbscript.regexp".
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// ProgIDs, like the registry keys they stand for, are found regardless of case.
class ClassRegistry {
 public:
  // The regex class exists from the registry's first use and can be removed with a null factory,
  // like any other class.
  ClassRegistry() { classes_[LowerAscii(RegExpProgId)] = &CreateRegExp; }

  void Register(std::string_view progId, ComFactory factory) {
    std::lock_guard lock(mutex_);
    if (factory == nullptr) {
      classes_.erase(LowerAscii(progId));
    } else {
      classes_[LowerAscii(progId)] = factory;
    }
  }

  // Only the pointer leaves the lock, so ComCreate calls the factory unlocked, and a factory may
  // itself register or look up classes.
  ComFactory Find(std::string_view progId) {
    std::lock_guard lock(mutex_);
    const auto found = classes_.find(LowerAscii(progId));
    return found == classes_.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, ComFactory> classes_;  // guarded by mutex_
};

ClassRegistry& Registry() {
  static ClassRegistry registry;
  return registry;
}

// A failed dispatch gives an empty Variant even if the object wrote part of a result.
Variant Invoke(const ComObject& object, std::string_view member, std::span<const Variant> args) {
  Variant result;
  if (object.IsEmpty() || !object.Dispatch()->Invoke(member, args, result)) return Variant();
  return result;
}

ComObject ObjectOf(const Variant& value) {
  const ComObject* object = value.If<ComObject>();
  return object == nullptr ? ComObject() : *object;
}

// The whole text must parse: "12.5" gives 12.5, while " 12", "+3" and "12abc" give 0, because
// from_chars accepts no leading space or plus sign.
double NumberOfString(const std::u16string& text) {
  const std::string bytes = Utf16ToGbk(text);
  double number = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), number);
  if (error != std::errc() || end != bytes.data() + bytes.size()) return 0;
  return number;
}

}  // namespace

// The count is thread_local, so only the initializing thread may create objects.
void InitializeCom() { ++comInitializations; }

void UninitializeCom() {
  if (comInitializations > 0) --comInitializations;
}

void RegisterComClass(std::string_view progId, ComFactory factory) {
  Registry().Register(progId, factory);
}

// object is assigned only after the factory returns something non-empty, so every failure leaves
// it untouched.
bool ComCreate(ComObject& object, std::string_view progId) {
  if (comInitializations == 0) return false;
  const ComFactory factory = Registry().Find(progId);
  if (factory == nullptr) return false;
  ComObject created = factory();
  if (created.IsEmpty()) return false;
  object = std::move(created);
  return true;
}

void ComClear(ComObject& object) { object = ComObject(); }

bool ComIsEmpty(const ComObject& object) { return object.IsEmpty(); }

void ComCopy(ComObject& target, const ComObject& source) { target = source; }

bool ComWriteProperty(const ComObject& object, std::string_view member, const Variant& value) {
  return !object.IsEmpty() && object.Dispatch()->Put(member, value);
}

Variant ComReadProperty(const ComObject& object, std::string_view member,
                        std::span<const Variant> args) {
  return Invoke(object, member, args);
}

Text ComReadTextProperty(const ComObject& object, std::string_view member,
                         std::span<const Variant> args) {
  return VariantText(Invoke(object, member, args));
}

// Kinds are tried in turn, and true reads as -1; for example, u"42" gives 42, but "4 2" gives 0.
double ComReadNumberProperty(const ComObject& object, std::string_view member,
                             std::span<const Variant> args) {
  const Variant value = Invoke(object, member, args);
  if (const auto* number = value.If<int32_t>()) return *number;
  if (const auto* number = value.If<double>()) return *number;
  if (const auto* flag = value.If<bool>()) return *flag ? -1 : 0;
  if (const auto* text = value.If<std::u16string>()) return NumberOfString(*text);
  return 0;
}

ComObject ComReadObjectProperty(const ComObject& object, std::string_view member,
                                std::span<const Variant> args) {
  return ObjectOf(Invoke(object, member, args));
}

Text ComCallTextMethod(const ComObject& object, std::string_view member,
                       std::span<const Variant> args) {
  return VariantText(Invoke(object, member, args));
}

ComObject ComCallObjectMethod(const ComObject& object, std::string_view member,
                              std::span<const Variant> args) {
  return ObjectOf(Invoke(object, member, args));
}

void VariantAssign(Variant& variant, const Text& text) { variant = Variant(GbkToUtf16(text)); }

void VariantClear(Variant& variant) { variant = Variant(); }

void VariantCopy(Variant& target, const Variant& source) { target = source; }

// A double is written in its shortest round-trip form: 2.5 gives "2.5" and 1e20 gives "1e+20".
Text VariantText(const Variant& variant) {
  if (const auto* text = variant.If<std::u16string>()) return Utf16ToGbk(*text);
  if (const auto* number = variant.If<int32_t>()) return std::to_string(*number);
  if (const auto* flag = variant.If<bool>()) return *flag ? "-1" : "0";
  if (const auto* number = variant.If<double>()) {
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *number);
    return error == std::errc() ? Text(digits, end) : Text();
  }
  return Text();
}

}  // namespace platform
