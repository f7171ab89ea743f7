// Shared set-up of the media tests: short clips made with FFmpeg's lavfi
// sources once per build (support/media_samples.hpp), a fresh HOME whose
// projects.db registers them as assets, and stand-in executables for the
// runtime cases.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/store.hpp"
#include "images/media_persist.hpp"
#include "platform/app_handle.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "support/media_samples.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace fs = std::filesystem;
}  // namespace vz

namespace vz::test {

// 320 x 240 (portrait 240 x 320) at 25 fps; the tone track is silent for its
// first and last second.
inline const std::vector<ClipRecipe>& clip_recipes() {
  static const std::vector<ClipRecipe> recipes{
      {"av.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}},
      {"silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg4"}},
      {"portrait.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=240x320:rate=25:duration=2", "-f", "lavfi", "-i",
        "sine=frequency=660:duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}},
      {"gaps.wav",
       {"-f", "lavfi", "-i", "aevalsrc=if(between(t\\,1\\,3)\\,0.5*sin(2*PI*440*t)\\,0):s=44100:d=4", "-c:a",
        "pcm_s16le"}},
      {"tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-c:a", "libmp3lame", "-q:a", "4"}},
  };
  return recipes;
}

// The folder holding the clips (made once per build).
inline const std::string& clip_folder() {
  static const std::string folder = made_clip_folder("test-media-clips-v1", clip_recipes());
  return folder;
}

inline std::string clip_path(const std::string& name) { return clip_folder() + "/" + name; }

class MediaEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_root = *effective_storage_root();
    fs::create_directories(storage_root);
    fs::create_directories(*app_data_dir());
    app.user_paths = &chosen;
    // projects.db moves into the data folder on the first opener call after it appears.
    (void)open_project_store();
    (void)open_asset_store();
    (void)open_project_store();
  }

  // Copies a clip into the storage root and registers it: "asset:<id>".
  std::string register_clip(const std::string& name) {
    const std::string copy = storage_root + "/incoming/" + name;
    fs::create_directories(fs::path(copy).parent_path());
    fs::copy_file(clip_path(name), copy, fs::copy_options::overwrite_existing);
    const std::string type = name.ends_with(".mp4") ? "video" : "audio";
    auto stored = persist_media_source(app, copy, type, true, std::nullopt, std::nullopt);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : std::string();
  }

  [[nodiscard]] std::vector<std::string> work_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(storage_root + "/cache/media-tasks", ec)) out.push_back(entry.path());
    return out;
  }

  TempHome home;
  UserChosenPaths chosen;
  AppHandle app;
  std::string storage_root;
};

// Puts a folder first on PATH until `restore` or the end of the scope, so a
// failed assertion never leaves the stand-ins in place for later tests.
class PathFirst {
 public:
  explicit PathFirst(const std::string& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", (folder + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { restore(); }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;
  void restore() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// A folder of stand-in executables: each a shell script.
class StandIns {
 public:
  explicit StandIns(std::string folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }
  std::string add(const std::string& name, const std::string& body) {
    const std::string path = folder_ + "/" + name;
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  [[nodiscard]] const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace vz::test
