// Window names as X stores them: the bytes of a text property, decoded by the
// property's type into the UTF-16 text the walk reads.
#ifndef QUORVANE_WALK_X11_TEXT_H_
#define QUORVANE_WALK_X11_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// How a name property's bytes are read: UTF8_STRING as UTF-8; COMPOUND_TEXT as
// compound text (walk/x11/compound_text.h); STRING, and any other type whose bytes
// we take at face value, as Latin-1.
enum class X11TextEncoding { kLatin1, kUtf8, kCompoundText };

// The text of a name property. X text properties may hold a NUL-separated list;
// the name is its first element, so the text ends at the first NUL. Invalid UTF-8
// becomes one U+FFFD per maximal invalid subsequence.
std::u16string DecodeX11Text(X11TextEncoding encoding, std::string_view bytes);

// How many leading code units of DecodeX11Text(encoding, prefix) are certain to
// match those of the whole property, when prefix is only its first bytes: a UTF-8
// sequence, or in compound text an escape sequence, character or segment, cut at
// the end of prefix may decode differently once complete.
std::size_t ExactPrefixUnits(X11TextEncoding encoding, std::string_view prefix);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_TEXT_H_
