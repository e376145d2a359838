// Text of type COMPOUND_TEXT, as X's Compound Text Encoding defines it: ISO 2022 in
// an 8-bit environment, where escape sequences designate the character sets of the
// left (GL) and right (GR) halves, plus UTF-8 and extended segments. Xt, Athena and
// Motif programs store a title they cannot write in Latin-1 this way.
#ifndef QUORVANE_WALK_X11_COMPOUND_TEXT_H_
#define QUORVANE_WALK_X11_COMPOUND_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

struct CompoundTextDecoding {
  std::u16string text;
  // How many leading code units of text come out the same whatever bytes follow:
  // all but those of an escape sequence, character or segment cut by the end.
  std::size_t certain_units = 0;
};

// Decodes compound text. GL starts as ASCII and GR as the right half of Latin-1.
// Understood: 94-character sets into GL or GR (ASCII, JIS X 0201), 96-character
// sets into GR (the right halves of ISO 8859-1 to -16), 94^2 sets into GL or GR
// (GB 2312, JIS X 0208, KS C 5601, JIS X 0212, CNS 11643 planes 1 and 2), UTF-8
// segments, and extended segments in any encoding iconv knows by the segment's
// name. Direction sequences are dropped. Whatever else cannot be read (an unknown
// character set's characters, a malformed or cut sequence, a byte no set covers)
// becomes U+FFFD and decoding goes on. Control characters pass through for the
// line to replace. The text ends at the first NUL, as a text property's first
// element does; a text that ends there is certain in full.
CompoundTextDecoding DecodeCompoundText(std::string_view bytes);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_COMPOUND_TEXT_H_
