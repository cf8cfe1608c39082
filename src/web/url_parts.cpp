/*
 * Cuts texts and addresses apart with the platform's text searches, and the arithmetic here treats
 * their results as positions counted from 1, with -1 for not found. UrlHost picks one of two host
 * extractions and then cuts the port. UrlPort and UrlPath both call UrlHost and find the port or
 * the path from the host text it returns.
 */
#include "web/url_parts.h"

#include "platform/text.h"

namespace web {
namespace {

using platform::LeftBytes;
using platform::MidBytes;
using platform::ReplaceSubtext;
using platform::RightBytes;
using platform::TextFind;
using platform::TextFindLast;
using platform::ToLowerAscii;

const Text kHttps = "https://";
const Text kHttp = "http://";

Text ExpandQuoteToken(const Text& marker) {
  return ReplaceSubtext(marker, Text(platform::QuoteToken), "\"");
}

// Cuts at the first ':', so "h:8080" gives "h".
Text CutPort(const Text& host, bool keepPort) {
  if (keepPort) return host;
  const int32_t colon = TextFind(host, ":");
  return colon == -1 ? host : LeftBytes(host, colon - 1);
}

Text PlainHost(const Text& url, bool rootDomain) {
  Text v = ToLowerAscii(url);
  // The closing "/" gives TextBetween an end marker even for an address without a path.
  if (RightBytes(v, 1) != "/") v += "/";
  Text host;
  if (LeftBytes(v, 8) == kHttps) {
    host = TextBetween(v, kHttps, "/");
  } else {
    // Any "http://" counts, not only a leading one: what stands before it is dropped.
    if (TextFind(v, kHttp) == -1) v = kHttp + v;
    host = TextBetween(v, kHttp, "/");
  }
  if (rootDomain) {
    const platform::TextArray labels = platform::SplitText(host, ".");
    // Keeps the last two labels, and a port stays on the last one: "a.b.c:81" gives "b.c:81".
    if (labels.size() >= 2) host = labels[labels.size() - 2] + "." + labels.back();
  }
  return host;
}

// Keeps the last labelCount + 1 labels (rootDomain) or + 2; the port rides on the last label.
Text HostByLabelCount(const Text& url, bool rootDomain, int32_t labelCount) {
  Text v = ReplaceSubtext(ReplaceSubtext(ToLowerAscii(url), kHttp, ""), kHttps, "");
  const int32_t slash = TextFind(v, "/");
  if (slash != -1) v = LeftBytes(v, slash - 1);
  const auto length = static_cast<int32_t>(v.size());
  int32_t boundary = length;
  // Once no dot is left the boundary stays -1, so a huge count need not be walked out.
  for (int32_t i = 0; i < labelCount && boundary != -1; ++i) {
    boundary = TextFindLast(v, ".", boundary);
  }
  const int32_t dot = TextFindLast(v, ".", boundary);
  // Example for "a.b.c.d" with labelCount 1: rootDomain gives "c.d", otherwise "b.c.d"; a host
  // with too few dots comes back whole.
  if (rootDomain) return dot == -1 ? v : RightBytes(v, length - dot);
  if (dot == -1) return v;
  const int32_t outerDot = TextFindLast(v, ".", dot);
  return outerDot == -1 ? v : RightBytes(v, length - outerDot);
}

}  // namespace

Text TextBetween(const Text& text, const Text& startText, const Text& endText, int32_t startPos,
                 bool ignoreCase) {
  const Text opening = ExpandQuoteToken(startText);
  const Text closing = ExpandQuoteToken(endText);
  int32_t p = TextFind(text, opening, startPos, ignoreCase);
  // p moves past the opening marker, so closing is sought behind it and neither marker is part of
  // the result; ignoreCase holds for both searches.
  if (p != -1) p += static_cast<int32_t>(opening.size());
  const int32_t q = TextFind(text, closing, p, ignoreCase);
  if (p == -1 || q == -1) return {};
  return MidBytes(text, p, q - p);
}

Text TextAfterColon(const Text& text) {
  const int32_t colon = TextFind(text, ":");
  if (colon == -1) return {};
  // colon counts from 1, so used as a 0-based offset it starts just past the ':'.
  return platform::TrimSpaces(text.substr(static_cast<size_t>(colon)));
}

Text UrlHost(const Text& url, bool rootDomain, bool keepPort, std::optional<int32_t> labelCount) {
  const Text host = labelCount.has_value() ? HostByLabelCount(url, rootDomain, *labelCount)
                                           : PlainHost(url, rootDomain);
  return CutPort(host, keepPort);
}

int32_t UrlPort(const Text& url) {
  const Text host = UrlHost(url, false, true);
  const int32_t colon = TextFindLast(host, ":");
  if (colon != -1) return platform::TextToInt(host.substr(static_cast<size_t>(colon)));
  return LeftBytes(ToLowerAscii(url), 5) == "https" ? 443 : 80;
}

Text UrlPath(const Text& url) {
  // The host is sought from byte 1, so a copy of its text inside the scheme is found first.
  const int32_t hostPos = TextFind(url, UrlHost(url), 1, true);
  const int32_t slash = TextFind(url, "/", hostPos);
  if (slash == -1) return "/";
  return url.substr(static_cast<size_t>(slash) - 1);
}

}  // namespace web
