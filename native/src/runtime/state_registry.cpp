#include "runtime/state_registry.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace qb::runtime {

namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

std::string demangledTypeName(const std::type_info& type) { return demangle(type.name()); }

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  const bool inserted = values_.try_emplace(type, std::move(value)).second;
  if (inserted) order_.push_back(demangle(type.name()));
  return inserted;
}

std::shared_ptr<void> StateRegistry::lookup(std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

std::vector<std::string> StateRegistry::registrationOrder() const {
  std::lock_guard lock(mutex_);
  return order_;
}

}  // namespace qb::runtime
