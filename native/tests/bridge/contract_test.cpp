// The host's tables against the interface's contract file, the one both
// sides build from: a command added, renamed, moved or answered in another
// form on one side only fails here, and so does an error code the host
// names, numbers or looks up otherwise than the file lists it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "access/access_list.hpp"
#include "bridge/command_table.hpp"
#include "bridge/frame.hpp"
#include "bridge/page_script.hpp"
#include "protocol/protocol.hpp"

namespace qb::bridge {
namespace {

using protocol::Json;

// Gives the word the contract uses for each shape, so that the two can be compared as text.
// Without a default label, compilers can warn when a new shape has no word here.
std::string_view argumentName(ArgumentShape shape) {
  switch (shape) {
    case ArgumentShape::None:
      return "none";
    case ArgumentShape::Input:
      return "input";
    case ArgumentShape::Frame:
      return "frame";
  }
  // Reached only by a value outside the listed shapes. It is not a contract word, so the
  // comparison fails instead of passing by accident.
  return "?";
}

std::string_view answerName(AnswerForm form) {
  switch (form) {
    case AnswerForm::Envelope:
      return "envelope";
    case AnswerForm::Bare:
      return "bare";
    case AnswerForm::FramedEnvelope:
      return "framed-envelope";
    case AnswerForm::FramedBare:
      return "framed-bare";
  }
  return "?";
}

// Parsed strictly: a name written twice in the file would otherwise hide
// its first row.
Json interfaceContract() {
  // QB_CONTRACT_PATH is a macro set by the build. A missing or faulty contract is recorded with
  // ADD_FAILURE, since the fatal assertions need a function that returns void; the empty object
  // then lets the calling test run on.
  std::ifstream in(QB_CONTRACT_PATH, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << QB_CONTRACT_PATH;
    return Json::object();
  }
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = protocol::parseJsonText<Json>(text.str(), protocol::RepeatedKeys::Refuse);
  if (const auto* fault = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << QB_CONTRACT_PATH << ": " << *fault;
    return Json::object();
  }
  return std::get<Json>(std::move(parsed));
}

// Checks both directions: each row of the table is looked up in the contract, then the two name
// lists are compared whole. The second step finds contract commands the table lacks, and a
// difference in order, which relies on Json keeping members as written.
TEST(BridgeContract, CommandsHaveTheInterfacesNamesOrderAndForms) {
  const Json contract = interfaceContract();
  const Json& commands = contract.value("commands", Json::object());
  std::vector<std::string> table_names;
  for (const CommandSpec& spec : commandTable()) {
    table_names.emplace_back(spec.name);
    const auto row = commands.find(spec.name);
    if (row == commands.end()) {
      ADD_FAILURE() << spec.name << " is not in the interface's contract";
      continue;
    }
    // A row without the member yields empty text, which matches no form name and so fails.
    EXPECT_EQ(row->value("argument", ""), argumentName(spec.argument)) << spec.name;
    EXPECT_EQ(row->value("answer", ""), answerName(spec.answer)) << spec.name;
  }
  std::vector<std::string> contract_names;
  for (const auto& [name, row] : commands.items()) contract_names.push_back(name);
  EXPECT_EQ(contract_names, table_names);
}

// A code's number is its position in the contract's list, so moving an entry fails even when the
// names still agree.
TEST(BridgeContract, ErrorCodesAreTheInterfacesInTheirFixedOrder) {
  const Json contract = interfaceContract();
  const Json& codes = contract.value("errors", Json::array());
  ASSERT_TRUE(codes.is_array());
  // Fatal, as front() and back() below need a filled list and the loop uses each index on both
  // sides.
  ASSERT_EQ(codes.size(), protocol::kErrorCodeCount);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string name = codes[i].get<std::string>();
    const auto code = protocol::errorCodeAt(i);
    // Fatal, because the code is dereferenced on the next lines.
    ASSERT_TRUE(code) << i;
    EXPECT_EQ(protocol::errorCodeIndex(*code), i);
    EXPECT_EQ(protocol::errorCodeName(*code), name) << i;
    EXPECT_EQ(protocol::errorCodeNamed(name), code) << name;
  }
  // Codes the sources name directly are the ones the file lists there.
  EXPECT_EQ(protocol::errorCodeName(protocol::ErrorCode::Unsupported), codes.front().get<std::string>());
  EXPECT_EQ(protocol::errorCodeName(protocol::ErrorCode::AuthPendingCheckRequired), "auth_pending_check_required");
  EXPECT_EQ(protocol::errorCodeName(protocol::ErrorCode::AiLimit), codes.back().get<std::string>());
  // The first index past the end and 255, the largest a byte can hold, must both find nothing.
  // Names are matched exactly: a capital letter or an empty name finds no code.
  EXPECT_FALSE(protocol::errorCodeAt(codes.size()));
  EXPECT_FALSE(protocol::errorCodeAt(255));
  EXPECT_FALSE(protocol::errorCodeNamed("Network"));
  EXPECT_FALSE(protocol::errorCodeNamed(""));
}

TEST(BridgeContract, AccessListGrantsExactlyTheContractsCommands) {
  // Taken as it comes and not sorted, while the contract's names are sorted below. The access list
  // must therefore itself be in ascending order, without duplicates.
  std::vector<std::string> granted(access::applicationCommands().begin(), access::applicationCommands().end());
  const Json contract = interfaceContract();
  const Json& commands = contract.value("commands", Json::object());
  std::vector<std::string> declared;
  for (const auto& [name, row] : commands.items()) declared.push_back(name);
  std::sort(declared.begin(), declared.end());
  EXPECT_EQ(granted, declared);
}

TEST(BridgeContract, GlobalDeliveryAndFrameLimitAreTheInterfaces) {
  const Json contract = interfaceContract();
  // A member missing from the contract falls back to empty text or 0, so it shows up as a mismatch
  // with the host's constant.
  EXPECT_EQ(contract.value("deliverFunction", ""), kDeliverFunction);
  EXPECT_EQ(contract.value("maxFrameHeaderBytes", 0u), kMaxFrameHeaderBytes);
  const std::string global = contract.value("hostGlobal", "");
  // With an empty name the search below would look for a property called '' and the failure would
  // say little.
  ASSERT_FALSE(global.empty());
  // The name is looked for inside the defining call, so a mere mention of it elsewhere in the
  // script does not count.
  EXPECT_NE(pageScript("key", "quillabrandt://localhost", "linux", "quillabrandt")
                .find("Object.defineProperty(window, '" + global + "'"),
            std::string::npos)
      << global;
}

TEST(BridgeContract, EventNamesAreTheInterfaces) {
  // The keys are the contract's names for the events and the values are the host's constants.
  // Comparing whole objects makes an event present on one side only fail too.
  const Json host = {
      {"closeRequested", protocol::kCloseRequestedEvent},
      {"fileOpened", protocol::kFileOpenedEvent},
      {"menu", protocol::kMenuEvent},
      {"cloudSession", protocol::kCloudSessionEvent},
      {"credentialStatus", protocol::kCredentialStatusEvent},
      {"vaultStatus", protocol::kVaultStatusEvent},
      {"secondInstance", protocol::kSecondInstanceEvent},
      {"updateStatus", protocol::kUpdateStatusEvent},
  };
  EXPECT_EQ(interfaceContract().value("events", Json::object()), host);
}

}  // namespace
}  // namespace qb::bridge
