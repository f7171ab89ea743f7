// Real media files made with FFmpeg's lavfi sources once per build (every
// test process reuses them): short clips of each container and audio format
// the host accepts, for tests that store, probe or process media.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "support/temp_home.hpp"

namespace vz::test {

struct ClipRecipe {
  const char* name;
  std::vector<std::string> args;  // FFmpeg's arguments before the output path
};

// The folder `folder_name` beside the host binary holding one file per
// recipe, made on first use by whichever test process comes first (built in
// a private folder, then renamed into place).
inline std::string made_clip_folder(const std::string& folder_name, const std::vector<ClipRecipe>& recipes) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(VZ_HOST_BINARY).parent_path() / folder_name;
  if (fs::exists(target / "done")) return target.string();
  const fs::path building = target.string() + ".tmp-" + std::to_string(::getpid());
  fs::create_directories(building);
  for (const auto& recipe : recipes) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
    args.insert(args.end(), recipe.args.begin(), recipe.args.end());
    args.push_back((building / recipe.name).string());
    auto made = run_child("/usr/bin/ffmpeg", args);
    EXPECT_TRUE(made && made->success()) << recipe.name << ": " << (made ? made->stderr_text : made.error().text);
  }
  write_file((building / "done").string(), "");
  std::error_code ec;
  fs::rename(building, target, ec);
  if (ec) fs::remove_all(building, ec);  // another process was first
  return target.string();
}

// One short sample per accepted video container and audio format, each with
// its own bytes: "clip.mp4", "clip.mov", "clip.mkv", "clip.webm", "clip.avi",
// "clip.ogv"; "tone.wav", "tone.mp3", "tone.flac", "tone.ogg", "tone.aac", "tone.m4a";
// and one TIFF picture, "still.tiff".
inline std::string media_sample(const std::string& name) {
  static const std::string folder = [] {
    const auto video = [](const char* name, std::vector<std::string> codec) {
      std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5"};
      args.insert(args.end(), codec.begin(), codec.end());
      return ClipRecipe{name, args};
    };
    const auto audio = [](const char* name, const char* frequency, std::vector<std::string> codec) {
      std::vector<std::string> args{"-f", "lavfi", "-i", std::string("sine=frequency=") + frequency + ":duration=0.5"};
      args.insert(args.end(), codec.begin(), codec.end());
      return ClipRecipe{name, args};
    };
    return made_clip_folder("test-media-samples-v2",
                            {video("clip.mp4", {"-c:v", "mpeg4"}), video("clip.mov", {"-c:v", "mpeg4", "-q:v", "5"}),
                             video("clip.mkv", {"-c:v", "mpeg4", "-q:v", "7"}), video("clip.webm", {"-c:v", "libvpx"}),
                             video("clip.avi", {"-c:v", "mpeg4", "-q:v", "9"}), video("clip.ogv", {"-c:v", "libtheora"}),
                             audio("tone.wav", "440", {"-c:a", "pcm_s16le"}),
                             audio("tone.mp3", "330", {"-c:a", "libmp3lame"}), audio("tone.flac", "550", {"-c:a", "flac"}),
                             audio("tone.ogg", "660", {"-c:a", "libvorbis"}), audio("tone.aac", "770", {"-c:a", "aac"}),
                             audio("tone.m4a", "880", {"-c:a", "aac"}),
                             {"still.tiff", {"-f", "lavfi", "-i", "testsrc=size=40x30", "-frames:v", "1", "-c:v", "tiff"}}});
  }();
  return folder + "/" + name;
}

// The bytes of a sample.
inline std::string media_sample_bytes(const std::string& name) { return read_file(media_sample(name)); }

}  // namespace vz::test
