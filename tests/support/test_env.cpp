#include "tests/support/test_env.h"

#include <cstdlib>

std::string TestEnv(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::string(value) : fallback;
}
