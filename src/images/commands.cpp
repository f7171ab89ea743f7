// Bindings of the image commands. Each runs as an asynchronous command whose
// body (reading, decoding, drawing, encoding, writing) goes to the blocking pool.
#include "images/commands.hpp"

#include <utility>

#include "images/compress.hpp"
#include "images/crop.hpp"
#include "images/load.hpp"
#include "images/persist.hpp"
#include "images/save.hpp"
#include "images/transform.hpp"
#include "images/media_persist.hpp"
#include "images/node_image_commands.hpp"
#include "images/storyboard_merge.hpp"
#include "images/storyboard_metadata.hpp"
#include "images/storyboard_split.hpp"
#include "platform/runtime.hpp"

namespace vz {
namespace {

// The body, run on the blocking pool while the worker waits for it.
template <class R, class... A>
auto on_blocking_pool(R (*body)(A...)) {
  return [body](A... args) -> R { return run_blocking([&]() -> R { return body(std::forward<A>(args)...); }); };
}

Result<MergedStoryboardImage> merge_storyboard_images_command(AppHandle& app,
                                                              const MergeStoryboardImagesPayload& payload) {
  return merge_storyboard_images(app, payload, load_overlay_font);
}

using Text = std::string;
using OptText = std::optional<std::string>;
using OptU32 = std::optional<uint32_t>;
using OptBool = std::optional<bool>;
using Bytes = std::vector<uint8_t>;

}  // namespace

std::vector<CommandRow> image_commands() {
  return {
      async("persist_image_binary", on_blocking_pool(persist_image_binary), arg<Bytes>("bytes"),
            arg<OptText>("extension"), arg<OptText>("subDir")),
      async("persist_image_source", on_blocking_pool(persist_image_source), arg<Text>("source")),
      async("persist_media_source", on_blocking_pool(persist_media_source), arg<Text>("source"),
            arg<Text>("mediaType"), arg<OptBool>("copyToStorage"), arg<OptText>("category"),
            arg<OptText>("selectedDir")),
      async("prepare_node_image_source", on_blocking_pool(prepare_node_image_source), arg<Text>("source"),
            arg<OptU32>("maxPreviewDimension"), arg<OptText>("userStoragePath"), arg<OptText>("suggestedFileName")),
      async("prepare_node_image_binary", on_blocking_pool(prepare_node_image_binary), arg<Bytes>("bytes"),
            arg<OptText>("extension"), arg<OptU32>("maxPreviewDimension")),
      async("prepare_node_image_from_path", on_blocking_pool(prepare_node_image_from_path), arg<Text>("filePath"),
            arg<OptU32>("maxPreviewDimension"), arg<OptBool>("copyToStorage"), arg<OptText>("selectedDir")),
      async("prepare_director3d_image", on_blocking_pool(prepare_director3d_image), arg<Text>("source"),
            arg<OptU32>("maxPreviewDimension"), arg<OptText>("suggestedFileName")),
      async("split_image_source", on_blocking_pool(split_image_source), arg<Text>("source"), arg<uint32_t>("rows"),
            arg<uint32_t>("cols"), arg<OptU32>("lineThickness")),
      async("split_image", on_blocking_pool(split_image), arg<Text>("imageBase64"), arg<uint32_t>("rows"),
            arg<uint32_t>("cols"), arg<OptU32>("lineThickness")),
      async("merge_storyboard_images", on_blocking_pool(merge_storyboard_images_command),
            arg<MergeStoryboardImagesPayload>("payload")),
      async("embed_storyboard_image_metadata", on_blocking_pool(embed_storyboard_image_metadata), arg<Text>("source"),
            arg<StoryboardImageMetadata>("metadata")),
      async("read_storyboard_image_metadata", on_blocking_pool(read_storyboard_image_metadata), arg<Text>("source")),
      async("crop_image_source", on_blocking_pool(crop_image_source), arg<CropImageSourcePayload>("payload")),
      async("inspect_local_image", on_blocking_pool(inspect_local_image), arg<Text>("source")),
      async("transform_local_image", on_blocking_pool(transform_local_image),
            arg<LocalImageTransformPayload>("payload")),
      async("save_image_source_to_directory", on_blocking_pool(save_image_source_to_directory), arg<Text>("source"),
            arg<Text>("targetDir"), arg<OptText>("suggestedFileName")),
      async("save_image_source_to_directory_with_receipt", on_blocking_pool(save_image_source_to_directory_with_receipt),
            arg<Text>("source"), arg<Text>("targetDir"), arg<OptText>("suggestedFileName")),
      async("save_image_source_to_path", on_blocking_pool(save_image_source_to_path), arg<Text>("source"),
            arg<Text>("targetPath")),
      async("save_image_source_to_path_with_receipt", on_blocking_pool(save_image_source_to_path_with_receipt),
            arg<Text>("source"), arg<Text>("targetPath")),
      async("save_image_source_to_downloads", on_blocking_pool(save_image_source_to_downloads), arg<Text>("source"),
            arg<OptText>("suggestedFileName")),
      async("save_image_source_to_app_debug_dir", on_blocking_pool(save_image_source_to_app_debug_dir),
            arg<Text>("source"), arg<OptText>("category"), arg<OptText>("suggestedFileName")),
      async("compress_image_for_api", on_blocking_pool(compress_image_for_api), arg<Text>("source"),
            arg<OptU32>("maxDimension"), arg<std::optional<uint8_t>>("quality")),
      async("load_image", on_blocking_pool(load_image), arg<Text>("filePath")),
      async("copy_image_source_to_clipboard", on_blocking_pool(copy_image_source_to_clipboard), arg<Text>("source")),
  };
}

}  // namespace vz
