// Reads lines "<operation> <request JSON>" from standard input and prints one
// answer line each: the native twin of the WebAssembly binding, used by the
// parity check.
#include <iostream>
#include <string>

#include "engine/api.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string op = line.substr(0, space);
    const std::string request = space == std::string::npos ? std::string("null") : line.substr(space + 1);
    std::cout << qb::engine::call(op, request) << '\n';
  }
  return 0;
}
