// Documents from outside: the argument filter, the open queue and the
// delivery that opens, registers and announces them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "app/launch_documents.hpp"
#include "bridge/handshake.hpp"
#include "fixtures/assets/fixture_table.hpp"
#include "opening/open_queue.hpp"
#include "platform/headless/headless_platform.hpp"

namespace {

using namespace qb::opening;
using qb::app::onSecondInstance;
using qb::app::pushLaunchDocuments;
using Strings = std::vector<std::string>;

TEST(CollectWorkspacePaths, KeepsOnlyWorkspaceFilesResolvedAgainstTheBase) {
  struct Case {
    const char* name;
    Strings arguments;  // after the program path
    Strings expected;
  };
  // The explicit length of 16 keeps the NUL and what follows it: a, NUL, b, a dot and the twelve
  // letters. Built from the bare literal the string would end after "a", and the row would be
  // refused for lacking the extension, not for the NUL.
  const std::string nul_inside("a\0b.quillabrandt", 16);
  const Case cases[] = {
      {"case-insensitive extension", {"--x", "", "notes.txt", "/w/Plan.QuillaBrandt"}, {"/w/Plan.QuillaBrandt"}},
      {"a name of only the extension", {"/w/.quillabrandt", "/w/a.quillabrandt"}, {"/w/a.quillabrandt"}},
      {"options and NUL", {"-", "--open=/w/a.quillabrandt", nul_inside}, {}},
      {"non-UTF-8 name, valid extension", {"/w/\xff\xfe.quillabrandt"}, {"/w/\xff\xfe.quillabrandt"}},
      {"non-UTF-8 extension", {"/w/a.quillabrandt\xff"}, {}},
      {"relative paths join the base", {"a.quillabrandt", "sub/b.quillabrandt", "../c.quillabrandt"},
       {"/base/a.quillabrandt", "/base/sub/b.quillabrandt", "/base/../c.quillabrandt"}},
      {"final component \"..\"", {"/w/x.quillabrandt/.."}, {}},
  };
  for (const auto& c : cases) {
    // collectWorkspacePaths takes a whole argument vector and passes over its first element, so a
    // program path has to stand in front of the row's own arguments. Without it the first argument
    // of the row would be lost.
    Strings arguments{"/usr/bin/quillabrandt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(collectWorkspacePaths(arguments, std::string("/base")), c.expected) << c.name;
  }
}

TEST(CollectWorkspacePaths, SkipsTheProgramPathStopsAtEightAndKeepsRelativeWithoutABase) {
  // The program path carries the workspace extension on purpose: were it not skipped, it would be
  // the front of the result instead of "0.quillabrandt".
  Strings arguments{"/usr/bin/x.quillabrandt"};
  for (int i = 0; i < 10; ++i) arguments.push_back(std::to_string(i) + ".quillabrandt");
  // Ten names go in and eight come out, 0 to 7, so the cap keeps the earliest. With no base to
  // join, the names come back exactly as they were given.
  const Strings kept = collectWorkspacePaths(arguments, std::nullopt);
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept.front(), "0.quillabrandt");
  EXPECT_EQ(kept.back(), "7.quillabrandt");
}

// Makes distinct paths whose order can be checked: numbered("a", 3) gives a0, a1, a2.
Strings numbered(const std::string& prefix, int count) {
  Strings out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Reduces a batch to its paths, so order can be compared without the sources.
Strings pathsOf(const Batch& batch) {
  Strings out;
  for (const auto& entry : batch) out.push_back(entry.path);
  return out;
}

TEST(OpenQueue, BeforeReadyHoldsEightInArrivalOrderAndDeliversNothing) {
  OpenQueue queue;
  std::vector<Batch> spawned;
  // Stands in for the real delivery by keeping each batch it is handed. The vector's size is
  // therefore the number of deliveries started, and must be read apart from the number of paths.
  const SpawnDelivery spawn = [&](Batch batch) { spawned.push_back(std::move(batch)); };
  openQueuePush(queue, numbered("a", 5), OpenSource::SecondInstance, spawn);
  openQueuePush(queue, numbered("b", 5), OpenSource::SecondInstance, spawn);
  EXPECT_TRUE(spawned.empty());
  Strings expected = numbered("a", 5);
  // Ten paths meet room for eight: a0 to a4 fit, then b0 to b2. The last two, b3 and b4, are
  // counted in dropped_paths and do not push out earlier ones.
  for (const auto& p : numbered("b", 3)) expected.push_back(p);
  EXPECT_EQ(pathsOf(queue.entries), expected);
  EXPECT_EQ(queue.dropped_paths, 2u);
  // The page is ready: all eight go as one batch, in order; a second
  // release delivers nothing.
  qb::bridge::releaseOpenQueue(queue, spawn);
  qb::bridge::releaseOpenQueue(queue, spawn);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(pathsOf(spawned[0]), expected);
  EXPECT_TRUE(queue.page_ready);
}

TEST(OpenQueue, AfterReadyEachPushGoesAtOnceAsItsOwnBatchAndAnEmptyOneStartsNothing) {
  OpenQueue queue;
  // Setting the flag by hand puts the queue in the state that releaseOpenQueue leaves behind,
  // without a release that would have to be told apart from the pushes.
  queue.page_ready = true;
  std::vector<Batch> spawned;
  const SpawnDelivery spawn = [&](Batch batch) { spawned.push_back(std::move(batch)); };
  openQueuePush(queue, {"x", "y"}, OpenSource::SecondInstance, spawn);
  // An empty push must not reach spawn, or the size checked next would be 2.
  openQueuePush(queue, {}, OpenSource::SecondInstance, spawn);
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(pathsOf(spawned[0]), (Strings{"x", "y"}));
  EXPECT_EQ(spawned[0][0].source, OpenSource::SecondInstance);
  EXPECT_TRUE(queue.entries.empty());
}

// Collects what deliverOpenedFiles announces, in call order. The event name is copied into a
// string because a string_view need not outlive the call.
class RecordingEvents final : public qb::bridge::EventEmitter {
 public:
  bool emit(std::string_view event, const qb::protocol::Json& payload) override {
    seen.push_back({std::string(event), payload});
    // Reports success for each event, so the delivery never sees a page that failed to take one.
    return true;
  }
  struct Seen {
    std::string event;
    qb::protocol::Json payload;
  };
  std::vector<Seen> seen;
};

class Delivery : public ::testing::Test {
 protected:
  Delivery() {
    // The test's name keeps the folders of the two Delivery tests apart. Clearing the folder first
    // removes what an interrupted run with the same seed may have left.
    folder_ = std::filesystem::temp_directory_path() /
              ("qb-opening-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~Delivery() override { std::filesystem::remove_all(folder_); }
  // Writes a file of the given size and returns its path; the stream closes as the function
  // returns, so the bytes are on disk before a delivery reads them. The content is a run of
  // opening braces, not valid JSON, so a delivered file shows that opening does not depend on
  // parsing it.
  std::string write(const std::string& name, std::size_t bytes) {
    const auto path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, '{');
    return path.string();
  }

  std::filesystem::path folder_;
  qb::files::FileService files_;
  RecordingEvents events_;
};

TEST_F(Delivery, AnnouncesEachOpenedFileInOrderSkipsFailuresAndListsSecondStarts) {
  const std::string first = write("first.quillabrandt", 3);
  const std::string second = write("second.QUILLABRANDT", 5);
  std::filesystem::create_directories(folder_ / "folder.quillabrandt");
  // Of six entries two can be opened. The missing file, the folder, the .txt and the .json each
  // drop out without stopping the entries behind them, which is why the good file of another
  // letter case stands last.
  const Batch batch{{first, OpenSource::SecondInstance},
                    {(folder_ / "missing.quillabrandt").string(), OpenSource::SecondInstance},
                    {(folder_ / "folder.quillabrandt").string(), OpenSource::SecondInstance},
                    {write("text.txt", 1), OpenSource::SecondInstance},
                    // The open dialog takes .json workspaces; a launch does not.
                    {write("plan.json", 2), OpenSource::Association},
                    {second, OpenSource::Association}};
  deliverOpenedFiles(batch, files_, events_);
  // Two file events plus one closing second-instance event make three; a skipped entry adds none.
  ASSERT_EQ(events_.seen.size(), 3u);
  EXPECT_EQ(events_.seen[0].event, "desktop:file-opened");
  EXPECT_EQ(events_.seen[0].payload["descriptor"]["displayName"], "first.quillabrandt");
  EXPECT_EQ(events_.seen[0].payload["source"], "second-instance");
  EXPECT_EQ(events_.seen[1].payload["descriptor"]["displayName"], "second.QUILLABRANDT");
  EXPECT_EQ(events_.seen[1].payload["source"], "association");
  EXPECT_EQ(events_.seen[2].event, "desktop:second-instance");
  // The closing event lists the first file alone. The second was opened as well, but its source is
  // Association, and this list is for documents from second starts.
  EXPECT_EQ(events_.seen[2].payload, qb::protocol::Json({{"files", {events_.seen[0].payload["descriptor"]}}}));
  // Entries that fail must not leave a handle registered, so the count equals the number of files
  // announced.
  EXPECT_EQ(files_.handleCount(), 2u);
  // Members in the order the page reads them.
  auto member = events_.seen[0].payload.begin();
  EXPECT_EQ(member.key(), "descriptor");
  EXPECT_EQ((++member).key(), "source");
}

TEST_F(Delivery, AFileOverTheCapOpensNothingAndLaunchFilesSendNoSecondInstanceEvent) {
  // One byte over the cap is the smallest size that must be refused. That file is also the batch's
  // sole SecondInstance entry, so with it gone there is nothing to list and no second-instance
  // event follows.
  const Batch batch{{write("big.quillabrandt", kMaxDocumentBytes + 1), OpenSource::SecondInstance},
                    {write("ok.quillabrandt", 2), OpenSource::Association}};
  deliverOpenedFiles(batch, files_, events_);
  ASSERT_EQ(events_.seen.size(), 1u);
  EXPECT_EQ(events_.seen[0].payload["descriptor"]["displayName"], "ok.quillabrandt");
}

}  // namespace

// The wiring in the run step: second starts raise the window and queue.

namespace {

// Gives -1 when the window "main" is absent or not a headless one. No count of presentations is
// negative, so a missing window cannot pass for one that was never raised.
int presentCount(qb::app::App& app) {
  auto* window = dynamic_cast<qb::platform::headless::HeadlessWindow*>(app.platform().window("main"));
  return window ? window->presented() : -1;
}

TEST(SecondStart, RaisesWindowMainAndQueuesItsDocumentsAgainstItsDirectory) {
  qb::testing::FixtureTable assets;
  assets.add("/index.html", "<!DOCTYPE html><html><head></head><body></body></html>").add("/icons/tessmorvelle.svg", "<svg/>");
  qb::platform::headless::HeadlessPlatform platform;
  qb::app::RunOptions options;
  options.arguments = {"quillabrandt", "launch.quillabrandt"};
  options.assets = &assets.table();
  // The checks run inside the setup hook, while the app and its states exist. The page has not
  // released the queue at this point, so the documents are still in entries and can be inspected.
  options.hooks.setup = [](qb::app::App& app) -> qb::runtime::Result<void> {
    pushLaunchDocuments(app);
    onSecondInstance(app, {"/usr/bin/quillabrandt", "--new", "a.quillabrandt", "notes.txt"}, "/w");
    // A second start without documents still raises the window, which makes the count 2, but adds
    // nothing to the queue.
    onSecondInstance(app, {"/usr/bin/quillabrandt"}, "/w");
    EXPECT_EQ(presentCount(app), 2);
    const auto& entries = app.states().get<OpenQueue>().entries;
    // Each relative name is joined to the folder of its own start: the launch document to this
    // process's current folder, the later one to "/w". The option and notes.txt are filtered out.
    EXPECT_EQ(pathsOf(entries),
              (Strings{(std::filesystem::current_path() / "launch.quillabrandt").string(), "/w/a.quillabrandt"}));
    EXPECT_EQ(entries.at(0).source, OpenSource::Association);
    EXPECT_EQ(entries.at(1).source, OpenSource::SecondInstance);
    // Ends the run with the code expected from runDesktopApp below.
    app.exit(0);
    return {};
  };
  EXPECT_EQ(qb::app::runDesktopApp(platform, options), 0);
}

}  // namespace
