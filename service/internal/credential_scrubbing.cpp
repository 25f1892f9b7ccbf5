#include "service/internal/credential_scrubbing.hpp"

#include <algorithm>
#include <optional>

#include "common/ascii.hpp"

namespace varnicle::service_internal {
namespace {

// %XX sequences turned into their bytes; anything else, a stray "%" included,
// stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::optional<int> high = hex_digit_value(text[i + 1]);
      const std::optional<int> low = hex_digit_value(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Bytes of UTF-8 text outside ASCII count as letters, so that a name is never
// taken for a word inside a longer one.
bool is_word_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Erases every occurrence of `secret`; with `whole_words`, only those that
// stand between non-word bytes. Returns whether anything was erased.
bool erase_all(std::string& text, std::string_view secret, bool whole_words) {
  bool erased = false;
  std::size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    const std::size_t end = at + secret.size();
    const bool bounded = (at == 0 || !is_word_byte(text[at - 1])) &&
                         (end == text.size() || !is_word_byte(text[end]));
    if (whole_words && !bounded) {
      ++at;
      continue;
    }
    text.erase(at, secret.size());
    erased = true;
  }
  return erased;
}

// Where the authority that starts at `from` ends: at its path, query or
// fragment, or where the URL itself ends in running text.
std::size_t authority_end(std::string_view text, std::size_t from) {
  constexpr std::string_view ENDS = "/?#'\"<>` \t\r\n";
  const std::size_t end = text.find_first_of(ENDS, from);
  return end == std::string_view::npos ? text.size() : end;
}

bool erase_url_user_information(std::string& text) {
  bool erased = false;
  constexpr std::string_view SCHEME_END = "://";
  std::size_t at = 0;
  while ((at = text.find(SCHEME_END, at)) != std::string::npos) {
    const std::size_t start = at + SCHEME_END.size();
    const std::size_t end = authority_end(text, start);
    const std::size_t last_at = std::string_view(text).substr(start, end - start).rfind('@');
    if (last_at != std::string_view::npos) {
      text.erase(start, last_at + 1);
      erased = true;
    }
    at = start;
  }
  return erased;
}

struct Secrets {
  std::vector<std::string> anywhere;  // user information and passwords
  std::vector<std::string> as_words;  // user names
};

void add_readings(const std::string& setting, Secrets& secrets) {
  std::string_view rest = setting;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
  }
  // An "@" in a password is taken by some parsers as the end of the user
  // information and by others not: each "@" ends one reading of it.
  for (std::size_t at = rest.find('@'); at != std::string_view::npos; at = rest.find('@', at + 1)) {
    const std::string_view user_information = rest.substr(0, at);
    const std::size_t colon = user_information.find(':');
    const std::string_view user = user_information.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view() : user_information.substr(colon + 1);
    for (const std::string_view written : {rest.substr(0, at + 1), user_information, password}) {
      for (std::string form : {std::string(written), percent_decoded(written)}) {
        if (!form.empty()) {
          secrets.anywhere.push_back(std::move(form));
        }
      }
    }
    for (std::string form : {std::string(user), percent_decoded(user)}) {
      if (!form.empty()) {
        secrets.as_words.push_back(std::move(form));
      }
    }
  }
}

}  // namespace

std::string without_credentials(std::string_view text,
                                const std::vector<std::string>& proxy_settings) {
  Secrets secrets;
  for (const std::string& setting : proxy_settings) {
    add_readings(setting, secrets);
  }
  // The longest first, so that "user:password@" goes as a whole before its
  // parts, and a password never leaves half of a longer one behind.
  const auto longer = [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  };
  std::sort(secrets.anywhere.begin(), secrets.anywhere.end(), longer);
  std::sort(secrets.as_words.begin(), secrets.as_words.end(), longer);

  std::string out(text);
  // Erasing can join two pieces into a secret again; repeat until nothing is
  // found. Each round that erases shortens the text, so this ends.
  for (bool erased = true; erased;) {
    erased = false;
    for (const std::string& secret : secrets.anywhere) {
      erased = erase_all(out, secret, false) || erased;
    }
    erased = erase_url_user_information(out) || erased;
    for (const std::string& name : secrets.as_words) {
      erased = erase_all(out, name, true) || erased;
    }
  }
  return out;
}

}  // namespace varnicle::service_internal
