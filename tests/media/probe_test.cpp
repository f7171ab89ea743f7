// Reading FFprobe's JSON: recorded outputs for the typing rules, and the
// probe commands on real clips registered as assets.
#include "media/probe.hpp"

#include <sys/stat.h>

#include "assets/image_registry.hpp"
#include "media/media_fixture.hpp"

namespace vz {
namespace {

TEST(FrameRate, FractionsAndOddTexts) {
  const std::pair<const char*, double> cases[] = {
      {"30000/1001", 30000.0 / 1001}, {"0/0", 0}, {"25", 25}, {"24/abc", 24}, {"abc/2", 0}, {"50/2/9", 25}, {" 5/1", 0},
  };
  for (const auto& [text, fps] : cases) EXPECT_DOUBLE_EQ(parse_frame_rate(text), fps) << text;
}

TEST(ProbeDocuments, VideoFieldsFollowTheirTypingRules) {
  // Audio first, then video: the video stream is the second, the audio the first.
  const char* recorded = R"({"streams":[
      {"codec_type":"audio","codec_name":"aac","sample_rate":"48000"},
      {"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"avg_frame_rate":"30000/1001","duration":"9.0"}],
    "format":{"duration":"12.480000","format_name":"mov,mp4,m4a,3gp,3g2,mj2","size":"1048576"}})";
  auto video = read_video_probe(recorded);
  ASSERT_TRUE(video) << video.error();
  EXPECT_EQ(write_json(encode_json(*video)),
            R"({"duration":12.48,"width":1920,"height":1080,"fps":29.97002997002997,"videoCodec":"h264",)"
            R"("audioCodec":"aac","formatName":"mov,mp4,m4a,3gp,3g2,mj2","byteSize":1048576,"hasAudio":true})");

  // Mistyped and missing fields take their defaults; a stream duration stands in for "N/A".
  auto sparse = read_video_probe(R"({"streams":[{"codec_type":"video","width":-4,"height":2.5,"duration":"3.5",
      "avg_frame_rate":25},{"codec_type":"audio"}],"format":{"duration":"N/A","size":12}})");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(write_json(encode_json(*sparse)),
            R"({"duration":3.5,"width":0,"height":0,"fps":0.0,"videoCodec":"unknown","audioCodec":null,)"
            R"("formatName":"unknown","byteSize":0,"hasAudio":true})");
}

TEST(ProbeDocuments, AudioFieldsAndTheLargerBitRate) {
  auto audio = read_audio_probe(R"({"streams":[{"codec_type":"video"},{"codec_type":"audio","codec_name":"mp3",
      "sample_rate":44100,"channels":2,"bit_rate":"128000"}],"format":{"bit_rate":"130000","duration":"inf"}})");
  ASSERT_TRUE(audio);
  // A number where FFprobe writes text counts as missing; infinity is written as null.
  EXPECT_EQ(write_json(encode_json(*audio)),
            R"({"duration":null,"audioCodec":"mp3","sampleRate":0,"channels":2,"bitRate":130000,)"
            R"("formatName":"unknown","byteSize":0})");
  auto none = read_audio_probe(R"({"streams":[{"codec_type":"audio"}]})");
  EXPECT_EQ(none->bit_rate, 0u);
  EXPECT_EQ(none->duration, 0);
}

TEST(ProbeDocuments, Failures) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {R"({"streams":[]})", true, "Video stream is missing"},
      {R"({"streams":[]})", false, "Audio stream is missing"},
      {R"({"streams":{}})", true, "ffprobe returned no streams"},
      {R"({"format":{}})", false, "ffprobe returned no streams"},
      {R"({"streams":[{"codec_type":"audio"}]})", true, "Video stream is missing"},
  };
  for (const auto& [json, video, text] : cases) {
    const std::string error = video ? read_video_probe(json).error() : read_audio_probe(json).error();
    EXPECT_EQ(error, text) << json;
  }
  EXPECT_TRUE(read_audio_probe("not json").error().starts_with("Invalid ffprobe output: ")) << read_audio_probe("x").error();
}

struct MediaProbes : test::MediaEnv {};

TEST_F(MediaProbes, ProbesRegisteredClips) {
  auto video = probe_local_video(register_clip("av.mp4"));
  ASSERT_TRUE(video) << video.error();
  EXPECT_NEAR(video->duration, 3, 0.1);
  EXPECT_EQ(video->width, 320u);
  EXPECT_EQ(video->height, 240u);
  EXPECT_DOUBLE_EQ(video->fps, 25);
  EXPECT_EQ(video->video_codec, "mpeg4");
  EXPECT_EQ(video->audio_codec, "aac");
  EXPECT_TRUE(video->has_audio);
  EXPECT_EQ(video->byte_size, fs::file_size(test::clip_path("av.mp4")));

  // A video with an audio track probes as audio too; an audio file is no video.
  auto track = probe_local_audio(register_clip("av.mp4"));
  ASSERT_TRUE(track) << track.error();
  EXPECT_EQ(track->audio_codec, "aac");
  const std::string tone = register_clip("tone.mp3");
  EXPECT_EQ(probe_local_video(tone).error(), "Video stream is missing");
  auto mp3 = probe_local_audio(tone);
  EXPECT_EQ(mp3->sample_rate, 44100u);
  EXPECT_EQ(mp3->channels, 1u);
}

TEST_F(MediaProbes, AcceptsOnlyRegisteredReferencesToRegularFiles) {
  for (const char* source : {"asset:", "  asset:  ", "/tmp/clip.mp4", "https://example.com/a.mp4"}) {
    EXPECT_EQ(probe_local_video(source).error(), "Only registered asset: media sources are accepted") << source;
  }
  EXPECT_FALSE(probe_local_audio("asset:no-such-id"));
  // A registered file that became a FIFO is refused at once instead of stalling FFprobe.
  const std::string reference = register_clip("tone.mp3");
  const std::string file = *resolve_asset_reference_path(reference);
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(probe_local_audio(reference));
}

}  // namespace
}  // namespace vz
