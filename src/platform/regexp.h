// The regular-expression class "VBScript.RegExp" over PCRE2 (16-bit code units), reached
// late-bound through com.h. Each instance, and every collection and match it returns, is
// owned by the ComObjects that hold it; use one from one thread at a time.
//
// Members, found by name without regard to case:
//   RegExp: "IgnoreCase", "Multiline", "Global", "Pattern" (read and write; false, false,
//     false and "" at first), "Execute"(subject) -> match collection, "Replace"(subject,
//     replacement) -> string. A pattern is compiled, and refused, only by the two methods.
//   Match collection: "Count", "Item"(index from 0) -> match.
//   Match: "Value", "FirstIndex" (UTF-16 code units from 0), "Length", "SubMatches".
//   Sub-match collection: "Count" (the pattern's capturing groups), "Item"(index from 0) ->
//     the group's string, or empty for a group that took no part.
// An index out of range fails the call. The pattern syntax and matching rules are VBScript's
// (the ECMAScript-3 family): "." matches all but LF; ^ and $ match after and before LF or CR
// (^ also after a final LF) only with "Multiline", otherwise only at the very ends; \s is
// [ \f\n\r\t\v], \w [A-Za-z0-9_], \d [0-9] and \b stands between \w and \W, with
// "IgnoreCase" too; \v is the vertical tab; [] never matches, [^] matches any character, and
// "[" inside a class is a character ("[[:a:]]" is a class and a "]"); a back-reference to a
// group that took no part matches the empty text. Characters are UTF-16 code units, as in
// the dialect: a surrogate pair is two, a lone surrogate one like any other (".", [^], \W
// and \S match it, and ^ and $ see no line break next to it), and in global mode an empty
// match moves the search on by one code unit, into a pair too; without global there is at
// most one match. PCRE's own syntax (look-behind, named groups, possessive and atomic forms,
// inline options, comments, \Q..\E, \p, verbs, recursion, conditionals, other escape
// letters) is a syntax error. Where PCRE2 differs from the dialect, these stay PCRE2's: a
// group inside a repeated one keeps the text of the last iteration that set it; an iteration
// that matches the empty text counts; "IgnoreCase" folds letters by Unicode's case sets, so
// "k" matches the Kelvin sign too; refused are counts above 65535, groups nested deeper than
// 250, and a pattern whose compiled form outgrows PCRE2's size limit: a literal or an
// alternation of more than about 32,700 characters, less with ^ or $ under "Multiline" (about
// 2,000 of them), \w or \W (2,800) or \b or \B (550). "Replace" expands $1 to $99, $&, $`,
// $' and $$. A bad pattern, and a search that outgrows its backtracking or memory limits,
// fail the call.
#pragma once

#include <string_view>

#include "platform/com.h"

namespace platform {

inline constexpr std::string_view RegExpProgId = "VBScript.RegExp";

// A new instance with the settings above; what ComCreate makes for RegExpProgId.
ComObject CreateRegExp();

// For tests: false runs the searches that start afterwards, on any thread, in PCRE2's
// interpreter instead of its JIT code, so that one test can hold both to the same answers.
// True at start.
void UseJitForTesting(bool use);

}  // namespace platform
