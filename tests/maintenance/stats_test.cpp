// Storage statistics over a real storage root.
#include "maintenance/fixture.hpp"
#include "maintenance/stats.hpp"
#include "storage/placement.hpp"

namespace vz::test {
namespace {

using StatsTest = MaintenanceEnv;

TEST_F(StatsTest, FilesCountByTheirTopFolderElseByExtension) {
  // Sizes up to 16384 are distinct powers of two, so a wrong sum tells which file was misplaced.
  // Images come to 1 + 2 + 4 = 7: one by folder and two by extension, whatever its case.
  stored("images/a.bin", std::string(1, 'i'));
  stored("cache/preview_x.PNG", std::string(2, 'i'));
  stored("Images/shot.jpeg", std::string(4, 'i'));  // not the images folder: by extension
  // The folder decides before the extension does, so a .txt under videos counts as video.
  stored("videos/v.txt", std::string(8, 'v'));
  stored("cache/clip.webm", std::string(16, 'v'));
  stored("audios/a.x", std::string(32, 'a'));
  stored("loose.flac", std::string(64, 'a'));
  stored("music/m.mp3", std::string(128, 'm'));
  stored("tts/t.wav", std::string(256, 't'));
  // The media and assets folders share one counter: 512 + 1024 = 1536.
  stored("media/one.png", std::string(512, 'm'));
  stored("assets/deep/two.txt", std::string(1024, 'm'));
  stored("director3d/c.png", std::string(2048, 'd'));
  stored(".cleanup-quarantine/1/q.png", std::string(4096, 'q'));
  stored("data/notes.txt", std::string(8192, 'o'));
  // Files named like a database or its log enter no byte counter, so these 3 bytes and the 5 of
  // left.db-wal are absent from the total.
  stored("data/chat.db", std::string(3, 'x'));
  stored("cache/data.bin", std::string(16384, 'o'));
  stored("cache/left.db-wal", std::string(5, 'x'));
  // Taken before the call: its own read-only opens leave SQLite's companions behind.
  const uint64_t projects = database_file_size(*projects_db_path_for_maintenance());
  const uint64_t assets = database_file_size(*assets_db_path());
  uint64_t data_files = 0;
  // is_regular_file adds 1 or 0. The sum includes the two files stored in data above as well as
  // the real databases and their companions.
  for (const auto& e : std::filesystem::directory_iterator(in_storage("data"))) data_files += e.is_regular_file();

  auto stats = get_storage_stats();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->images_bytes, 7u);
  EXPECT_EQ(stats->videos_bytes, 24u);
  EXPECT_EQ(stats->audios_bytes, 96u);
  EXPECT_EQ(stats->music_bytes, 128u);
  EXPECT_EQ(stats->tts_bytes, 256u);
  EXPECT_EQ(stats->material_bytes, 1536u);
  EXPECT_EQ(stats->director3d_bytes, 2048u);
  EXPECT_EQ(stats->quarantined_bytes, 4096u);
  EXPECT_EQ(stats->other_bytes, 8192u + 16384u);
  EXPECT_EQ(stats->projects_db_bytes, projects);
  EXPECT_EQ(stats->assets_db_bytes, assets);
  EXPECT_EQ(stats->total_bytes, 7u + 24 + 96 + 128 + 256 + 1536 + 2048 + 4096 + 8192 + 16384 + projects + assets);
  // Of the 17 files stored above, notes.txt and chat.db lie in data and are already in data_files,
  // hence the minus 2.
  EXPECT_EQ(stats->file_count, 17u - 2 + data_files) << "database files count as files, in no byte counter";
}

TEST_F(StatsTest, OrphansAreMediaFilesNoStoredTextNames) {
  stored("images/kept-by-url.png");
  stored("images/kept-by-registry.png", "12");
  stored("videos/orphan.mp4", "123");
  // Nothing names this file either, but only media folders are searched for orphans, so the count
  // stays at 1.
  stored("cache/not-media-folder.png");
  add_library_asset("a1", "file://" + in_storage("images/kept-by-url.png"));
  add_registry("r1", "images/kept-by-registry.png");
  auto stats = get_storage_stats();
  EXPECT_EQ(stats->orphaned_file_count, 1u);
  EXPECT_EQ(stats->orphaned_bytes_estimate, 3u);
}

TEST_F(StatsTest, TrashCountsSoftDeletedRowsAndTheirFiles) {
  stored("images/gone.png", "1234");
  stored("images/registered.png", "12345678");
  add_registry("r1", "images/registered.png");
  add_history("h1", "images/gone.png", std::nullopt, 5);
  // The id leads through the registry to registered.png, which adds its 8 bytes.
  add_history("h2", "asset:r1", std::nullopt, 5);
  add_history("h3", "ASSET:r1", std::nullopt, 5);  // other case: neither an id nor a file
  add_history("h4", "images/registered.png", std::nullopt);  // live
  auto trash = collect_trash_stats();
  ASSERT_TRUE(trash) << trash.error();
  EXPECT_EQ(trash->rows, 3u);
  // gone.png gives 4 and registered.png gives 8. The live row h4 names registered.png too, and
  // that does not take its bytes out of the trash figure.
  EXPECT_EQ(trash->bytes, 4u + 8u);
}

TEST_F(StatsTest, AMissingRootStillAnswersWithDatabaseFiguresAndATenthEstimate) {
  ASSERT_TRUE(write_storage_config(StorageConfig{.storage_root = home.path("not-there")}));
  auto stats = get_storage_stats();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->file_count, 0u);
  // Each database is divided on its own, and integer division drops the remainder twice: two files
  // of 4096 bytes give 409 + 409 = 818, while a tenth of their sum would be 819.
  EXPECT_EQ(stats->db_freed_bytes_estimate, stats->projects_db_bytes / 10 + stats->assets_db_bytes / 10);
}

}  // namespace
}  // namespace vz::test
