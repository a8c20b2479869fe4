/*
 * Checks what a new broker shows and what forgetting does: the epoch rises, listeners hear of each
 * changed snapshot, and the stored session is removed from the vault. The fixture keeps hold of
 * the vault it gives the broker, so a test can write and read entries directly. No test sends a
 * request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cloud/cloud_broker.hpp"

namespace qb::cloud {
namespace {

using ::testing::ElementsAre;
using protocol::writeCompact;

class CloudBrokerTest : public ::testing::Test {
 protected:
  // Each call replaces the fixture's vault, so a test has to reach the entries through the member
  // only after making its broker.
  std::shared_ptr<CloudBroker> make(vault::VaultConfig config) {
    vault = std::make_shared<vault::CredentialVault>(std::move(config));
    return CloudBroker::create({"https://cloud.example", "/api/cloud", userAgent("0.22.0", "linux", "x64")},
                               std::make_shared<FailingTransport>("none"), vault, loadRouteContract());
  }
  // Shares its name with the namespace. Lookup before :: skips variables, so vault::X still means
  // the namespace while vault-> means this member.
  std::shared_ptr<vault::CredentialVault> vault;
};

TEST_F(CloudBrokerTest, StartsSignedOutAtEpochOneWithoutTouchingTheVault) {
  // Counts how often the vault asks for a store. Staying at zero shows that neither creating the
  // broker nor taking a snapshot opens one.
  int built = 0;
  auto counting = std::make_shared<vault::CredentialVault>(
      vault::VaultConfig{"svc", std::nullopt, true}, [&](std::string_view) {
        ++built;
        return vault::makeMemoryStore();
      });
  // Only the origin is set, so the last checks read the defaults of the other settings.
  CloudBrokerConfig config;
  config.service_origin = "https://cloud.example";
  auto broker = CloudBroker::create(config, std::make_shared<FailingTransport>("none"), counting, loadRouteContract());
  EXPECT_EQ(writeCompact(writeCloudSession(broker->snapshot())),
            R"({"epoch":1,"state":"signedOut","userId":null,"expectedUserId":null,"remembered":false,)"
            R"("storage":"none","jarExpiresAt":null,"busy":false})");
  EXPECT_EQ(built, 0);
  EXPECT_EQ(counting->listenerCount(), 1u);  // the stored session's listener
  EXPECT_EQ(broker->config().base_path, "/api/cloud");
  EXPECT_EQ(broker->config().default_timeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(broker->config().answer_cap, 8388608u);
}

TEST_F(CloudBrokerTest, ForgettingRemovesTheStoredSessionAndAnnouncesEachEpoch) {
  auto broker = make({"svc", std::nullopt, false});
  // The entry has to exist first, or its absence at the end would prove nothing.
  ASSERT_EQ(vault->writeEntry(vault::kCloudSessionEntry, vault::SecretBytes(std::string_view("{\"version\":1}"))),
            std::nullopt);
  std::vector<std::uint64_t> first_listener, second_listener;
  broker->addSessionListener([&](const CloudSession& s) { first_listener.push_back(s.epoch); });
  broker->addSessionListener([&](const CloudSession& s) { second_listener.push_back(s.epoch); });

  EXPECT_EQ(broker->forget().epoch, 2u);
  // Forgetting again still raises the epoch and is announced, though nothing is left to remove.
  EXPECT_EQ(broker->forget().epoch, 3u);
  EXPECT_THAT(first_listener, ElementsAre(2u, 3u));
  EXPECT_THAT(second_listener, ElementsAre(2u, 3u));
  // Taking this alternative also shows that the read succeeded and found no entry, as opposed to
  // failing.
  const auto stored = std::get<std::optional<vault::SecretBytes>>(vault->readEntry(vault::kCloudSessionEntry));
  EXPECT_FALSE(stored.has_value());
}

TEST_F(CloudBrokerTest, AFailedRemovalShowsAsAnUnprotectedStaleRecord) {
  auto broker = make({"svc", std::nullopt, true});  // a platform store that cannot be reached
  std::vector<std::string> announced;
  broker->addSessionListener([&](const CloudSession& s) { announced.push_back(writeCompact(writeCloudSession(s))); });
  const CloudSession after = broker->forget();
  EXPECT_EQ(after.stale_vault_record, StaleRecord::Unprotected);
  // Left without its closing brace so that the second text can add staleVaultRecord, a field that
  // is omitted while there is nothing to report.
  const std::string base =
      R"({"epoch":2,"state":"signedOut","userId":null,"expectedUserId":null,"remembered":false,"storage":"none",)"
      R"("jarExpiresAt":null,"busy":false)";
  // Announced once when forgotten, again when the removal changed the snapshot.
  EXPECT_THAT(announced, ElementsAre(base + "}", base + R"(,"staleVaultRecord":"unprotected"})"));
}

}  // namespace
}  // namespace qb::cloud
