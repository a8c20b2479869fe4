#pragma once
// What every credential store must do, run against each one: the memory
// store, the fake and the real Secret Service.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vault/vault.hpp"

namespace qb::testing {

// Builds a store for a service name; stores of one factory share their
// entries where the real store would (one keyring, services apart).
using BackendFactory = std::function<std::unique_ptr<vault::CredentialBackend>(std::string_view service)>;

inline std::optional<std::string> readBack(vault::CredentialBackend& store, std::string_view name) {
  auto got = store.get(name);
  if (const auto* error = std::get_if<vault::VaultError>(&got)) {
    ADD_FAILURE() << "get " << name << " failed: " << error->text;
    return std::nullopt;
  }
  const auto& bytes = std::get<std::optional<vault::SecretBytes>>(got);
  return bytes ? std::optional<std::string>(std::string(bytes->view())) : std::nullopt;
}

inline void expectBackendContract(const BackendFactory& make, std::string_view service,
                                  std::string_view other_service) {
  auto store = make(service);
  auto other = make(other_service);
  const std::string entry = "contract.entry";
  const std::string neighbour = "contract.neighbour";
  for (auto* s : {store.get(), other.get()})
    for (const auto& name : {entry, neighbour}) ASSERT_EQ(s->remove(name), std::nullopt);

  const struct {
    const char* what;
    std::string bytes;
  } round_trips[] = {
      {"bytes with NUL", std::string("a\0b\0\xff", 5)},
      {"exactly the limit", std::string(vault::kMaxSecretBytes, 'k')},
      {"a replacement", "second"},
  };
  for (const auto& c : round_trips) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(store->set(entry, vault::SecretBytes(c.bytes)), std::nullopt);
    EXPECT_EQ(readBack(*store, entry), c.bytes);
  }

  // Over the limit: refused, and what was there stays.
  const auto too_large = store->set(entry, vault::SecretBytes(std::string(vault::kMaxSecretBytes + 1, 'x')));
  ASSERT_TRUE(too_large.has_value());
  EXPECT_EQ(too_large->kind, vault::VaultError::Kind::TooLarge);
  EXPECT_EQ(readBack(*store, entry), "second");

  // Another entry name and another service are other entries.
  EXPECT_EQ(readBack(*store, neighbour), std::nullopt);
  EXPECT_EQ(readBack(*other, entry), std::nullopt);
  ASSERT_EQ(other->set(entry, vault::SecretBytes(std::string_view("theirs"))), std::nullopt);
  ASSERT_EQ(store->set(neighbour, vault::SecretBytes(std::string_view("next door"))), std::nullopt);
  EXPECT_EQ(readBack(*store, entry), "second");
  EXPECT_EQ(other->remove(entry), std::nullopt);
  EXPECT_EQ(store->remove(neighbour), std::nullopt);
  EXPECT_EQ(readBack(*store, entry), "second");

  // Deleting, and deleting what is not there, both succeed.
  EXPECT_EQ(store->remove(entry), std::nullopt);
  EXPECT_EQ(readBack(*store, entry), std::nullopt);
  EXPECT_EQ(store->remove(entry), std::nullopt);
}

}  // namespace qb::testing
