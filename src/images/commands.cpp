// Bindings of the image commands. Each runs on the blocking pool: its body
// reads, decodes, draws, encodes and writes.
#include "images/commands.hpp"

#include <utility>

#include "images/compress.hpp"
#include "images/crop.hpp"
#include "images/load.hpp"
#include "images/persist.hpp"
#include "images/save.hpp"
#include "images/transform.hpp"
#include "images/media_persist.hpp"
#include "images/media_upload.hpp"
#include "images/node_image_commands.hpp"
#include "images/storyboard_merge.hpp"
#include "images/storyboard_metadata.hpp"
#include "images/storyboard_split.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

// Adapts merge_storyboard_images to the shape a binding row can call: the app handle first, then
// arguments that the caller names. The merge takes a third argument, the font loader, which no
// caller can send, so this wrapper fills it in. The payload goes through untouched and the result
// comes back as the merge produced it, failures included.
Result<MergedStoryboardImage> merge_storyboard_images_command(AppHandle& app,
                                                              const MergeStoryboardImagesPayload& payload) {
  // load_overlay_font is handed over as it stands and not called here, so this wrapper has no font
  // failure of its own to report.
  return merge_storyboard_images(app, payload, load_overlay_font);
}

using Text = std::string;
using OptText = std::optional<std::string>;
using OptU32 = std::optional<uint32_t>;
using OptBool = std::optional<bool>;
using Bytes = std::vector<uint8_t>;

}  // namespace

// Builds the table anew on each call and keeps no state. A row joins the command name to its
// function and to one descriptor per argument, in the order of the function's parameters; an app
// handle in front gets no descriptor. For compress_image_for_api, "source", "maxDimension" and
// "quality" fill source, max_dimension and quality. Order matters where neighbours share a type:
// swapping "source" and "targetPath" in the save_image_source_to_path row would still compile, and
// the two texts would trade places.
std::vector<CommandRow> images_commands() {
  // The quoted names are the contract with the caller, so renaming a C++ parameter is harmless
  // while changing a quoted name is not. An optional descriptor leaves the default to the body:
  // with no "maxDimension" and no "quality", compress_image_for_api falls back to 4096 and 95.
  // Commands with many settings take one "payload" struct instead; for the crop command its keys
  // are listed in CropImageSourcePayload::fields(). The merge row keeps the plain command name but
  // must point at the wrapper above, because the function itself wants the extra loader.
  return {
      blocking("persist_image_binary", persist_image_binary, arg<Bytes>("bytes"),
            arg<OptText>("extension"), arg<OptText>("subDir")),
      blocking("persist_image_source", persist_image_source, arg<Text>("source")),
      blocking("persist_media_source", persist_media_source, arg<Text>("source"),
            arg<Text>("mediaType"), arg<OptBool>("copyToStorage"), arg<OptText>("category"),
            arg<OptText>("selectedDir")),
      blocking("begin_media_upload", begin_media_upload, arg<Text>("mediaType"), arg<Text>("fileName"),
            arg<uint64_t>("size")),
      blocking("append_media_upload", append_media_upload, arg<Text>("uploadId"), arg<uint64_t>("offset"),
            arg<Text>("piece")),
      blocking("finish_media_upload", finish_media_upload, arg<Text>("uploadId")),
      blocking("cancel_media_upload", cancel_media_upload, arg<Text>("uploadId")),
      blocking("prepare_node_image_source", prepare_node_image_source, arg<Text>("source"),
            arg<OptU32>("maxPreviewDimension"), arg<OptText>("userStoragePath"), arg<OptText>("suggestedFileName")),
      blocking("prepare_node_image_binary", prepare_node_image_binary, arg<Bytes>("bytes"),
            arg<OptText>("extension"), arg<OptU32>("maxPreviewDimension")),
      blocking("prepare_node_image_from_path", prepare_node_image_from_path, arg<Text>("filePath"),
            arg<OptU32>("maxPreviewDimension"), arg<OptBool>("copyToStorage"), arg<OptText>("selectedDir")),
      blocking("prepare_director3d_image", prepare_director3d_image, arg<Text>("source"),
            arg<OptU32>("maxPreviewDimension"), arg<OptText>("suggestedFileName")),
      blocking("split_image_source", split_image_source, arg<Text>("source"), arg<uint32_t>("rows"),
            arg<uint32_t>("cols"), arg<OptU32>("lineThickness")),
      blocking("split_image", split_image, arg<Text>("imageBase64"), arg<uint32_t>("rows"),
            arg<uint32_t>("cols"), arg<OptU32>("lineThickness")),
      blocking("merge_storyboard_images", merge_storyboard_images_command,
            arg<MergeStoryboardImagesPayload>("payload")),
      blocking("embed_storyboard_image_metadata", embed_storyboard_image_metadata, arg<Text>("source"),
            arg<StoryboardImageMetadata>("metadata")),
      blocking("read_storyboard_image_metadata", read_storyboard_image_metadata, arg<Text>("source")),
      blocking("crop_image_source", crop_image_source, arg<CropImageSourcePayload>("payload")),
      blocking("inspect_local_image", inspect_local_image, arg<Text>("source")),
      blocking("transform_local_image", transform_local_image,
            arg<LocalImageTransformPayload>("payload")),
      blocking("save_image_source_to_directory", save_image_source_to_directory, arg<Text>("source"),
            arg<Text>("targetDir"), arg<OptText>("suggestedFileName")),
      blocking("save_image_source_to_directory_with_receipt", save_image_source_to_directory_with_receipt,
            arg<Text>("source"), arg<Text>("targetDir"), arg<OptText>("suggestedFileName")),
      blocking("save_image_source_to_path", save_image_source_to_path, arg<Text>("source"),
            arg<Text>("targetPath")),
      blocking("save_image_source_to_path_with_receipt", save_image_source_to_path_with_receipt,
            arg<Text>("source"), arg<Text>("targetPath")),
      blocking("save_image_source_to_downloads", save_image_source_to_downloads, arg<Text>("source"),
            arg<OptText>("suggestedFileName")),
      blocking("save_image_source_to_app_debug_dir", save_image_source_to_app_debug_dir,
            arg<Text>("source"), arg<OptText>("category"), arg<OptText>("suggestedFileName")),
      blocking("compress_image_for_api", compress_image_for_api, arg<Text>("source"),
            arg<OptU32>("maxDimension"), arg<std::optional<uint8_t>>("quality")),
      blocking("load_image", load_image, arg<Text>("filePath")),
      blocking("copy_image_source_to_clipboard", copy_image_source_to_clipboard, arg<Text>("source")),
  };
}

}  // namespace vz
