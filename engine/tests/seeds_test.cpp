/*
 * Checks the builders of new cargo rows and of new, demo and tutorial projects, and the UUID text
 * they rely on. The builders take time and ids from a set of hooks, which the fixture fills with a
 * fixed time and a counter, so ids are predictable and the number drawn can be checked. The demo
 * and tutorial projects must also pass validation without a message. The last test fills the hooks
 * from a JSON request instead, whose random bytes can run out.
 */
#include "records/seeds.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <stdexcept>
#include <string>

#include "catalog/catalog.hpp"
#include "analysis/securing.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {
namespace {

using Sizes = std::array<double, 3>;
Sizes sizes(const CargoItem& row) { return {row.length, row.width, row.height}; }

// Numbered UUIDs and one fixed time, so that results can be compared.
class SeedsTest : public ::testing::Test {
 protected:
  // The second lambda reads the counter when it is called, not when it is built. That is why the
  // counter may be declared after the hooks, as long as no id is drawn during construction.
  SeedHooks hooks{[] { return std::string("2026-03-01T10:00:00.000Z"); },
                  [this] {
                    ++issued;
                    std::string tail = std::to_string(issued);
                    // Pads the counter to twelve digits, so 1 becomes 000000000001. A 32-bit int
                    // has at most ten digits, so the subtraction cannot go below zero.
                    return "00000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail;
                  }};
  int issued = 0;
};

TEST_F(SeedsTest, NewCargoItemTakesThePaletteColourAtIndexModTen) {
  // The index wraps in both directions: 13 gives colour 3 and -1 gives colour 9. The plain %
  // operator would leave -1 negative, outside the palette.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "#e7a35d"}, {3, "#d79f9e"}, {9, "#87a9bd"}, {10, "#e7a35d"}, {13, "#d79f9e"}, {-1, "#87a9bd"}};
  for (const auto& [index, colour] : cases) EXPECT_EQ(newCargoItem(hooks, index).color, colour) << index;
}

TEST_F(SeedsTest, NewCargoItemIsAnEmptyUprightStackableBox) {
  const CargoItem row = newCargoItem(hooks);
  EXPECT_EQ(row.id, "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(row.name, "");
  EXPECT_EQ(sizes(row), (Sizes{120, 80, 100}));
  EXPECT_EQ(row.quantity, 1);
  EXPECT_FALSE(row.weight.has_value());
  EXPECT_EQ(row.shape, Shape::Box);
  EXPECT_TRUE(row.upright);
  EXPECT_TRUE(row.stackable);
  EXPECT_FALSE(row.floorOnly);
  EXPECT_EQ(row.note, "");
  EXPECT_FALSE(row.pallet || row.rotation || row.cylinderKind || row.maxTopLoad);
  // A second call draws the next number, so two rows made with the same arguments still have
  // different ids.
  EXPECT_NE(newCargoItem(hooks).id, row.id);
}

TEST_F(SeedsTest, NewProjectHasOneVehicleOfTheFirstPreset) {
  const Project project = newProject(hooks);
  EXPECT_TRUE(text::isUuidText(project.id));
  // The project stores the catalogue key as its name, not the English wording, which is looked up
  // separately.
  EXPECT_EQ(project.name, definition(MessageId::SeedNewProjectName).key);
  EXPECT_EQ(definition(MessageId::SeedNewProjectName).english, "New upload");
  EXPECT_EQ(project.updatedAt, "2026-03-01T10:00:00.000Z");
  EXPECT_TRUE(project.reference.empty() && project.origin.empty() && project.destination.empty());
  EXPECT_TRUE(project.cargo.empty());
  EXPECT_EQ(project.equipment.preset, "40dc");
  EXPECT_EQ(project.equipment.count, 1);
  EXPECT_EQ(project.strategy, Strategy::Compact);
}

TEST_F(SeedsTest, DemoProjectShipsTwentyTwoRowsIn122UnitsOnTwoContainers) {
  const Project project = demoProject(hooks);
  EXPECT_EQ(definition(MessageId::SeedDemoProjectName).english, "Production equipment");
  EXPECT_EQ(project.name, definition(MessageId::SeedDemoProjectName).key);
  EXPECT_EQ(project.reference, "TV-2026-001");
  EXPECT_EQ(vehicleCount(project), 2);
  // Starting from the preset and changing the count alone lets one comparison cover the whole
  // equipment record.
  Equipment firstPreset = transportPresets().front();
  firstPreset.count = 2;
  EXPECT_EQ(project.equipment, firstPreset);
  ASSERT_EQ(project.cargo.size(), 22U);
  const std::int64_t units = std::accumulate(project.cargo.begin(), project.cargo.end(), std::int64_t{0},
                                             [](std::int64_t n, const CargoItem& row) { return n + row.quantity; });
  EXPECT_EQ(units, 122);
  for (std::size_t k = 0; k < project.cargo.size(); ++k) {
    const CargoItem& row = project.cargo[k];
    EXPECT_EQ(row.id, "demo-" + std::to_string(k));
    // The colours repeat after ten rows: row 12 has colour 2, like row 2.
    EXPECT_EQ(row.color, cargoPalette[k % 10]);
    EXPECT_FALSE(row.weight.has_value());
    EXPECT_TRUE(row.upright);
    // Rows 18, 19 and 20 are the cylinders; the comparison also fails if a row outside that range
    // is one.
    EXPECT_EQ(row.shape == Shape::Cylinder, k >= 18 && k <= 20) << k;
  }
  const CargoItem& cabinet = project.cargo[12];
  EXPECT_EQ(cabinet.name, "Neutralisation Cabinet");
  EXPECT_EQ(sizes(cabinet), (Sizes{144, 124, 210}));
  EXPECT_FALSE(cabinet.stackable);
  EXPECT_TRUE(project.cargo[11].stackable);
  EXPECT_EQ(project.cargo[11].quantity, 24);
  EXPECT_EQ(issued, 1);  // rows take fixed ids, not new UUIDs
  // No demo row has a weight, and validation still gives no message.
  EXPECT_EQ(validateProject(project), std::vector<Message>{});
}

TEST_F(SeedsTest, TutorialProjectLoadsThirtyBoxesInTheVan) {
  // The tutorial takes its texts from the caller and stores them as given, unlike the two projects
  // above, which store catalogue keys.
  const TutorialTexts texts{"Training example: 30 boxes in a van", "Box", "Training data."};
  const auto project = tutorialProject(hooks, texts);
  ASSERT_TRUE(project.ok());
  EXPECT_EQ(project->name, texts.name);
  EXPECT_EQ(project->equipment.preset, "van");
  EXPECT_EQ(project->equipment.count, 1);
  ASSERT_EQ(project->cargo.size(), 1U);
  const CargoItem& row = project->cargo.front();
  EXPECT_EQ(row.name, "Box");
  EXPECT_EQ(row.note, "Training data.");
  EXPECT_EQ(sizes(row), (Sizes{60, 40, 40}));
  EXPECT_EQ(row.quantity, 30);
  EXPECT_EQ(row.weight, 20.0);
  EXPECT_EQ(row.color, cargoPalette[0]);
  EXPECT_NE(row.id, project->id);
  EXPECT_EQ(validateProject(project.value()), std::vector<Message>{});
}

TEST_F(SeedsTest, TutorialProjectNeedsAVanPreset) {
  // The van is removed from a copy, which is then passed as the third argument; without that
  // argument the van would be found, as in the test before.
  std::vector<Equipment> presets(transportPresets().begin(), transportPresets().end());
  std::erase_if(presets, [](const Equipment& e) { return e.preset == "van"; });
  const auto project = tutorialProject(hooks, {"n", "c", "t"}, presets);
  ASSERT_FALSE(project.ok());
  EXPECT_EQ(project.error().id, MessageId::SeedVanPresetMissing);
  EXPECT_EQ(definition(project.error().id).english, "Van preset is missing from the transport catalog.");
}

TEST(UuidV4, SetsVersionFourAndTheVariant) {
  std::array<std::uint8_t, 16> bytes{};
  bytes.fill(0xff);
  EXPECT_EQ(uuidV4(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // The bytes become 00, 11, 22 up to ff, since 15 * 17 = 255. Byte 6 changes from 66 to 46, but
  // byte 8 is 88, which already starts with the bits 10 and stays as it is.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  const std::string uuid = uuidV4(bytes);
  EXPECT_EQ(uuid, "00112233-4455-4677-8899-aabbccddeeff");
  EXPECT_TRUE(text::isUuidText(uuid));
}

}  // namespace
}  // namespace qb::engine

namespace qb::engine {
namespace {

TEST(RequestSeedHooks, TakeTheTimeAndSixteenRandomBytesPerUuid) {
  // The 64 hex digits are 32 bytes, enough for two UUIDs. Upper and lower case are both read, and
  // the UUIDs come out in lower case.
  const auto request =
      json::parse(R"({"now":"2026-03-01T10:00:00.000Z","random":"00112233445566778899AABBCCDDEEFFffffffffffffffffffffffffffffffff"})");
  const SeedHooks hooks = requestSeedHooks(request.value());
  EXPECT_EQ(hooks.now(), "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(hooks.newUuid(), "00112233-4455-4677-8899-aabbccddeeff");
  EXPECT_EQ(hooks.newUuid(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // The third id finds no bytes left and throws, rather than reusing earlier ones.
  EXPECT_THROW(hooks.newUuid(), std::runtime_error);
  // Malformed fields are refused while the hooks are being built, before a time or an id is asked
  // for: a digit count that is odd, digits that are not hex, and values that are not strings.
  for (const char* bad : {R"({"random":"abc"})", R"({"random":"zz"})", R"({"random":7})", R"({"now":1})"}) {
    EXPECT_THROW(requestSeedHooks(json::parse(bad).value()), std::runtime_error) << bad;
  }
  // A request without a time has no fallback such as the system clock.
  EXPECT_THROW(requestSeedHooks(json::parse("{}").value()).now(), std::runtime_error);
}

}  // namespace
}  // namespace qb::engine
