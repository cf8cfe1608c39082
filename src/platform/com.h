// Late-bound objects: objects reached by member name at run time, created by ProgID from a
// class registry, with the holder (ComObject) and value (Variant) types that carry them.
// Objects are shared by reference count: each ComObject holds one reference. A thread must
// call InitializeCom before it creates objects; the object operations never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/types.h"

namespace platform {

class Variant;

// What a late-bound class implements. Member names compare without regard to ASCII case.
class ComDispatch {
 public:
  virtual ~ComDispatch() = default;
  // A property read or a method call. On success stores the value in result and returns
  // true; an unknown member, unfit arguments or an error the object raises give false.
  virtual bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) = 0;
  // A property write; false when the member is unknown, read-only or refuses the value.
  virtual bool Put(std::string_view member, const Variant& value) = 0;
};

// Holds one object or nothing. Copying shares the object (one more reference); clearing or
// destroying the holder gives its reference back.
class ComObject {
 public:
  ComObject() = default;
  explicit ComObject(std::shared_ptr<ComDispatch> object) : object_(std::move(object)) {}

  bool IsEmpty() const { return object_ == nullptr; }
  ComDispatch* Dispatch() const { return object_.get(); }
  // References held on the object, this one included; 0 when empty.
  long ReferenceCountForTesting() const { return object_.use_count(); }

  friend bool operator==(const ComObject&, const ComObject&) = default;

 private:
  std::shared_ptr<ComDispatch> object_;
};

enum class VariantKind { kEmpty, kInt32, kBool, kDouble, kString, kObject };

// A value passed to and from late-bound members: empty, a 32-bit integer, a boolean, a
// double, a UTF-16 string or an object. Copying duplicates a string and shares an object.
class Variant {
 public:
  Variant() = default;
  explicit Variant(int32_t value) : value_(value) {}
  explicit Variant(bool value) : value_(value) {}
  explicit Variant(double value) : value_(value) {}
  explicit Variant(std::u16string value) : value_(std::move(value)) {}
  explicit Variant(ComObject value) : value_(std::move(value)) {}
  // A pointer would silently pick the boolean form.
  explicit Variant(const char*) = delete;
  explicit Variant(const char16_t*) = delete;

  VariantKind kind() const { return static_cast<VariantKind>(value_.index()); }
  bool IsEmpty() const { return kind() == VariantKind::kEmpty; }
  // The value when it is of kind T (int32_t, bool, double, std::u16string, ComObject), else
  // null.
  template <class T>
  const T* If() const {
    return std::get_if<T>(&value_);
  }

 private:
  // Alternatives in the order of VariantKind.
  std::variant<std::monostate, int32_t, bool, double, std::u16string, ComObject> value_;
};

// ---- Threads ---------------------------------------------------------------------------

// Makes the calling thread ready to create objects. Calls nest: each must be balanced by one
// UninitializeCom on the same thread.
void InitializeCom();
// Undoes one InitializeCom of the calling thread; does nothing on a thread that has none left.
void UninitializeCom();

// ---- Class registry (any thread) -------------------------------------------------------

// Makes a new instance of a class; an empty ComObject when it cannot.
using ComFactory = ComObject (*)();

// Makes progId creatable through factory, replacing an earlier class of that name; a null
// factory removes the class. "VBScript.RegExp" is registered from the start.
void RegisterComClass(std::string_view progId, ComFactory factory);

// ---- Object operations (the thread that created the object) ----------------------------
// A failure shows only in the result: false, 0, the empty text, an empty ComObject or Variant.

// Stores a new instance of the class progId in object, releasing what object held. False,
// with object left as it was, when the class is unknown, refuses, or the calling thread has
// not called InitializeCom.
bool ComCreate(ComObject& object, std::string_view progId);
// Releases the object held (nothing happens when empty) and leaves the holder empty.
void ComClear(ComObject& object);
bool ComIsEmpty(const ComObject& object);
// Makes target share source's object (target's own is released first); empty when source is.
void ComCopy(ComObject& target, const ComObject& source);

// Sets a property; false on any failure. A boolean goes as itself, a Text as a string (see
// VariantAssign).
bool ComWriteProperty(const ComObject& object, std::string_view member, const Variant& value);

Variant ComReadProperty(const ComObject& object, std::string_view member,
                        std::span<const Variant> args = {});
// The property's value as GBK text (VariantText).
Text ComReadTextProperty(const ComObject& object, std::string_view member,
                         std::span<const Variant> args = {});
// The property's value as a number: integers, doubles and numeric strings as they are, a
// boolean as -1 or 0; 0 for anything else.
double ComReadNumberProperty(const ComObject& object, std::string_view member,
                             std::span<const Variant> args = {});
// The property's value when it is an object.
ComObject ComReadObjectProperty(const ComObject& object, std::string_view member,
                                std::span<const Variant> args = {});

// Calls a method; its result as GBK text (VariantText).
Text ComCallTextMethod(const ComObject& object, std::string_view member,
                       std::span<const Variant> args = {});
// Calls a method; its result when it is an object.
ComObject ComCallObjectMethod(const ComObject& object, std::string_view member,
                              std::span<const Variant> args = {});

// ---- Variant operations ----------------------------------------------------------------

// Frees variant's value and stores text in it as a string, converted from GBK to UTF-16.
void VariantAssign(Variant& variant, const Text& text);
// Frees variant's value and leaves it empty.
void VariantClear(Variant& variant);
// Frees target's value and stores a copy of source in it.
void VariantCopy(Variant& target, const Variant& source);
// The value as GBK text: a string converted from UTF-16; an integer or double in decimal; a
// boolean as "-1" or "0"; the empty text for an empty variant or an object.
Text VariantText(const Variant& variant);

}  // namespace platform
