#include "walk/x11/compound_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <span>

#include "report/utf8.h"
#include "walk/x11/x11_text.h"

namespace quorvane {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kControlSequenceIntroducer = 0x9B;
constexpr char kStartOfText = 0x02;
constexpr std::string_view kUtf8SegmentEnd = "\x1B%@";

// How the characters of a designated set become Unicode.
enum class Mapping { kAscii, kLatin1, kJisRoman, kJisKatakana, kIconv, kUnknown };

struct CharacterSet {
  Mapping mapping = Mapping::kUnknown;
  std::size_t bytes_per_character = 1;
  // A 96-character set in GR covers 0xA0 and 0xFF too; a 94-character set not.
  bool ninety_six = false;
  // kIconv: the encoding in which the set's characters take their 8-bit form, and
  // what precedes that form there (a single shift into the set).
  const char* encoding = nullptr;
  std::string_view single_shift;
};

constexpr CharacterSet Direct(Mapping mapping, bool ninety_six = false) {
  return {mapping, 1, ninety_six, nullptr, {}};
}

constexpr CharacterSet Unknown(std::size_t bytes_per_character, bool ninety_six = false) {
  return {Mapping::kUnknown, bytes_per_character, ninety_six, nullptr, {}};
}

constexpr CharacterSet Through(const char* encoding, std::size_t bytes_per_character,
                               bool ninety_six, std::string_view single_shift = {}) {
  return {Mapping::kIconv, bytes_per_character, ninety_six, encoding, single_shift};
}

constexpr CharacterSet kAscii = Direct(Mapping::kAscii);
constexpr CharacterSet kLatin1RightHalf = Direct(Mapping::kLatin1, true);

struct Registration {
  char final_byte;
  CharacterSet set;
};

constexpr Registration k94Sets[] = {
    {'B', kAscii},
    {'J', Direct(Mapping::kJisRoman)},
    {'I', Direct(Mapping::kJisKatakana)},
};

// The right halves of ISO 8859; a character is its byte with the high bit set.
constexpr Registration k96Sets[] = {
    {'A', kLatin1RightHalf},
    {'B', Through("ISO-8859-2", 1, true)},
    {'C', Through("ISO-8859-3", 1, true)},
    {'D', Through("ISO-8859-4", 1, true)},
    {'L', Through("ISO-8859-5", 1, true)},
    {'G', Through("ISO-8859-6", 1, true)},
    {'F', Through("ISO-8859-7", 1, true)},
    {'H', Through("ISO-8859-8", 1, true)},
    {'M', Through("ISO-8859-9", 1, true)},
    {'V', Through("ISO-8859-10", 1, true)},
    {'T', Through("ISO-8859-11", 1, true)},
    {'Y', Through("ISO-8859-13", 1, true)},
    {'_', Through("ISO-8859-14", 1, true)},
    {'b', Through("ISO-8859-15", 1, true)},
    {'f', Through("ISO-8859-16", 1, true)},
};

// Two-byte sets, read through the EUC encoding that holds each.
constexpr Registration k94x94Sets[] = {
    {'A', Through("EUC-CN", 2, false)},              // GB 2312
    {'B', Through("EUC-JP", 2, false)},            // JIS X 0208
    {'C', Through("EUC-KR", 2, false)},            // KS C 5601
    {'D', Through("EUC-JP", 2, false, "\x8F")},    // JIS X 0212
    {'G', Through("EUC-TW", 2, false)},            // CNS 11643 plane 1
    {'H', Through("EUC-TW", 2, false, "\x8E\xA2")},  // CNS 11643 plane 2
};

// The set registered under final_byte, or an unknown set of the given shape, whose
// characters are still counted right so that each becomes one U+FFFD.
CharacterSet Lookup(std::span<const Registration> registered, char final_byte,
                    bool extra_intermediates, CharacterSet unknown) {
  if (!extra_intermediates) {
    for (const Registration& r : registered)
      if (r.final_byte == final_byte) return r.set;
  }
  return unknown;
}

// A 94^N set's N follows from the column of its final byte.
std::size_t BytesPerCharacterOfFinal(unsigned char final_byte) {
  if (final_byte >= 0x70) return 4;
  if (final_byte >= 0x60) return 3;
  return 2;
}

// The iconv descriptors one decoding uses, opened on first use.
class Converters {
 public:
  Converters() = default;
  ~Converters() {
    for (auto& [name, descriptor] : open_)
      if (descriptor != kUnavailable) iconv_close(descriptor);
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;

  // From encoding into UTF-16LE; kUnavailable when the system does not know it.
  iconv_t From(const std::string& encoding) {
    auto [it, inserted] = open_.try_emplace(encoding, kUnavailable);
    if (inserted) it->second = iconv_open("UTF-16LE", encoding.c_str());
    return it->second;
  }

  // For an extended segment's encoding name, which follows the font registry
  // (koi8-r, iso8859-14, big5-0, microsoft-cp1251): tried as it is, then in the
  // forms iconv spells it.
  iconv_t FromSegmentName(std::string_view name) {
    const bool plain = !name.empty() && name.size() <= 64 &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
                       });
    if (!plain) return kUnavailable;
    std::string encoding(name);
    if (iconv_t found = From(encoding); found != kUnavailable) return found;
    if (encoding.ends_with("-0")) encoding.resize(encoding.size() - 2);
    if (encoding.starts_with("microsoft-")) encoding.erase(0, 10);
    return From(encoding);
  }

  static inline const iconv_t kUnavailable = reinterpret_cast<iconv_t>(-1);

 private:
  std::map<std::string, iconv_t> open_;
};

// Appends input converted by descriptor. What iconv cannot convert becomes U+FFFD
// and costs step bytes (1 for an encoding of varying width).
void AppendConverted(iconv_t descriptor, std::string_view input, std::size_t step,
                     std::u16string& out) {
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char buffer[512];
  while (in_left > 0) {
    char* converted = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result = iconv(descriptor, &in, &in_left, &converted, &room);
    const int error = errno;
    for (const char* unit = buffer; unit + 1 < converted; unit += 2) {
      const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(unit[0]) |
                                               static_cast<unsigned char>(unit[1]) << 8);
      out.push_back(c == u'\0' ? kReplacement : c);
    }
    if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    out.push_back(kReplacement);
    const std::size_t skipped = std::min(step, in_left);
    in += skipped;
    in_left -= skipped;
  }
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) { text_.reserve(bytes.size()); }

  CompoundTextDecoding Run() {
    while (at_ < bytes_.size()) {
      // A token cut by the end is the last one; it settles certain_ itself.
      if (NextToken()) certain_ = text_.size();
    }
    return {std::move(text_), certain_};
  }

 private:
  // Each reads one token at at_ and returns false when the end of the bytes cut it.
  bool NextToken() {
    const unsigned char byte = bytes_[at_];
    if (byte == kEscape) return EscapeSequence();
    if (byte == kControlSequenceIntroducer) return ControlSequence();
    if (byte <= 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
      // In GL 0x20 is always SPACE. Other controls are not compound text, but
      // are kept for the line to show as controls.
      text_.push_back(byte);
      ++at_;
      return true;
    }
    return byte < 0x80 ? GraphicCharacter(gl_, false) : GraphicCharacter(gr_, true);
  }

  bool Replace(std::size_t bytes_read) {
    text_.push_back(kReplacement);
    at_ += bytes_read;
    return true;
  }

  bool ReplaceCutToken() {
    text_.push_back(kReplacement);
    at_ = bytes_.size();
    return false;
  }

  bool GraphicCharacter(const CharacterSet& set, bool right_half) {
    auto in_set = [&](unsigned char byte) {
      if ((byte >= 0x80) != right_half) return false;
      const unsigned char column_row = byte & 0x7F;
      return set.ninety_six ? column_row >= 0x20 : column_row >= 0x21 && column_row <= 0x7E;
    };
    std::size_t length = 0;
    while (length < set.bytes_per_character && at_ + length < bytes_.size() &&
           in_set(bytes_[at_ + length])) {
      ++length;
    }
    if (length == 0) return Replace(1);  // 0xA0 or 0xFF where GR holds 94 characters
    if (length < set.bytes_per_character) {
      if (at_ + length == bytes_.size()) return ReplaceCutToken();
      return Replace(length);
    }
    AppendCharacter(set, bytes_.substr(at_, length));
    at_ += length;
    return true;
  }

  void AppendCharacter(const CharacterSet& set, std::string_view code) {
    const unsigned char column_row = code[0] & 0x7F;
    switch (set.mapping) {
      case Mapping::kAscii:
        text_.push_back(column_row);
        return;
      case Mapping::kLatin1:
        text_.push_back(column_row | 0x80);
        return;
      case Mapping::kJisRoman:
        text_.push_back(column_row == 0x5C ? u'\u00A5' : column_row == 0x7E ? u'\u203E'
                                                                            : column_row);
        return;
      case Mapping::kJisKatakana:
        text_.push_back(column_row <= 0x5F ? static_cast<char16_t>(0xFF61 + column_row - 0x21)
                                           : kReplacement);
        return;
      case Mapping::kIconv: {
        const iconv_t descriptor = converters_.From(set.encoding);
        if (descriptor == Converters::kUnavailable) break;
        std::string eight_bit(set.single_shift);
        for (char byte : code) eight_bit.push_back(static_cast<char>(byte | 0x80));
        AppendConverted(descriptor, eight_bit, eight_bit.size(), text_);
        return;
      }
      case Mapping::kUnknown:
        break;
    }
    text_.push_back(kReplacement);
  }

  // ESC, intermediate bytes (0x20-0x2F), a final byte (0x30-0x7E).
  bool EscapeSequence() {
    std::size_t end = at_ + 1;
    while (end < bytes_.size() && bytes_[end] >= 0x20 && bytes_[end] <= 0x2F) ++end;
    if (end == bytes_.size()) return ReplaceCutToken();
    const unsigned char final_byte = bytes_[end];
    // Malformed: decoding goes on at the byte that broke it off.
    if (final_byte < 0x30 || final_byte > 0x7E) return Replace(end - at_);
    const std::string_view intermediates = bytes_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    if (intermediates == "%") {
      if (final_byte == 'G') return Utf8Segment();
      if (final_byte == '@') return true;  // back to ISO 2022, where we are
    } else if (intermediates == "%/") {
      if (final_byte >= '0' && final_byte <= '4') return ExtendedSegment(final_byte - '0');
    } else if (Designate(intermediates, final_byte)) {
      return true;
    }
    return Replace(0);
  }

  // A designation's first intermediate byte says which half and what kind of set;
  // any further ones belong to the set's registered name.
  bool Designate(std::string_view intermediates, unsigned char final_byte) {
    if (intermediates.empty()) return false;
    const char kind = intermediates[0];
    const std::string_view rest = intermediates.substr(1);
    const char name = static_cast<char>(final_byte);
    switch (kind) {
      case '(':
        gl_ = Lookup(k94Sets, name, !rest.empty(), Unknown(1));
        return true;
      case ')':
        gr_ = Lookup(k94Sets, name, !rest.empty(), Unknown(1));
        return true;
      case '-':
        gr_ = Lookup(k96Sets, name, !rest.empty(), Unknown(1, true));
        return true;
      case '$': {
        const CharacterSet unknown = Unknown(BytesPerCharacterOfFinal(final_byte));
        // ESC $ A and ESC $ B: the older form of designating into GL.
        if (rest.empty() && (name == 'A' || name == 'B')) {
          gl_ = Lookup(k94x94Sets, name, false, unknown);
          return true;
        }
        if (rest.empty() || (rest[0] != '(' && rest[0] != ')')) return false;
        (rest[0] == '(' ? gl_ : gr_) = Lookup(k94x94Sets, name, rest.size() > 1, unknown);
        return true;
      }
      default:
        return false;
    }
  }

  // CSI, parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F), a final byte
  // (0x40-0x7E). Only the direction sequences CSI 1 ], CSI 2 ] and CSI ] are
  // compound text; a listing has no use for them.
  bool ControlSequence() {
    std::size_t parameters_end = at_ + 1;
    while (parameters_end < bytes_.size() && bytes_[parameters_end] >= 0x30 &&
           bytes_[parameters_end] <= 0x3F) {
      ++parameters_end;
    }
    std::size_t end = parameters_end;
    while (end < bytes_.size() && bytes_[end] >= 0x20 && bytes_[end] <= 0x2F) ++end;
    if (end == bytes_.size()) return ReplaceCutToken();
    const unsigned char final_byte = bytes_[end];
    if (final_byte < 0x40 || final_byte > 0x7E) return Replace(end - at_);
    const std::string_view parameters = bytes_.substr(at_ + 1, parameters_end - at_ - 1);
    const bool direction = final_byte == ']' && end == parameters_end &&
                           (parameters.empty() || parameters == "1" || parameters == "2");
    at_ = end + 1;
    if (!direction) text_.push_back(kReplacement);
    return true;
  }

  // UTF-8 up to ESC % @; the designations stand as they were before it.
  bool Utf8Segment() {
    const std::size_t end = bytes_.find(kUtf8SegmentEnd, at_);
    if (end != std::string_view::npos) {
      AppendUtf16FromUtf8(bytes_.substr(at_, end - at_), text_);
      at_ = end + kUtf8SegmentEnd.size();
      return true;
    }
    std::string_view settled = bytes_.substr(at_);
    AppendUtf16FromUtf8(settled, text_);
    at_ = bytes_.size();
    // Whatever follows may complete a UTF-8 sequence, or an ESC or ESC % into
    // the end of the segment.
    if (settled.ends_with("\x1B")) settled.remove_suffix(1);
    if (settled.ends_with("\x1B%")) settled.remove_suffix(2);
    certain_ += ExactPrefixUnits(X11TextEncoding::kUtf8, settled);
    return false;
  }

  // After ESC % / F: two bytes of length (M - 128) * 128 + (L - 128), then that
  // many bytes: the encoding's name, STX, the text in that encoding with F bytes a
  // character (0: varying).
  bool ExtendedSegment(std::size_t bytes_per_character) {
    if (bytes_.size() - at_ < 2) return ReplaceCutToken();
    const unsigned char high = bytes_[at_];
    const unsigned char low = bytes_[at_ + 1];
    // Without a length the segment's end is unknown: decoding goes on at M.
    if (high < 0x80 || low < 0x80) return Replace(0);
    const std::size_t length = (high - 0x80) * 128 + (low - 0x80);
    at_ += 2;
    const std::string_view segment = bytes_.substr(at_, length);
    at_ += segment.size();
    const bool complete = segment.size() == length;
    const std::size_t separator = segment.find(kStartOfText);
    const iconv_t descriptor = separator == std::string_view::npos
                                   ? Converters::kUnavailable
                                   : converters_.FromSegmentName(segment.substr(0, separator));
    if (descriptor == Converters::kUnavailable) {
      text_.push_back(kReplacement);
    } else {
      const std::size_t step = std::max<std::size_t>(bytes_per_character, 1);
      AppendConverted(descriptor, segment.substr(separator + 1), step, text_);
    }
    return complete;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::u16string text_;
  std::size_t certain_ = 0;
  CharacterSet gl_ = kAscii;
  CharacterSet gr_ = kLatin1RightHalf;
  Converters converters_;
};

}  // namespace

CompoundTextDecoding DecodeCompoundText(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return Decoder(bytes).Run();
  CompoundTextDecoding decoded = Decoder(bytes.substr(0, nul)).Run();
  decoded.certain_units = decoded.text.size();
  return decoded;
}

}  // namespace quorvane
