// Audio and video processing: the checks, every argument list byte for byte,
// and each operation run on real clips, stored and probed.
#include "media/processing.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "assets/image_registry.hpp"
#include "core/hash.hpp"
#include "media/runner.hpp"
#include "media/media_fixture.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

// Puts one space between arguments and none before the first, so a whole list compares as one
// readable line. An argument that itself holds a space would look like two here.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// The smallest payload that names its operation. Fields that belong to one operation stay at their
// defaults, so each case shows exactly what it sets. The source is a placeholder: the argument
// tests pass their inputs separately, and the real runs overwrite it with a registered clip.
AudioProcessPayload audio(const std::string& operation) {
  AudioProcessPayload p;
  p.task_id = "t";
  p.source = "asset:a";
  p.operation = operation;
  return p;
}

VideoProcessPayload video(const std::string& operation) {
  VideoProcessPayload p;
  p.task_id = "t";
  p.source = "asset:v";
  p.operation = operation;
  return p;
}

// Sets only the probe fields that the expected lists turn on: concat takes its canvas from the
// first clip's size, and both speed and concat choose their filters by whether there is audio.
VideoProbeResult frame(uint32_t w, uint32_t h, bool audio_track) {
  VideoProbeResult probe;
  probe.width = w;
  probe.height = h;
  probe.has_audio = audio_track;
  return probe;
}

TEST(MediaArguments, NumbersAreShortestRoundTrips) {
  // Whole numbers carry no decimal point, 0.1 does not spill its binary digits, and 1e-7 is
  // spelled out because the form has no exponent.
  const std::pair<double, const char*> cases[] = {{2, "2"}, {1.5, "1.5"}, {0.1, "0.1"}, {12.5, "12.5"}, {3, "3"},
                                                  {1e-7, "0.0000001"}, {0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_seconds(value), text);
}

TEST(MediaArguments, AudioListsByteForByte) {
  const std::string prefix = "-hide_banner -loglevel error -y ";
  // Takes the payload by value and returns the edited copy, so a case can be written as one
  // expression inside the table.
  auto with = [](AudioProcessPayload p, auto&& edit) {
    edit(p);
    return p;
  };
  // The expected text leaves out the shared prefix. A trim becomes a start and a length: 2 to 5
  // gives -ss 2 -t 3, and 0.5 to 1.6 gives -t 1.1. A fade-out is placed from the end of the track,
  // so 2 seconds on a 12.5 second track start at 10.5, while 15 seconds on a 10 second track start
  // at 0 instead of at a negative time. Only the fade-out cases show the duration in their
  // arguments.
  struct Case {
    AudioProcessPayload payload;
    std::vector<std::string> inputs;
    double duration;
    const char* args;
  } cases[] = {
      {with(audio("trim"), [](auto& p) { p.start_seconds = 2, p.end_seconds = 5; }), {"IN"}, 10,
       "-ss 2 -t 3 -i IN -c:a libmp3lame -q:a 2 OUT"},
      {with(audio("trim"), [](auto& p) { p.start_seconds = 0.5, p.end_seconds = 1.6, p.format = "wav"; }), {"IN"}, 10,
       "-ss 0.5 -t 1.1 -i IN -c:a pcm_s16le OUT"},
      {with(audio("fade"), [](auto& p) { p.fade_in_seconds = 1.5, p.fade_out_seconds = 2; }), {"IN"}, 12.5,
       "-i IN -af afade=t=in:st=0:d=1.5,afade=t=out:st=10.5:d=2 -c:a libmp3lame -q:a 2 OUT"},
      {with(audio("fade"), [](auto& p) { p.fade_out_seconds = 15; }), {"IN"}, 10,
       "-i IN -af afade=t=out:st=0:d=15 -c:a libmp3lame -q:a 2 OUT"},
      // A zero length writes no filter (afade would fade over a default second).
      {with(audio("fade"), [](auto& p) { p.fade_in_seconds = 2; }), {"IN"}, 12.5,
       "-i IN -af afade=t=in:st=0:d=2 -c:a libmp3lame -q:a 2 OUT"},
      {audio("fade"), {"IN"}, 12.5, "-i IN -af anull -c:a libmp3lame -q:a 2 OUT"},
      {with(audio("volume"), [](auto& p) { p.volume = 4, p.format = "flac"; }), {"IN"}, 1,
       "-i IN -af volume=4 -c:a flac OUT"},
      {with(audio("normalize"), [](auto& p) { p.format = "aac"; }), {"IN"}, 1,
       "-i IN -af loudnorm=I=-16:TP=-1.5:LRA=11 -c:a aac -b:a 192k OUT"},
      {with(audio("concat"), [](auto& p) { p.sources = {{"a", "b", "c"}}; }), {"A", "B", "C"}, 1,
       "-i A -i B -i C -filter_complex [0:a][1:a][2:a]concat=n=3:v=0:a=1[out] -map [out] -c:a libmp3lame -q:a 2 OUT"},
      {with(audio("convert"), [](auto& p) { p.format = "ogg"; }), {"IN"}, 1, "-i IN -c:a libvorbis -q:a 5 OUT"},
  };
  for (const auto& c : cases) {
    auto args = audio_command_args(c.payload, c.inputs, c.duration, "OUT");
    // The result is dereferenced on the next line, so a refused payload has to end the test here.
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(joined(*args), prefix + c.args);
  }
  // A length of 0 stands for unknown. A fade-out counts back from the end, so it is refused with
  // its own text instead of being placed at 0.
  auto unknown_length = audio("fade");
  unknown_length.fade_out_seconds = 1;
  EXPECT_EQ(audio_command_args(unknown_length, {"IN"}, 0, "OUT").error(),
            "Audio duration is unknown, so the fade-out cannot be placed");
}

TEST(MediaArguments, VideoListsByteForByte) {
  const std::string prefix = "-hide_banner -loglevel error -y ";
  // The encoder arguments for an MP4 that keeps its sound. Cases without sound spell out their own
  // list, because -c:a aac then gives way to -an or is left out.
  const std::string mp4 = "-c:v mpeg4 -q:v 3 -c:a aac -movflags +faststart";
  auto with = [](VideoProcessPayload p, auto&& edit) {
    edit(p);
    return p;
  };
  // Both chains use the first clip's 1920 by 1080, although the second clip is 720 by 1280. That
  // one is scaled by 1080/1280 to about 607 by 1080 and centred between bars. The concat filter
  // needs frames of one size and one sample aspect ratio, hence the pad and setsar=1.
  const std::string chain0 = "[0:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1[v0];";
  const std::string chain1 = "[1:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1[v1];";
  // Speed divides the timestamps, so 3 gives setpts=0.33333333, and its atempo steps multiply to
  // the same speed: 2.0 times 1.5 for 3, 0.5 times 0.5 for 0.25. A clip without audio gets a plain
  // video filter, since a graph that names [0:a] would fail on it. One silent clip in a concat
  // drops the sound of the whole result (a=0). The question mark in -map 0:a? lets a trim or crop
  // accept a clip without audio. A crop without an offset starts at 0:0.
  struct Case {
    VideoProcessPayload payload;
    std::vector<std::string> inputs;
    std::vector<VideoProbeResult> probes;
    std::string args;
  } cases[] = {
      {with(video("trim"), [](auto& p) { p.start_seconds = 1, p.end_seconds = 2.5; }), {"IN"}, {frame(320, 240, true)},
       "-ss 1 -t 1.5 -i IN -map 0:v:0 -map 0:a? " + mp4 + " OUT"},
      {video("mute"), {"IN"}, {frame(320, 240, true)},
       "-i IN -map 0:v:0 -c:v mpeg4 -q:v 3 -an -movflags +faststart OUT"},
      {with(video("crop"), [](auto& p) { p.crop_width = 640, p.crop_height = 360; }), {"IN"}, {frame(1280, 720, true)},
       "-i IN -filter:v crop=640:360:0:0 -map 0:v:0 -map 0:a? " + mp4 + " OUT"},
      {with(video("speed"), [](auto& p) { p.speed = 3; }), {"IN"}, {frame(320, 240, true)},
       "-i IN -filter_complex [0:v]setpts=0.33333333*PTS[v];[0:a]atempo=2.0,atempo=1.50000000[a] -map [v] -map [a] " + mp4 +
           " OUT"},
      {with(video("speed"), [](auto& p) { p.speed = 0.25; }), {"IN"}, {frame(320, 240, true)},
       "-i IN -filter_complex [0:v]setpts=4.00000000*PTS[v];[0:a]atempo=0.5,atempo=0.50000000[a] -map [v] -map [a] " + mp4 +
           " OUT"},
      {with(video("speed"), [](auto& p) { p.speed = 1.5; }), {"IN"}, {frame(320, 240, false)},
       "-i IN -filter:v setpts=0.66666667*PTS -c:v mpeg4 -q:v 3 -movflags +faststart OUT"},
      {with(video("concat"), [](auto& p) { p.sources = {{"a", "b"}}; }), {"A", "B"},
       {frame(1920, 1080, true), frame(720, 1280, true)},
       "-i A -i B -filter_complex " + chain0 + chain1 + "[v0][0:a][v1][1:a]concat=n=2:v=1:a=1[vout][aout] -map [vout] -map [aout] " +
           mp4 + " OUT"},
      {with(video("concat"), [](auto& p) { p.sources = {{"a", "b"}}; }), {"A", "B"},
       {frame(1920, 1080, true), frame(720, 1280, false)},
       "-i A -i B -filter_complex " + chain0 + chain1 + "[v0][v1]concat=n=2:v=1:a=0[vout] -map [vout] " +
           "-c:v mpeg4 -q:v 3 -movflags +faststart OUT"},
      {with(video("convert"), [](auto& p) { p.format = "mp4"; }), {"IN"}, {frame(1, 1, true)}, "-i IN " + mp4 + " OUT"},
      {with(video("convert"), [](auto& p) { p.format = "webm"; }), {"IN"}, {frame(1, 1, true)},
       "-i IN -c:v libvpx-vp9 -crf 32 -b:v 0 -c:a libopus OUT"},
      {with(video("extract-frame"), [](auto& p) { p.timestamp_seconds = 0; }), {"IN"}, {frame(1, 1, true)},
       "-ss 0 -i IN -frames:v 1 -an OUT"},
  };
  // The video list comes back as a plain value, not as a result that may hold an error, so there
  // is nothing to assert before it is joined.
  for (const auto& c : cases) EXPECT_EQ(joined(video_command_args(c.payload, c.inputs, c.probes, "OUT")), prefix + c.args);
}

TEST(MediaChecks, FirstFailingCheckInOrder) {
  // Gives the error text, or an empty string for a payload that passes, so both outcomes can be
  // compared in one line.
  auto a = [](const std::string& op, auto&& edit) {
    AudioProcessPayload p = audio(op);
    edit(p);
    auto valid = validate_audio_operation(p);
    return valid ? std::string() : valid.error();
  };
  auto v = [](const std::string& op, auto&& edit) {
    VideoProcessPayload p = video(op);
    edit(p);
    auto valid = validate_video_operation(p);
    return valid ? std::string() : valid.error();
  };
  // Leaves the payload as built, which tests an operation whose own fields were never set.
  auto none = [](auto&) {};
  // An id of spaces counts as empty. The operation is wrong as well (capital T), so this also
  // shows that the id is checked before the operation; the next line shows the same for video.
  EXPECT_EQ(a("Trim", [](auto& p) { p.task_id = "   "; }), "Media task id is required");
  EXPECT_EQ(v("nope", [](auto& p) { p.task_id = ""; }), "Media task id is required");
  // An end equal to the start is an empty range and is refused; the next line leaves the end out,
  // which gets the same answer.
  EXPECT_EQ(a("trim", [](auto& p) { p.start_seconds = 5, p.end_seconds = 5; }), "Audio trim range is invalid");
  EXPECT_EQ(a("trim", [](auto& p) { p.start_seconds = 1; }), "Audio trim range is invalid");
  EXPECT_EQ(a("fade", [](auto& p) { p.fade_out_seconds = -1; }), "Audio fade duration cannot be negative");
  EXPECT_EQ(a("volume", [](auto& p) { p.volume = 4.01; }), "Audio volume must be between 0 and 4");
  // An unset volume is refused with the range text, while the 0 on the next line is a valid volume
  // (silence). The two must stay distinct, so a missing value cannot simply be read as 0.
  EXPECT_EQ(a("volume", none), "Audio volume must be between 0 and 4");
  EXPECT_EQ(a("volume", [](auto& p) { p.volume = 0; }), "");
  EXPECT_EQ(a("concat", [](auto& p) { p.sources = {{"x"}}; }), "At least two audio sources are required");
  // Format names are compared with their case, as operation names are: MP3 is refused here, and
  // Trim on the next line.
  EXPECT_EQ(a("convert", [](auto& p) { p.format = "MP3"; }), "Unsupported audio output format");
  EXPECT_EQ(a("Trim", none), "Unsupported local audio operation: Trim");
  EXPECT_EQ(v("trim", [](auto& p) { p.start_seconds = -1, p.end_seconds = 2; }), "Trim range is invalid");
  EXPECT_EQ(v("crop", [](auto& p) { p.crop_width = 0, p.crop_height = 10; }), "Video crop width and height are required");
  // Just below the lower bound, then above the upper one; an unset speed gets the same text and is
  // not taken as 1.
  EXPECT_EQ(v("speed", [](auto& p) { p.speed = 0.2; }), "Video speed must be between 0.25 and 4");
  EXPECT_EQ(v("speed", [](auto& p) { p.speed = 4.5; }), "Video speed must be between 0.25 and 4");
  EXPECT_EQ(v("speed", none), "Video speed must be between 0.25 and 4");
  EXPECT_EQ(v("concat", none), "At least two video sources are required");
  // Convert accepts fewer formats than the other operations: a trim may still be written as mov,
  // as the extension test below shows.
  EXPECT_EQ(v("convert", [](auto& p) { p.format = "mov"; }), "Video format must be mp4 or webm");
  EXPECT_EQ(v("extract-frame", [](auto& p) { p.timestamp_seconds = -1; }), "Frame timestamp must be zero or greater");
  EXPECT_EQ(v("mute", none), "");
}

TEST(MediaWorkFiles, NamesStayInsideTheirFolderAndExtensionsFitTheEncoders) {
  // Each character outside letters, digits, underscore and hyphen becomes one underscore: the six
  // of ../../ give six, then the slash and the space give one each. With no slash or dot left in
  // the id part, the name cannot lead out of its folder.
  EXPECT_EQ(work_file_name("../../etc/x y", "u", "mp3"), "______etc_x_y-u.mp3");
  EXPECT_EQ(work_file_name("Ab_9-z", "u", "png"), "Ab_9-z-u.png");
  auto a = audio("trim");
  // An unknown format falls back to mp3 instead of being copied into the file name, so text from
  // the payload never becomes part of a path this way.
  a.format = "../evil";
  EXPECT_EQ(audio_output_extension(a), "mp3");
  a.format = "flac";
  EXPECT_EQ(audio_output_extension(a), "flac");
  auto v = video("trim");
  v.format = "webm";  // the MP4 set cannot go into WebM
  EXPECT_EQ(video_output_extension(v), "mp4");
  v.format = "mov";
  EXPECT_EQ(video_output_extension(v), "mov");
  // Only the operation changes the answer here: webm was turned into mp4 for a trim, but convert
  // has an encoder set for it and keeps it.
  v.operation = "convert";
  v.format = "webm";
  EXPECT_EQ(video_output_extension(v), "webm");
  // The format is still webm at this point; a frame ignores it and is always a png.
  v.operation = "extract-frame";
  EXPECT_EQ(video_output_extension(v), "png");
}

// Work files that killed runs left are removed at start; nothing else in the
// folder is touched, not even a link or a folder that carries such a name.
TEST(MediaWorkFiles, OnlyLeftoverWorkFilesAreRemoved) {
  // The third group starts with 4 and the fourth with a, the marks of a version-4 UUID. The
  // refused name below differs only in having a 3 in that place.
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::string name;
    bool work_file;
  };
  // Each refused name breaks one part of the form while the rest stays right where it can, so a
  // looser check would show up as the one case that changes. The .probe.mp4 name is the second
  // form a run leaves behind.
  const Case cases[] = {
      {work_file_name("task 1", uuid, "mp4"), true},
      {"task_1-" + uuid + ".probe.mp4", true},
      {work_file_name("t", uuid, "png"), true},
      {work_file_name("t", uuid, "flac"), true},
      {"t-" + uuid + ".txt", false},                                        // no extension a run writes
      {"t-0f8fad5b-d9cb-369f-a165-70867728950e.mp4", false},                // not a version-4 UUID
      {"t-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4", false},                // new_uuid_v4 writes lower case
      {"my notes-" + uuid + ".mp4", false},                                 // a character the name form never holds
      {uuid + ".mp4", false},
      {"holiday.mp4", false},
  };
  // The name rule is checked on its own first; the rest of the test is about what the removal does
  // with real directory entries.
  for (const Case& c : cases) EXPECT_EQ(is_media_work_file_name(c.name), c.work_file) << c.name;

  test::TempHome home;
  const std::string folder = *effective_storage_root() + "/" + std::string(kMediaWorkFolder);
  for (const Case& c : cases) test::write_file(folder + "/" + c.name, "x");
  const std::string kept = home.path("kept.mp4");
  test::write_file(kept, "the user's");
  // The link and the folder below carry names that pass the name rule, so only a look at the kind
  // of entry can spare them. The link points at a file outside the work folder, which shows
  // whether the removal reaches through it.
  fs::create_symlink(kept, folder + "/" + work_file_name("link", uuid, "mp4"));
  fs::create_directories(folder + "/" + work_file_name("folder", uuid, "mp4"));
  // The four names marked true in the table. The link and the folder would have made it six.
  EXPECT_EQ(remove_leftover_media_work_files(), 4u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so both lists are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{work_file_name("link", uuid, "mp4"), work_file_name("folder", uuid, "mp4")};
  for (const Case& c : cases) {
    if (!c.work_file) expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // The link's target keeps its bytes, so the link was neither followed nor written through.
  EXPECT_EQ(test::read_file(kept), "the user's");
}

// ---- real runs ---------------------------------------------------------------------

struct MediaProcessing : test::MediaEnv {
  Result<MediaProcessResult> run_video(VideoProcessPayload p) { return process_local_video(app, p); }
  Result<MediaProcessResult> run_audio(AudioProcessPayload p) { return process_local_audio(app, p); }
  // The stored file of a result, checked to lie in `folder` under the storage
  // root and to be named by the hash of its bytes.
  std::string stored_file(const MediaProcessResult& r, const std::string& folder) {
    auto path = resolve_asset_reference_path(r.source);
    EXPECT_TRUE(path) << path.error();
    // This function returns a string, and ASSERT_TRUE only works in functions that return nothing.
    // The early return keeps a failed lookup from being dereferenced below.
    if (!path) return std::string();
    EXPECT_TRUE(path->starts_with(storage_root + "/" + folder + "/")) << *path;
    // Stored files are named by their content, so a file changed after it was hashed would no
    // longer match its own name. The tests below rely on this check whenever they ask for the
    // stored file.
    EXPECT_EQ(fs::path(*path).stem().string(), md5_hex(test::read_file(*path))) << *path;
    return *path;
  }
};

TEST_F(MediaProcessing, EveryVideoOperationStoresAProbedVideo) {
  const std::string av = register_clip("av.mp4");
  const std::string silent = register_clip("silent.mp4");
  const std::string portrait = register_clip("portrait.mp4");
  // The durations follow from the clips, with av.mp4 at 3 seconds and the other two at 2. Speed 2
  // turns 3 into 1.5, speed 0.5 turns 2 into 4, and each concat gives 3 + 2 = 5. Size and sound
  // follow the concat rules: the first clip's 320 by 240 is kept even with a portrait clip behind
  // it, and a silent clip makes the result silent.
  struct Case {
    VideoProcessPayload payload;
    double duration;
    uint32_t width, height;
    bool has_audio;
    const char* format_name;
  };
  // The edit runs last, so a case can replace the default source, as the slowed silent clip does.
  auto p = [&](const std::string& op, auto&& edit) {
    VideoProcessPayload payload = video(op);
    payload.task_id = "run-" + op;
    payload.source = av;
    edit(payload);
    return payload;
  };
  const Case cases[] = {
      {p("trim", [](auto& x) { x.start_seconds = 1, x.end_seconds = 2.5; }), 1.5, 320, 240, true, "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("mute", [](auto&) {}), 3, 320, 240, false, "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("crop", [](auto& x) { x.crop_x = 10, x.crop_y = 20, x.crop_width = 160, x.crop_height = 120; }), 3, 160, 120, true,
       "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("speed", [](auto& x) { x.speed = 2; }), 1.5, 320, 240, true, "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("speed", [&](auto& x) { x.source = silent, x.speed = 0.5; }), 4, 320, 240, false, "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("concat", [&](auto& x) { x.sources = {{av, portrait}}; }), 5, 320, 240, true, "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("concat", [&](auto& x) { x.sources = {{av, silent}}; }), 5, 320, 240, false, "mov,mp4,m4a,3gp,3g2,mj2"},
      {p("convert", [](auto& x) { x.format = "webm"; }), 3, 320, 240, true, "matroska,webm"},
  };
  for (const auto& c : cases) {
    auto r = run_video(c.payload);
    ASSERT_TRUE(r) << c.payload.operation << ": " << r.error();
    EXPECT_EQ(r->task_id, c.payload.task_id);
    EXPECT_EQ(r->media_type, "video");
    const Json& m = r->metadata;
    // The answer is a probe of the stored file, whichever FFprobe run made it.
    EXPECT_EQ(m, encode_json(*probe_video_file(stored_file(*r, "videos")))) << c.payload.operation;
    // Encoders end on whole frames and audio packets, so the length only comes close to the
    // requested one.
    EXPECT_NEAR(m["duration"].get<double>(), c.duration, 0.15) << c.payload.operation;
    EXPECT_EQ(m["width"], c.width) << c.payload.operation;
    EXPECT_EQ(m["height"], c.height) << c.payload.operation;
    EXPECT_EQ(m["hasAudio"], c.has_audio) << c.payload.operation;
    // FFprobe names the whole family of containers its demuxer reads, not the file's extension,
    // which is why MP4 shows up as a list.
    EXPECT_EQ(m["formatName"], c.format_name) << c.payload.operation;
  }
  // Checked after all the runs, so a work file left by any one of them fails the test.
  EXPECT_TRUE(work_files().empty());
}

TEST_F(MediaProcessing, AFrameIsAStoredPngWithoutMetadata) {
  auto p = video("extract-frame");
  p.source = register_clip("av.mp4");
  p.timestamp_seconds = 0;
  auto r = run_video(p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->media_type, "image");
  // An image result carries no probe, unlike the video and audio results, so a caller must expect
  // null here.
  EXPECT_TRUE(r->metadata.is_null());
  const std::string png = test::read_file(*resolve_asset_reference_path(r->source));
  // A PNG signature starts with a byte that is not text, and the letters follow at offset 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // A frame past the end leaves nothing to store.
  p.timestamp_seconds = 60;
  EXPECT_EQ(run_video(p).error(), "FFmpeg produced no output");
  // The timestamp is still 60, yet the answer is now about the stream: a source without video is
  // reported as such and not as a run without output.
  p.source = register_clip("tone.mp3");
  EXPECT_EQ(run_video(p).error(), "Video stream is missing");
  EXPECT_TRUE(work_files().empty());
}

TEST_F(MediaProcessing, ATrimPastTheEndFailsAndStoresNothing) {
  auto p = video("trim");
  p.source = register_clip("av.mp4");
  p.start_seconds = 30;
  p.end_seconds = 40;
  // Counted after the clip is registered, so whatever registering stored is in both counts. The
  // folder may not exist yet, and iterating a missing folder throws, hence the check.
  const size_t before = fs::exists(storage_root + "/videos") ? std::distance(fs::directory_iterator(storage_root + "/videos"), {}) : 0;
  auto r = run_video(p);
  ASSERT_FALSE(r);
  // Both texts are accepted, since FFmpeg may leave nothing usable or a container without a video
  // stream. What matters is that neither is stored.
  EXPECT_TRUE(r.error() == "FFmpeg produced no output" || r.error() == "Video stream is missing") << r.error();
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(storage_root + "/videos"), {})), before);
  EXPECT_TRUE(work_files().empty());
}

TEST_F(MediaProcessing, EveryAudioOperationStoresAProbedTrack) {
  const std::string gaps = register_clip("gaps.wav");
  const std::string tone = register_clip("tone.mp3");
  // As in the video test, the edit runs after the defaults. The default source gaps.wav lasts 4
  // seconds and tone.mp3 lasts 2, which gives the 6 seconds of the concat.
  auto p = [&](const std::string& op, auto&& edit) {
    AudioProcessPayload payload = audio(op);
    payload.task_id = "run-" + op;
    payload.source = gaps;
    edit(payload);
    return payload;
  };
  // A negative duration means that the length is not checked. The codec is the one FFprobe
  // reports, which need not equal the format's name: wav is pcm_s16le, ogg is vorbis, and no
  // format at all gives mp3.
  struct Case {
    AudioProcessPayload payload;
    double duration;
    const char* codec;
  } cases[] = {
      {p("trim", [](auto& x) { x.start_seconds = 0.5, x.end_seconds = 2; }), 1.5, "mp3"},
      {p("trim", [](auto& x) { x.start_seconds = 0.5, x.end_seconds = 2, x.format = "wav"; }), 1.5, "pcm_s16le"},
      {p("fade", [](auto& x) { x.fade_in_seconds = 1, x.fade_out_seconds = 1; }), 4, "mp3"},
      {p("volume", [](auto& x) { x.volume = 0.5; }), 4, "mp3"},
      {p("normalize", [](auto& x) { x.format = "flac"; }), 4, "flac"},
      {p("concat", [&](auto& x) { x.sources = {{gaps, tone}}; }), 6, "mp3"},
      {p("convert", [](auto& x) { x.format = "ogg"; }), 4, "vorbis"},
      // A raw AAC stream has no length of its own: FFprobe estimates it from the bit rate.
      {p("convert", [](auto& x) { x.format = "aac"; }), -1, "aac"},
  };
  for (const auto& c : cases) {
    auto r = run_audio(c.payload);
    ASSERT_TRUE(r) << c.payload.operation << ": " << r.error();
    EXPECT_EQ(r->media_type, "audio");
    EXPECT_EQ(r->metadata, encode_json(*probe_audio_file(stored_file(*r, "music")))) << c.payload.operation;
    if (c.duration >= 0) {
      EXPECT_NEAR(r->metadata["duration"].get<double>(), c.duration, 0.15) << c.payload.operation;
    }
    EXPECT_EQ(r->metadata["audioCodec"], c.codec) << c.payload.operation;
  }
  EXPECT_TRUE(work_files().empty());
}

TEST_F(MediaProcessing, FailuresBeforeAndAfterTheRun) {
  auto p = audio("trim");
  p.start_seconds = 0;
  p.end_seconds = 1;
  // A plain path is refused whatever file it names; a source has to be a registered asset.
  p.source = "/etc/passwd";
  EXPECT_EQ(run_audio(p).error(), "Only registered asset: media sources are accepted");
  // This source is registered and resolves, so the failure comes from what its probe finds.
  p.source = register_clip("silent.mp4");
  EXPECT_EQ(run_audio(p).error(), "Audio stream is missing");
  auto concat = video("concat");
  concat.source = register_clip("av.mp4");
  // The first source is good and the second is not registered: one bad entry fails the whole
  // concat, and no work file may stay behind.
  concat.sources = {{concat.source, "asset:missing"}};
  EXPECT_FALSE(run_video(concat));
  EXPECT_TRUE(work_files().empty());
  // A hostile task id names a file inside the work folder; the result keeps the id as sent.
  auto hostile = audio("convert");
  hostile.task_id = " ../../x ";
  hostile.format = "wav";
  hostile.source = register_clip("tone.mp3");
  auto r = run_audio(hostile);
  ASSERT_TRUE(r) << r.error();
  // The id is cleaned only for the file name. The caller gets back its own spelling, spaces
  // included, and can match the answer to its request.
  EXPECT_EQ(r->task_id, " ../../x ");
  EXPECT_FALSE(fs::exists(storage_root + "/x"));
}

TEST_F(MediaProcessing, ACancelWhileTheInputsAreProbedStopsTheRunBeforeFFmpegStarts) {
  // A slow FFprobe gives the cancel its window; FFmpeg would leave a marker.
  test::StandIns bin(home.path("bin"));
  const std::string marker = home.path("ffmpeg-started");
  const std::string probing = home.path("probe-started");
  // Leaves its mark first and then sleeps, so the test can tell that the probe has begun and has
  // three seconds to cancel. The real program takes over afterwards with the same arguments.
  bin.add("ffprobe", "touch '" + probing + "'; sleep 3; exec /usr/bin/ffprobe \"$@\"");
  bin.add("ffmpeg", "touch '" + marker + "'; exec /usr/bin/ffmpeg \"$@\"");
  const std::string source = register_clip("gaps.wav");
  test::PathFirst stand_ins_first(bin.folder());
  // A fade-out waits for its probe (its place needs the track's length).
  auto p = audio("fade");
  p.fade_out_seconds = 1;
  p.task_id = "early";
  p.source = source;
  // The run blocks until it ends, so it needs a thread of its own while this one cancels it.
  auto pending = std::async(std::launch::async, [&] { return run_audio(p); });
  ASSERT_TRUE(test::eventually("the probe to start", [&] { return fs::exists(probing); }));
  // The id was sent as "early"; the spaces show that a cancel trims what it is given. True means
  // that a running task was found.
  EXPECT_TRUE(*cancel_local_media_task(" early "));
  auto r = pending.get();
  stand_ins_first.restore();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kMediaTaskCancelled);
  EXPECT_FALSE(fs::exists(marker));
  // The run took its id out of the registry when it ended, so there is nothing left to cancel.
  EXPECT_FALSE(*cancel_local_media_task("early"));
  EXPECT_TRUE(work_files().empty());
}

// A probe whose answer the argument list does not need runs beside FFmpeg; its
// failure is still the answer, and it stops FFmpeg instead of waiting for it.
TEST_F(MediaProcessing, AProbeFailingBesideFFmpegStopsItAndIsTheAnswer) {
  test::StandIns bin(home.path("bin"));
  bin.add("ffprobe", "exec /usr/bin/ffprobe \"$@\"");
  bin.add("ffmpeg", "exec sleep 600");  // outlasts the tests' wait bound: only a stop ends it within it
  const std::string source = register_clip("silent.mp4");
  test::PathFirst stand_ins_first(bin.folder());
  // A trim's arguments follow from the payload alone, so FFmpeg need not wait for the probe. The
  // clip has no audio, which makes that probe the one that fails.
  auto p = audio("trim");
  p.start_seconds = 0;
  p.end_seconds = 1;
  p.source = source;
  const auto start = std::chrono::steady_clock::now();
  auto r = run_audio(p);
  stand_ins_first.restore();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Audio stream is missing");
  EXPECT_LT(std::chrono::steady_clock::now() - start, test::kTestWait);
  EXPECT_FALSE(*cancel_local_media_task(p.task_id));
  EXPECT_TRUE(work_files().empty());
}

// The output's FFprobe starts early on a gated copy; when that run fails, the
// output is probed in turn and the answer is the same.
TEST_F(MediaProcessing, AFailedEarlyOutputProbeFallsBackToProbingTheOutput) {
  test::StandIns bin(home.path("bin"));
  // Refuses only calls that name a .probe. file, the early copy; probes of the input and of the
  // finished output reach the real program.
  bin.add("ffprobe", "case \"$*\" in *.probe.*) echo refused >&2; exit 1;; esac; exec /usr/bin/ffprobe \"$@\"");
  const std::string source = register_clip("av.mp4");
  test::PathFirst stand_ins_first(bin.folder());
  auto p = video("trim");
  p.start_seconds = 0.5;
  p.end_seconds = 2;
  p.source = source;
  auto r = run_video(p);
  stand_ins_first.restore();
  ASSERT_TRUE(r) << r.error();
  // Probed again with the real FFprobe once PATH is restored, so the fallback's answer is compared
  // with an independent one.
  EXPECT_EQ(r->metadata, encode_json(*probe_video_file(stored_file(*r, "videos"))));
  EXPECT_TRUE(work_files().empty());
}

// Speed's filter depends on the input's audio, yet FFmpeg starts beside the
// input's probe (a slow one here) on the guess that the clip has audio; a
// silent clip is run again with the list for it.
TEST_F(MediaProcessing, SpeedStartsFFmpegBesideTheInputsProbe) {
  test::StandIns bin(home.path("bin"));
  const std::string probed = home.path("input-probed");
  const std::string late = home.path("ffmpeg-started-after-the-probe");
  // Calls with media-tasks in their arguments go straight through. The probe of the input is the
  // one held back: it sleeps for a second and leaves its mark only then.
  bin.add("ffprobe", "case \"$*\" in *media-tasks*) exec /usr/bin/ffprobe \"$@\";; esac\n"
                     "sleep 1; touch '" + probed + "'; exec /usr/bin/ffprobe \"$@\"");
  // Leaves the second mark only if the input's probe has already got past its sleep, which tells
  // whether FFmpeg started beside the probe or after it.
  bin.add("ffmpeg", "[ -e '" + probed + "' ] && touch '" + late + "'; exec /usr/bin/ffmpeg \"$@\"");
  struct Case {
    const char* clip;
    bool has_audio;
  } cases[] = {{"av.mp4", true}, {"silent.mp4", false}};
  for (const auto& c : cases) {
    auto p = video("speed");
    p.speed = 2;
    p.source = register_clip(c.clip);
    // Marks from the previous clip would decide this one's outcome. Removing a file that is not
    // there is no error, so the first round passes too.
    fs::remove(probed);
    fs::remove(late);
    // Made anew for each clip and restored before the checks, so that registering a clip and
    // probing its result use the real programs.
    test::PathFirst stand_ins_first(bin.folder());
    auto r = run_video(p);
    stand_ins_first.restore();
    ASSERT_TRUE(r) << c.clip << ": " << r.error();
    EXPECT_EQ(r->metadata["hasAudio"], c.has_audio) << c.clip;
    EXPECT_EQ(r->metadata, encode_json(*probe_video_file(stored_file(*r, "videos")))) << c.clip;
    // Not checked for the silent clip: its second FFmpeg run comes after the probe by design and
    // leaves the mark.
    if (c.has_audio) {
      EXPECT_FALSE(fs::exists(late)) << "FFmpeg waited for the input's probe";
    }
  }
  EXPECT_TRUE(work_files().empty());
}

// The output is hashed as FFmpeg closes it; a write after that close, by a new
// open or through a descriptor held across it, must still be in the stored hash.
TEST_F(MediaProcessing, AWriteAfterTheOutputsCloseIsInTheStoredHash) {
  test::StandIns bin(home.path("bin"));
  const std::string source = register_clip("tone.mp3");
  // Loops over the script's arguments and keeps the last one, which is the output path in every
  // argument list. The arguments themselves stay untouched for the real FFmpeg.
  const std::string last = "for a; do out=$a; done\n";
  // Both scripts add "tail" 0.3 seconds after FFmpeg has exited, long after its own close. The
  // first opens the path again. The second holds descriptor 3 from before FFmpeg starts, so no new
  // open announces the write; append mode puts it at the end even though FFmpeg has rewritten the
  // file meanwhile.
  struct Case {
    const char* how;
    std::string script;
  } cases[] = {
      {"a new open", last + "/usr/bin/ffmpeg \"$@\" || exit 1\nsleep 0.3\nprintf tail >> \"$out\""},
      {"a held descriptor", last + "exec 3>>\"$out\"\n/usr/bin/ffmpeg \"$@\" || exit 1\nsleep 0.3\nprintf tail >&3"},
  };
  for (const auto& c : cases) {
    bin.add("ffmpeg", c.script);
    auto p = audio("convert");
    p.format = "wav";
    p.source = source;
    test::PathFirst stand_ins_first(bin.folder());
    auto r = run_audio(p);
    stand_ins_first.restore();
    ASSERT_TRUE(r) << c.how << ": " << r.error();
    // Two checks in one: stored_file compares the name with the hash of the stored bytes, and the
    // ending shows that the late write is among them. A hash taken at FFmpeg's close would fail
    // the first.
    EXPECT_TRUE(test::read_file(stored_file(*r, "music")).ends_with("tail")) << c.how;
  }
  EXPECT_TRUE(work_files().empty());
}

}  // namespace
}  // namespace vz
