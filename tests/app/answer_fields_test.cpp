// The field list of every record the page's bridge checks answers against:
// the page's schemas and these records both match web/shell/host/answerFields.json.
// VZ_WRITE_ANSWER_FIELDS=1 rewrites the file from the records.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/system_info.hpp"
#include "assets/generation_history.hpp"
#include "assets/library.hpp"
#include "assets/media_references.hpp"
#include "assets/paths.hpp"
#include "chat/documents.hpp"
#include "cloud/commands.hpp"
#include "cloud/handoff_export.hpp"
#include "core/json.hpp"
#include "generation/job_polls.hpp"
#include "images/node_image.hpp"
#include "maintenance/records.hpp"
#include "images/storyboard_merge.hpp"
#include "images/storyboard_metadata.hpp"
#include "images/transform.hpp"
#include "media/analysis.hpp"
#include "media/payloads.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"
#include "projects/records.hpp"
#include "support/checked_in_json.hpp"

namespace vz {
namespace {

const std::string kContractPath = std::string(VZ_SOURCE_DIR) + "/web/shell/host/answerFields.json";

// Rec needs a static fields() tuple whose elements have a key, and a kName; no instance of the
// record is built.
template <class Rec>
void add_fields(Json& out) {
  Json keys = Json::array();
  // The comma fold runs left to right, so the keys keep the order of fields(). JSON arrays compare
  // in order, which means that merely moving a field within a record changes the result.
  std::apply([&](const auto&... f) { (keys.push_back(std::string(f.key)), ...); }, Rec::fields());
  // The record's name is the key, so two records sharing a kName would leave only the later list
  // in the object.
  out[std::string(Rec::kName)] = keys;
}

// Builds the host's side of the comparison from a list kept by hand. A record that the JSON file
// names but this list lacks makes the test fail, and so does one added here without rewriting the
// file; a record absent from both goes unnoticed.
Json host_field_lists() {
  Json out = Json::object();
  add_fields<ProjectSummary>(out);
  add_fields<DeletedProjectSummary>(out);
  add_fields<ProjectBackupSummary>(out);
  add_fields<ProjectRecord>(out);
  add_fields<ResolvedAssetEntry>(out);
  add_fields<AssetVerificationReport>(out);
  add_fields<PreparedNodeImage>(out);
  add_fields<RuntimeSystemInfo>(out);
  add_fields<NativeToolChatResult>(out);
  add_fields<StoryboardImageMetadata>(out);
  add_fields<LocalImageInfo>(out);
  add_fields<LocalImageTransformResult>(out);
  add_fields<MergedStoryboardImage>(out);
  add_fields<MediaRuntimeStatus>(out);
  add_fields<VideoProbeResult>(out);
  add_fields<AudioProbeResult>(out);
  add_fields<SilenceInterval>(out);
  add_fields<AudioAnalysisResult>(out);
  add_fields<MediaProcessResult>(out);
  add_fields<AssetRecord>(out);
  add_fields<AssetCategory>(out);
  add_fields<DeletedAssetRecord>(out);
  add_fields<GenerationRecord>(out);
  add_fields<GenerationProjectOption>(out);
  add_fields<GenerationFilterOptions>(out);
  add_fields<ImageHostStatus>(out);
  add_fields<GenerationJobPollAnswer>(out);
  add_fields<StorageStats>(out);
  add_fields<AssetHealthSummary>(out);
  add_fields<UnreferencedAssetsSummary>(out);
  add_fields<StorageMigrationResult>(out);
  add_fields<AppDataMigrationResult>(out);
  add_fields<MediaFolderMigrationReport>(out);
  add_fields<PathDataCheck>(out);
  add_fields<StorageCleanupItem>(out);
  add_fields<StorageCleanupAction>(out);
  add_fields<StorageCleanupPlan>(out);
  add_fields<StorageCleanupResult>(out);
  add_fields<HandoffExportAssetRecord>(out);
  add_fields<HandoffExportResult>(out);
  return out;
}

TEST(AnswerFields, EveryRecordTheBridgeChecksHasTheContractsFieldList) {
  const Json host = host_field_lists();
  // The host's lists go in as the third argument because they are what gets written when the
  // variable asks for a rewrite.
  const auto contract = checked_in_json(kContractPath, "VZ_WRITE_ANSWER_FIELDS", host);
  // Stops here when no contract came back, since the next line dereferences it.
  ASSERT_TRUE(contract) << kContractPath;
  // Comparing the whole objects catches differences both ways: a record or field that only the
  // file has, and one that only the host has. The dump shows the host's complete lists on failure.
  EXPECT_EQ(*contract, host) << "host records:\n" << host.dump(2);
}

}  // namespace
}  // namespace vz
