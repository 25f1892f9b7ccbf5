// The largest answer a check can bring: a 1 MiB response of empty credit
// objects, which renders to a report of tens of megabytes and millions of
// lines. For the viewer benchmark and the tests that read that report.
#pragma once

#include <cstddef>
#include <string>

namespace varnicle::test {

inline std::string worst_case_response() {
  constexpr std::size_t RESPONSE_LIMIT = 1048576;
  // {"credits":[ + "{}," per credit + "{}]}": 3 n + 13 bytes.
  const std::size_t credits = (RESPONSE_LIMIT - 13) / 3;
  std::string text = R"({"credits":[)";
  text.reserve(RESPONSE_LIMIT);
  for (std::size_t i = 0; i + 1 < credits; ++i) {
    text += "{},";
  }
  text += "{}]}";
  return text;
}

}  // namespace varnicle::test
