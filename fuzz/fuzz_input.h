// Turning a fuzzer's bytes into the UTF-16 text the tool reads.
#ifndef QUORVANE_FUZZ_FUZZ_INPUT_H_
#define QUORVANE_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane {

// Pairs of bytes, little-endian, as UTF-16 code units: any unit, lone surrogates
// and NULs included, can appear.
inline std::u16string Utf16FromFuzzBytes(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return text;
}

}  // namespace quorvane

#endif  // QUORVANE_FUZZ_FUZZ_INPUT_H_
