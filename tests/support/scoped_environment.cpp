#include "tests/support/scoped_environment.hpp"

#include <cstdlib>
#include <utility>

#include "common/unicode.hpp"

namespace varnicle::test {
namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // Wide, as the programs read it: the value is UTF-8 text, which the narrow
  // call would take as the ANSI code page's bytes.
  _wputenv_s(wide_from_utf8(name).c_str(), value ? wide_from_utf8(*value).c_str() : L"");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
#if defined(_WIN32)
  if (const wchar_t* old = _wgetenv(wide_from_utf8(name_).c_str())) {
    saved_ = utf8_from_wide(old);
  }
#else
  if (const char* old = std::getenv(name_.c_str())) {
    saved_ = old;
  }
#endif
  set_variable(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_variable(name_, saved_); }

}  // namespace varnicle::test
