#include "cloud/handoff_export.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "assets/image_registry.hpp"
#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNameChars = 80;
constexpr int kMaxNameSuffix = 9999;
// The longest file name the file systems take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;
// What the longest folder name adds around the package name: the staging
// folder's dot and ".partial", and the "-9999" a taken name gets.
constexpr size_t kNameFrameBytes = 1 + std::string_view(".partial").size() + 1 + 4;
constexpr size_t kMaxNameBytes = kMaxFileNameBytes - kNameFrameBytes;
constexpr std::string_view kDefaultPackageName = "vellumora-handoff";
constexpr std::string_view kManifestFile = "handoff-manifest.json";
constexpr std::string_view kMarkdownFile = "handoff.md";

// One code point of UTF-8 text starting at `i`; invalid bytes count as themselves.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (i + length > text.size()) length = 1;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      cp = lead;
      break;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return cp;
}

// A code point that belongs to the character before it: a joiner, a variation
// selector, an emoji modifier or tag, a combining mark. A cut before one would
// split a character the user sees as one.
bool extends_previous(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_separator(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) return true;
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

std::string number_with_three_digits(size_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%03zu", n);
  return buffer;
}

// The extension of a resolved file, lower-case, when 1 to 12 ASCII letters or digits; else "bin".
std::string copy_extension(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "bin";
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 12) return "bin";
  for (char& c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) || u >= 0x80) return "bin";
    c = static_cast<char>(std::tolower(u));
  }
  return ext;
}

// Nothing at all stands at `path`, a dangling link included.
bool nothing_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Status write_new_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_error_text(errno));
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) return fail(system_error_text(errno));
  return written;
}

// Copies in the kernel (copy_file_range), never through our memory; a new file only.
Status copy_in_kernel(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(system_error_text(errno));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(system_error_text(error));
  }
  Status status = ok();
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      status = fail(system_error_text(errno));
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0 && status) status = fail(system_error_text(errno));
  return status;
}

// The manifest with "export" set, pretty-printed with every object's keys sorted.
Result<std::string> manifest_text(const std::string& manifest_json, const std::vector<HandoffExportAssetRecord>& records) {
  auto parsed = parse_json(manifest_json);
  if (!parsed) return fail("Invalid handoff manifest: " + parsed.error());
  if (!parsed->is_object()) return fail("The handoff manifest must be an object");
  Json exported = Json::object();
  exported["formatVersion"] = 1;
  exported["copiedAssetCount"] = records.size();
  exported["missingAssetCount"] = 0;
  exported["assets"] = Codec<std::vector<HandoffExportAssetRecord>>::encode(records);
  (*parsed)["export"] = std::move(exported);
  try {
    // nlohmann::json keeps its objects sorted by key.
    const nlohmann::json sorted = nlohmann::json::parse(write_json(*parsed));
    return sorted.dump(2) + "\n";
  } catch (const std::exception& e) {
    return fail(std::string("Failed to serialize handoff manifest: ") + e.what());
  }
}

// ---- records of the staging folders this host made ---------------------------------
//
// A staging folder lives in the user's export folder, where a name alone
// proves nothing: the host writes down each one it makes, in a record of its
// own, before the folder is made (its path and a mark of its own), and puts
// that mark into the folder as soon as it exists: an empty file named after
// it, taken away just before the folder becomes the package. The record goes
// once the folder is gone or has become the package. A record that outlives
// its run names a folder a killed export left: the next start removes that
// folder when it still holds the mark, or, when the kill came before the mark,
// when it is still empty (nothing else is written into the folder before the
// mark). A device and inode would not do: a folder made at the same name after
// ours was deleted often gets the very inode ours had.

constexpr std::string_view kStagingRecordsFolder = "handoff-staging";
constexpr std::string_view kStagingRecordExtension = ".json";
// A record is a path and a mark; anything longer was not written by us.
constexpr uintmax_t kMaxStagingRecordBytes = 64 * 1024;
constexpr std::string_view kStagingSuffix = ".partial";
constexpr std::string_view kStagingMarkPrefix = ".vellumora-staging-";
// A mark is a UUID; a longer one, or other characters, were not written by us.
constexpr size_t kMaxStagingMarkChars = 36;

// "." + package name + ".partial".
std::string staging_name(std::string_view package) { return "." + std::string(package) + std::string(kStagingSuffix); }

bool is_staging_folder_name(std::string_view name) {
  return name.size() > kStagingSuffix.size() + 1 && name.front() == '.' && name.ends_with(kStagingSuffix);
}

bool is_staging_mark(std::string_view mark) {
  return !mark.empty() && mark.size() <= kMaxStagingMarkChars &&
         std::all_of(mark.begin(), mark.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

// The mark's file inside the staging folder.
std::string staging_mark_path(const std::string& staging, std::string_view mark) {
  return staging + "/" + std::string(kStagingMarkPrefix) + std::string(mark);
}

Result<std::string> staging_records_folder() {
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return *data + "/" + std::string(kStagingRecordsFolder);
}

// The record of one staging folder, removed when this goes. Without a
// records folder the export still runs; only a kill would then leave its folder.
class StagingRecord {
 public:
  explicit StagingRecord(std::string staging) : staging_(std::move(staging)), mark_(new_uuid_v4()) {
    auto folder = staging_records_folder();
    if (!folder || !create_folders(*folder)) return;
    path_ = *folder + "/" + mark_ + std::string(kStagingRecordExtension);
    if (!write_file_atomically(path_, write_json(Json{{"path", staging_}, {"mark", mark_}}), "handoff staging record")) {
      path_.clear();
    }
  }
  ~StagingRecord() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  StagingRecord(const StagingRecord&) = delete;
  StagingRecord& operator=(const StagingRecord&) = delete;

  // The folder exists now: the mark goes in before anything else does. Without
  // a record, or when the mark cannot be made, a kill leaves the folder.
  void made() const {
    if (path_.empty()) return;
    const int fd = ::open(staging_mark_path(staging_, mark_).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }

  // The mark taken out, as the folder is about to become the package.
  [[nodiscard]] Status unmark() const {
    if (::unlink(staging_mark_path(staging_, mark_).c_str()) != 0 && errno != ENOENT) {
      return fail(system_error_text(errno));
    }
    return ok();
  }

 private:
  std::string staging_;
  std::string mark_;
  std::string path_;
};

// What a record names now: the folder the host made (marked, or still empty
// from a kill before its mark); nothing of ours (an unreadable record, the
// folder went, or something else stands there); or a place that cannot be
// looked at now (its parent folder is missing: a drive that is not there).
enum class RecordedFolder { Ours, OursEmpty, Gone, Unreachable };

RecordedFolder recorded_folder_state(const Json& record, std::string& path) {
  if (!record.is_object() || !record.contains("path") || !record["path"].is_string()) return RecordedFolder::Gone;
  path = record["path"].get<std::string>();
  const fs::path staged(path);
  if (!staged.is_absolute() || !is_staging_folder_name(staged.filename().string())) return RecordedFolder::Gone;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    struct stat parent {};
    return ::stat(staged.parent_path().c_str(), &parent) != 0 ? RecordedFolder::Unreachable : RecordedFolder::Gone;
  }
  if (!S_ISDIR(st.st_mode)) return RecordedFolder::Gone;
  const auto mark = record.contains("mark") && record["mark"].is_string() ? record["mark"].get<std::string>() : "";
  struct stat marked {};
  if (is_staging_mark(mark) && ::lstat(staging_mark_path(path, mark).c_str(), &marked) == 0 && S_ISREG(marked.st_mode)) {
    return RecordedFolder::Ours;
  }
  std::error_code ec;
  return fs::is_empty(staged, ec) && !ec ? RecordedFolder::OursEmpty : RecordedFolder::Gone;
}

// Removes the staging folder (and its record) on every way out but the
// finished one; the finished one keeps its folder and drops the record.
class StagingGuard {
 public:
  StagingGuard(std::string path, std::unique_ptr<StagingRecord> record)
      : path_(std::move(path)), record_(std::move(record)) {}
  ~StagingGuard() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  void release() { path_.clear(); }
  // The staging folder's mark taken out (see StagingRecord::unmark).
  [[nodiscard]] Status unmark() const { return record_ ? record_->unmark() : ok(); }

 private:
  std::string path_;
  std::unique_ptr<StagingRecord> record_;  // goes after the folder
};

}  // namespace

std::string sanitize_handoff_name(std::string_view name, std::string_view fallback) {
  const std::string_view trimmed = trim_unicode(name);
  std::string out;
  size_t chars = 0;
  bool last_dash = false;
  // The bytes cap cuts after the last whole character the user sees, so a
  // joined emoji sequence stays whole or goes.
  size_t whole = 0;
  bool cut = false;
  for (size_t i = 0; i < trimmed.size() && chars < kMaxNameChars;) {
    const size_t start = i;
    const char32_t c = next_code_point(trimmed, i);
    const size_t before = out.size();
    if (is_separator(c) || c == U'-') {
      if (last_dash) continue;
      out.push_back('-');
      last_dash = true;
    } else {
      out.append(trimmed.substr(start, i - start));
      last_dash = false;
    }
    if (out.size() > kMaxNameBytes) {
      out.resize(before);
      cut = true;
      break;
    }
    ++chars;
    size_t next = i;
    const bool open = c == 0x200D || (i < trimmed.size() && extends_previous(next_code_point(trimmed, next)));
    if (!open) whole = out.size();
  }
  if (cut) out.resize(whole);
  const auto trimmable = [](char c) { return c == ' ' || c == '-' || c == '.'; };
  size_t begin = 0;
  size_t end = out.size();
  while (begin < end && trimmable(out[begin])) ++begin;
  while (end > begin && trimmable(out[end - 1])) --end;
  out = out.substr(begin, end - begin);
  return out.empty() ? std::string(fallback) : out;
}

namespace {

// A Markdown table cell: line breaks become spaces and "|" is escaped.
std::string escape_markdown_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else if (c == '\n') {
      out.push_back(' ');
    } else if (c == '|') {
      out += "\\|";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A code span whose fence is longer than any back-quote run inside it.
std::string markdown_code_span(std::string_view text) {
  // Inside a table the bar still ends the cell, and a line break ends the row.
  const std::string content = escape_markdown_cell(text);
  size_t longest = 0;
  size_t run = 0;
  for (char c : content) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = !content.empty() && (content.front() == '`' || content.back() == '`');
  return fence + (pad ? " " : "") + content + (pad ? " " : "") + fence;
}

// The Markdown with the copied-media section appended.
std::string append_handoff_media_table(std::string_view markdown, const std::vector<HandoffExportAssetRecord>& records) {
  size_t end = markdown.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(markdown[end - 1]))) --end;
  std::string out(markdown.substr(0, end));
  out += "\n\n## 已复制媒体文件\n\n";
  out += "| 类型 | 名称 | 节点 ID | 相对路径 | 状态 |\n";
  out += "| --- | --- | --- | --- | --- |\n";
  for (const auto& r : records) {
    out += "| " + escape_markdown_cell(r.media_type) + " | " + escape_markdown_cell(r.label) + " | " +
           markdown_code_span(r.node_id) + " | " + markdown_code_span(r.relative_path) + " | 已复制 |\n";
  }
  return out;
}

}  // namespace

Status verify_handoff_package(const std::string& staging, const std::vector<HandoffExportAssetRecord>& records) {
  for (std::string_view file : {kManifestFile, kMarkdownFile}) {
    if (!is_regular_file(staging + "/" + std::string(file))) return fail("Handoff package is missing " + std::string(file));
  }
  for (const auto& r : records) {
    const fs::path relative(r.relative_path);
    bool plain = !r.relative_path.empty() && !relative.is_absolute() && !relative.has_root_name() &&
                 !relative.has_root_directory();
    for (const auto& part : relative) {
      const std::string name = part.string();
      if (name.empty() || name == "." || name == "..") plain = false;
    }
    if (!plain) return fail("Invalid relative handoff path: " + r.relative_path);
    if (!is_regular_file(staging + "/" + r.relative_path)) return fail("Handoff asset copy is missing: " + r.asset_id);
  }
  return ok();
}

HandoffSteps system_handoff_steps() {
  HandoffSteps steps;
  steps.resolve_asset = [](const std::string& asset_id) {
    return resolve_asset_reference_path(std::string(kAssetReferencePrefix) + asset_id);
  };
  steps.create_folder = [](const std::string& folder) -> Status {
    if (::mkdir(folder.c_str(), 0755) != 0) return fail(system_error_text(errno));
    return ok();
  };
  steps.copy_file = copy_in_kernel;
  steps.write_file = write_new_file;
  steps.move_folder = [](const std::string& from, const std::string& to) -> Status {
    // RENAME_NOREPLACE: a folder that appeared at the name meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      return fail(system_error_text(errno));
    }
    return ok();
  };
  return steps;
}

Result<HandoffExportResult> export_handoff_package(const HandoffExportRequest& request, const UserChosenPaths* chosen,
                                                   const HandoffSteps& steps) {
  const std::string output_text(trim_unicode(request.output_directory));
  std::error_code ec;
  if (output_text.empty() || !fs::is_directory(output_text, ec)) {
    return fail("The selected export directory is not available");
  }
  const auto output = canonical_existing(output_text);
  if (!output) return fail("Failed to resolve export directory: " + system_error_text(errno));
  // Only a folder the user picked in this run: the page cannot name one of its own.
  if (chosen == nullptr || !chosen->covers(*output)) return fail("The selected export directory is not available");

  const std::string name = sanitize_handoff_name(request.package_name, kDefaultPackageName);
  std::string final_path;
  std::string staging_path;
  std::unique_ptr<StagingRecord> record;
  for (int i = 0; i <= kMaxNameSuffix; ++i) {
    const std::string candidate = i == 0 ? name : name + "-" + std::to_string(i);
    const std::string at = *output + "/" + candidate;
    const std::string staged = *output + "/" + staging_name(candidate);
    if (!nothing_at(at) || !nothing_at(staged)) continue;
    record = std::make_unique<StagingRecord>(staged);
    if (auto made = steps.create_folder(staged); !made) return fail("Failed to create handoff directory: " + made.error());
    record->made();
    final_path = at;
    staging_path = staged;
    break;
  }
  if (staging_path.empty()) return fail("Failed to allocate a unique handoff directory");
  StagingGuard guard(staging_path, std::move(record));
  const auto staging = canonical_existing(staging_path);
  if (!staging) return fail("Failed to resolve handoff directory: " + system_error_text(errno));

  if (auto made = steps.create_folder(*staging + "/media"); !made) {
    return fail("Failed to create media directory: " + made.error());
  }

  std::vector<HandoffExportAssetRecord> records;
  std::vector<std::string> uncopied;
  for (size_t n = 1; n <= request.assets.size(); ++n) {
    const HandoffExportAsset& asset = request.assets[n - 1];
    auto source = steps.resolve_asset(asset.asset_id);
    if (!source) {
      uncopied.push_back(asset.asset_id);
      continue;
    }
    const std::string file_name = number_with_three_digits(n) + "-" + sanitize_handoff_name(asset.media_type, "media") +
                                  "-" + sanitize_handoff_name(asset.asset_id, "asset") + "." + copy_extension(*source);
    if (!steps.copy_file(*source, *staging + "/media/" + file_name)) {
      uncopied.push_back(asset.asset_id);
      continue;
    }
    records.push_back({asset.asset_id, asset.node_id, asset.media_type, asset.label, "media/" + file_name, std::nullopt});
  }
  if (!uncopied.empty()) {
    std::string ids;
    for (const auto& id : uncopied) ids += (ids.empty() ? "" : ",") + id;
    return fail("handoff-assets-unavailable:" + ids);
  }

  auto manifest = manifest_text(request.manifest_json, records);
  if (!manifest) return fail(manifest.error());
  if (auto w = steps.write_file(*staging + "/" + std::string(kManifestFile), *manifest); !w) {
    return fail("Failed to write handoff manifest: " + w.error());
  }
  if (auto w = steps.write_file(*staging + "/" + std::string(kMarkdownFile),
                                append_handoff_media_table(request.markdown, records));
      !w) {
    return fail("Failed to write handoff document: " + w.error());
  }
  if (auto verified = verify_handoff_package(*staging, records); !verified) return fail(verified.error());
  // A kill between the mark's removal and the move leaves the finished package
  // under its staging name, kept: nothing shows it is ours any more.
  if (auto unmarked = guard.unmark(); !unmarked) return fail("Failed to finalize handoff directory: " + unmarked.error());
  if (auto moved = steps.move_folder(*staging, final_path); !moved) {
    return fail("Failed to finalize handoff directory: " + moved.error());
  }
  guard.release();

  const auto finished = canonical_existing(final_path);
  if (!finished) return fail("Failed to resolve completed handoff directory: " + system_error_text(errno));
  HandoffExportResult result;
  result.directory = *finished;
  result.manifest_path = *finished + "/" + std::string(kManifestFile);
  result.markdown_path = *finished + "/" + std::string(kMarkdownFile);
  result.copied_asset_count = records.size();
  result.missing_asset_count = 0;
  result.assets = std::move(records);
  return result;
}

}  // namespace vz

namespace vz {

size_t remove_abandoned_handoff_staging() {
  auto folder = staging_records_folder();
  if (!folder) return 0;
  std::error_code ec;
  size_t removed = 0;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path record_path = it->path();
    const std::string name = record_path.filename().string();
    if (!it->is_regular_file(ec)) continue;
    // The temporary file of a record whose write was cut short.
    if (name.starts_with(".") && name.find(std::string(kStagingRecordExtension) + ".tmp-") != std::string::npos) {
      ::unlink(record_path.c_str());
      continue;
    }
    if (record_path.extension() != kStagingRecordExtension || it->file_size(ec) > kMaxStagingRecordBytes) continue;
    std::ifstream in(record_path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Json record = parse_json(text).value_or(Json(nullptr));
    std::string staging;
    const RecordedFolder state = recorded_folder_state(record, staging);
    if (state == RecordedFolder::Unreachable) continue;
    if (state == RecordedFolder::Ours || state == RecordedFolder::OursEmpty) {
      std::error_code removal;
      // An incomplete record vouches only for an empty folder: never more than that goes.
      if (state == RecordedFolder::Ours) fs::remove_all(staging, removal);
      else fs::remove(staging, removal);
      if (removal) continue;  // tried again at the next start
      ++removed;
    }
    ::unlink(record_path.c_str());
  }
  return removed;
}

}  // namespace vz
