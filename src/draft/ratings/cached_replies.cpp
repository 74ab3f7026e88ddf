#include "draft/ratings/cached_replies.h"


#include <algorithm>
#include <ctime>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "draft/ratings/seventeenlands_client.h"
#include "util/ascii_text.h"
#include "util/file_stamp.h"
#include "util/unicode.h"

namespace quor::draft::ratings::detail {
namespace {

namespace fs = std::filesystem;

using util::FileStamp;

// Parsed cached replies by path, shared by every caller in the process.
class ParsedReplyMemo {
 public:
  // The file's ratings (none when it does not read), parsed at most once per version
  // once that version has settled.
  std::shared_ptr<const IndexedRatings> get(const fs::path& folder, const CachedReplyName& name, const fs::path& path) {
    const std::optional<FileStamp> stamp = util::file_stamp(path, util::StampOf::any);
    if (!stamp) return nullptr;
    {
      std::lock_guard lock(mutex_);
      const Files& files = folders_[folder.native()];
      if (auto found = files.find(path.native()); found != files.end() && found->second.stamp == *stamp) {
        return found->second.ratings;
      }
    }
    std::shared_ptr<const IndexedRatings> ratings;
    if (std::optional<CachedRatings> loaded = load_cached_ratings_file(name.set, name.format, path)) {
      auto indexed = std::make_shared<IndexedRatings>();
      indexed->ratings = *loaded->ratings;
      indexed->best_by_name_key = index_ratings_by_name_key(indexed->ratings);
      ratings = std::move(indexed);
    }
    std::lock_guard lock(mutex_);
    if (util::stamp_has_settled(*stamp, std::time(nullptr))) {
      folders_[folder.native()][path.native()] = Entry{*stamp, ratings};
    } else {
      folders_[folder.native()].erase(path.native());
    }
    return ratings;
  }

  // Forgets the files of `folder` that were not listed this time.
  void keep_only(const fs::path& folder, const std::unordered_set<std::string>& listed) {
    std::lock_guard lock(mutex_);
    std::erase_if(folders_[folder.native()], [&](const auto& item) { return !listed.contains(item.first); });
  }

 private:
  struct Entry {
    FileStamp stamp;
    std::shared_ptr<const IndexedRatings> ratings;
  };
  using Files = std::unordered_map<std::string, Entry>;  // by path
  std::mutex mutex_;
  std::unordered_map<std::string, Files> folders_;  // by folder
};

ParsedReplyMemo& parsed_reply_memo() {
  static ParsedReplyMemo memo;
  return memo;
}

// A file of the folder whose name is a cached reply's.
struct ReplyFile {
  CachedReplyName name;
  fs::path path;
};

// The cached-reply files of `folder`, sorted by set, format and path; none when the folder
// cannot be listed.
std::vector<ReplyFile> read_reply_files(const fs::path& folder) {
  std::vector<ReplyFile> files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return {};
  while (entries != fs::directory_iterator()) {
    const std::string file_name = entries->path().filename().native();
    if (util::is_valid_utf8(file_name)) {
      if (std::optional<CachedReplyName> name = parse_cached_reply_name(file_name)) {
        files.push_back({std::move(*name), entries->path()});
      }
    }
    if (entries.increment(error); error) break;
  }
  std::sort(files.begin(), files.end(), [](const ReplyFile& a, const ReplyFile& b) {
    if (a.name.set != b.name.set) return a.name.set < b.name.set;
    if (a.name.format != b.name.format) return a.name.format < b.name.format;
    return a.path < b.path;
  });
  return files;
}

// A folder's stamp taken when its listing may be kept: a file added, removed or renamed
// changes the folder's modification time; none while it has not settled.
std::optional<FileStamp> settled_folder_stamp(const fs::path& folder) {
  std::optional<FileStamp> stamp = util::file_stamp(folder, util::StampOf::folder);
  if (!stamp || !util::stamp_has_settled(*stamp, std::time(nullptr))) return std::nullopt;
  return stamp;
}

// The cached-reply files of each folder, kept while the folder is unchanged, so that a
// pick does not list the folder again.
class FolderListingMemo {
 public:
  std::optional<std::vector<ReplyFile>> get(const fs::path& folder) {
    const std::optional<FileStamp> stamp = settled_folder_stamp(folder);
    if (!stamp) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = listings_.find(folder.native());
    if (found == listings_.end() || !(found->second.stamp == *stamp)) return std::nullopt;
    return found->second.files;
  }

  // Keeps `files`, listed just now, while the folder is settled (else forgets it).
  void put(const fs::path& folder, const std::vector<ReplyFile>& files) {
    const std::optional<FileStamp> stamp = settled_folder_stamp(folder);
    std::lock_guard lock(mutex_);
    if (!stamp) {
      listings_.erase(folder.native());
      return;
    }
    listings_.insert_or_assign(folder.native(), Listing{*stamp, files});
  }

 private:
  struct Listing {
    FileStamp stamp;
    std::vector<ReplyFile> files;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;  // by folder
};

FolderListingMemo& folder_listing_memo() {
  static FolderListingMemo memo;
  return memo;
}

}  // namespace

std::optional<CachedReplyName> parse_cached_reply_name(std::string_view file_name) {
  constexpr std::string_view kPrefix = "ratings_";
  constexpr std::string_view kSuffix = ".json";
  if (file_name.size() < kPrefix.size() + kSuffix.size() || !file_name.starts_with(kPrefix) ||
      !file_name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view middle = file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
  const std::size_t split = middle.find('_');
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view set = middle.substr(0, split);
  const std::string_view format = middle.substr(split + 1);
  if (set.empty() || format.empty() || !util::is_ascii_alphanumeric(set) || !util::is_ascii_alphanumeric(format)) {
    return std::nullopt;
  }
  return CachedReplyName{util::to_upper_ascii(set), std::string(format)};
}

std::vector<CachedReply> list_cached_replies(const fs::path& folder) {
  std::vector<ReplyFile> files;
  if (std::optional<std::vector<ReplyFile>> listed = folder_listing_memo().get(folder)) {
    files = std::move(*listed);
  } else {
    files = read_reply_files(folder);
    folder_listing_memo().put(folder, files);
  }

  ParsedReplyMemo& memo = parsed_reply_memo();
  std::vector<CachedReply> replies;
  std::unordered_set<std::string> listed;
  for (ReplyFile& file : files) {
    listed.insert(file.path.native());
    if (std::shared_ptr<const IndexedRatings> ratings = memo.get(folder, file.name, file.path)) {
      replies.push_back({std::move(file.name.set), std::move(file.name.format), std::move(file.path), std::move(ratings)});
    }
  }
  memo.keep_only(folder, listed);
  return replies;
}

}  // namespace quor::draft::ratings::detail
