// Asks for its own version twice; it has no version block. Prints both
// answers on stdout; the log lines go to stderr.
#include <cstdio>

#include "service/service_client.h"

int main() {
  const std::string first = GetSelfVersion();
  const std::string second = GetSelfVersion();
  std::printf("%s|%s", first.c_str(), second.c_str());
  return 0;
}
