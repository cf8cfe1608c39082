// Private to regexp.cpp: the classic dialect of "VBScript.RegExp" patterns (the ECMAScript-3
// family) rewritten in PCRE2's syntax. Pure functions of their arguments; any thread.
//
// The rewritten pattern means in PCRE2 what the original means in the dialect when it is
// compiled with the options of DialectCompileOptions and LF as the only newline. It has the
// same capturing groups in the same order, and it never changes the subject, so offsets of
// matches and groups stay those of the dialect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::regexp_dialect {

// The pattern in PCRE2's syntax for the given "Multiline" setting; none when it uses a
// construct that the dialect lacks (look-behind, named groups, possessive and atomic forms,
// inline options, comments, verbs, recursion, conditionals, or a backslash before a letter
// that is none of the dialect's escapes), which the dialect refuses as a syntax error. Other
// syntax errors are left for PCRE2 to find.
std::optional<std::u16string> ToPcre2(std::u16string_view pattern, bool multiline);

// The PCRE2 compile options that the rewritten pattern needs, with case folding as given.
uint32_t DialectCompileOptions(bool ignoreCase);

}  // namespace platform::regexp_dialect
