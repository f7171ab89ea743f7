// Finding and checking FFmpeg and FFprobe, the runner's outcomes and the task
// registry, with stand-in scripts in place of the real programs.
#include "media/runtime.hpp"

#include <chrono>
#include <thread>

#include "media/runner.hpp"
#include "media/media_fixture.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

struct MediaRuntime : ::testing::Test {
  test::TempHome home;
  test::StandIns beside{home.path("app")};
  test::StandIns on_path{home.path("bin")};
  MediaSearchPlaces places{beside.folder(), ""};
  // The carriage return, the double space and the second line are deliberate: only the first line
  // is reported, trimmed at its end, with the spaces inside it kept.
  static constexpr const char* kVersion = "echo 'ffmpeg version 9.9  test\r'; echo second";
};

TEST_F(MediaRuntime, ReportsWhatIsMissingOrBroken) {
  EXPECT_EQ(write_json(encode_json(inspect_media_runtime_in(places))),
            R"({"available":false,"ffmpegVersion":null,"ffprobeVersion":null,"source":"bundled",)"
            R"("error":"Bundled ffmpeg was not found; Bundled ffprobe was not found"})");
  beside.add("ffprobe", kVersion);
  // The two halves are always joined by "; ", so the separator stays even when only one program is
  // missing.
  EXPECT_EQ(inspect_media_runtime_in(places).error, "Bundled ffmpeg was not found; ");
  fs::remove(beside.folder() + "/ffprobe");
  beside.add("ffmpeg", kVersion);
  // A folder under the program's name counts as missing.
  fs::create_directories(beside.folder() + "/ffprobe");
  EXPECT_EQ(inspect_media_runtime_in(places).error, "; Bundled ffprobe was not found");
  fs::remove(beside.folder() + "/ffprobe");
  // The program is found but fails its version check, which has a text of its own. The other
  // program's version is still reported.
  beside.add("ffprobe", "echo 'no' >&2; exit 1");
  const MediaRuntimeStatus broken = inspect_media_runtime_in(places);
  EXPECT_FALSE(broken.available);
  EXPECT_EQ(broken.ffmpeg_version, "ffmpeg version 9.9  test");
  EXPECT_EQ(broken.ffprobe_version, std::nullopt);
  EXPECT_EQ(broken.error, "Bundled media runtime failed its version check");
}

TEST_F(MediaRuntime, TakesTheFirstAbsolutePathEntryHoldingTheProgram) {
  on_path.add("ffmpeg", kVersion);
  on_path.add("ffprobe", kVersion);
  test::StandIns relative("bin-relative");  // inside the working folder, never searched
  relative.add("ffmpeg", kVersion);
  // An empty entry, a relative one, a folder that does not exist and then the right one. The
  // relative folder does hold an ffmpeg, so searching it would give a different path.
  const std::string path_list = ":bin-relative:" + home.path("empty") + ":" + on_path.folder();
  EXPECT_EQ(*locate_media_executable_in("ffmpeg", {beside.folder(), path_list}), on_path.folder() + "/ffmpeg");
  const MediaRuntimeStatus status = inspect_media_runtime_in({beside.folder(), path_list});
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.error, std::nullopt);
  // The source reads "bundled" even though both programs came from PATH here.
  EXPECT_EQ(status.source, "bundled");
  // Beside the executable wins over PATH.
  beside.add("ffmpeg", "echo beside");
  EXPECT_EQ(*locate_media_executable_in("ffmpeg", {beside.folder(), path_list}), beside.folder() + "/ffmpeg");
  // This folder was made in the working folder and not under the temporary home, so it has to be
  // removed by hand.
  fs::remove_all("bin-relative");
}

TEST_F(MediaRuntime, RunOutcomesAndTheirTexts) {
  // An empty text means that the run succeeds; a null one means that only the size of the
  // diagnostics is checked. Diagnostics are trimmed, and where none are left or the bytes are not
  // valid text, the exit code or signal is named instead.
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"exit 0", ""},
      {"printf '  Invalid argument \\n' >&2; exit 1", "Invalid argument"},
      {"exit 1", "FFmpeg exited with status exit code: 1"},
      {"printf '\\377\\376' >&2; exit 3", "FFmpeg exited with status exit code: 3"},
      {"kill -9 $$", "FFmpeg exited with status signal: 9"},
      // More diagnostics than a pipe holds must not stall the run.
      {"head -c 3000000 /dev/zero | tr '\\0' 'x' >&2; exit 2", nullptr},
  };
  for (const auto& c : cases) {
    const std::string program = beside.add("ffmpeg", c.script);
    auto run = run_media_process(program, {"-i", "x"}, new_media_task_flag());
    if (c.text == nullptr) {
      ASSERT_FALSE(run);
      // All 3,000,000 bytes arrive, so the diagnostics are neither cut short nor left to block the
      // program.
      EXPECT_EQ(run.error().size(), 3000000u);
    } else if (*c.text == '\0') {
      EXPECT_TRUE(run) << c.script;
    } else {
      ASSERT_FALSE(run) << c.script;
      EXPECT_EQ(run.error(), c.text);
    }
  }
  auto missing = run_media_process(home.path("nothing"), {}, new_media_task_flag());
  EXPECT_EQ(missing.error(), "Failed to start FFmpeg: No such file or directory (os error 2)");
}

TEST_F(MediaRuntime, AStopBeforeTheStartSpawnsNothingAndAStopWhileRunningKills) {
  const std::string marker = home.path("started");
  // It outlasts the tests' wait bound: only the kill ends it within that bound.
  const std::string program = beside.add("ffmpeg", "touch '" + marker + "'; exec sleep 600");
  auto early = new_media_task_flag();
  // Set before the call, so the run has to look at the flag before it starts anything; the missing
  // marker proves that it did.
  early->store(true);
  EXPECT_EQ(run_media_process(program, {}, early).error(), kMediaTaskCancelled);
  EXPECT_FALSE(fs::exists(marker));

  auto flag = new_media_task_flag();
  // Waits for the marker, so the flag is raised only once the program is running and the second
  // case cannot turn into the first.
  std::thread stopper([&] {
    while (!fs::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    flag->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_media_process(program, {}, flag).error(), kMediaTaskCancelled);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, test::kTestWait);
}

TEST(MediaTaskRegistry, CancelFindsTrimmedIdsAndAnOlderRunNeverRemovesANewerOne) {
  EXPECT_FALSE(*cancel_local_media_task("never-registered"));
  EXPECT_FALSE(*cancel_local_media_task(""));
  {
    // Registered with spaces around it, yet it shares its key with the "task-1" below: ids are
    // trimmed when registered as well as when cancelled.
    auto first = MediaTaskRegistration::register_task(" task-1 ");
    ASSERT_TRUE(first);
    {
      auto second = MediaTaskRegistration::register_task("task-1");
      ASSERT_TRUE(second);
      // The older run ends first: the newer run stays cancellable.
      { auto gone = std::move(*first); }
      // The id still leads to the newer run's flag, which the next line confirms.
      EXPECT_TRUE(*cancel_local_media_task("  task-1\t"));
      EXPECT_TRUE(second->cancelled());
    }
    // The newer run has left its scope and the older one was moved away, so the id is gone.
    EXPECT_FALSE(*cancel_local_media_task("task-1"));
  }
}

}  // namespace
}  // namespace vz
