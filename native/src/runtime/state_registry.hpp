#pragma once
// Shared host state, one value per type. Every value lives until the process
// ends and guards its own fields; the registry only hands out references.
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace qb::runtime {

// The readable C++ name of a type, as failure texts show it.
std::string demangledTypeName(const std::type_info& type);

class StateRegistry {
 public:
  // During assembly: a type registered twice is a start-up failure.
  template <class T>
  Result<void> manageAtAssembly(std::shared_ptr<T> value) {
    if (!insert(typeid(T), std::move(value))) {
      return fail("state for type '" + demangledTypeName(typeid(T)) + "' is already being managed");
    }
    return {};
  }

  // From the setup step on: the first value stays, a later one is dropped.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return insert(typeid(T), std::move(value));
  }

  // Looking up a type that was never registered is a programming error.
  template <class T>
  T& get() const {
    if (T* value = find<T>()) return *value;
    throw std::logic_error("state for type '" + demangledTypeName(typeid(T)) + "' is not managed");
  }

  template <class T>
  std::shared_ptr<T> shared() const {
    std::shared_ptr<T> value = std::static_pointer_cast<T>(lookup(typeid(T)));
    if (!value) throw std::logic_error("state for type '" + demangledTypeName(typeid(T)) + "' is not managed");
    return value;
  }

  template <class T>
  T* find() const {
    return static_cast<T*>(lookup(typeid(T)).get());
  }

  // Type names in the order they were first registered.
  std::vector<std::string> registrationOrder() const;

 private:
  bool insert(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> lookup(std::type_index type) const;

  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
  std::vector<std::string> order_;
};

}  // namespace qb::runtime
