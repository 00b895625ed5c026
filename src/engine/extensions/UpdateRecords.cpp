/*
 * Turns the records of a finish into JSON text and reads them back, checking the form and the
 * names before a caller uses them. The journal and the record of archives share one form for
 * archives, written by writeArchives and read by readArchives. The two records bound to a manifest
 * carry its digest and read as empty when asked for under another one. The pointer is stored
 * relative to the writable folder where possible and resolved against it again when read. A
 * damaged journal or record of archives is refused as a whole, while a refetch list loses just its
 * bad entries.
 */
#include "engine/extensions/UpdateRecords.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"
#include "engine/extensions/AssetFiles.h"
#include "engine/extensions/Manifest.h"
#include "engine/extensions/StorageTree.h"
#include "engine/extensions/UpdatePaths.h"
#include "engine/platform/FileUtils.h"

namespace gale {
namespace extension {

namespace fs = std::filesystem;

namespace {

// The writing helpers are templates because they serve two streams: a StringBuffer for the bound
// records and a JournalStream for the journal.
template <typename Writer>
void writeString(Writer& writer, const std::string& text) {
  // The length is given so that a name with a zero byte in it is written whole; readString takes
  // the length back in the same way.
  writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// "file": ..., "md5": ... inside an open object: a file and its digest, as every record names one.
template <typename Writer>
void writeFileAndDigest(Writer& writer, const std::string& file, const std::string& md5) {
  writer.Key("file");
  writeString(writer, file);
  writer.Key("md5");
  writeString(writer, md5);
}

// {"ARCHIVE": {"md5": ..., "files": [{"file": ..., "md5": ...}, ...]}, ...}
template <typename Writer>
void writeArchives(Writer& writer, const ArchiveRecord& archives) {
  writer.StartObject();
  for (const auto& [archive, placed] : archives) {
    writeString(writer, archive);
    writer.StartObject();
    writer.Key("md5");
    writeString(writer, placed.md5);
    writer.Key("files");
    writer.StartArray();
    for (const ExtractedFile& file : placed.files) {
      writer.StartObject();
      writeFileAndDigest(writer, file.path, file.md5);
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndObject();
}

bool readString(const rapidjson::Value& doc, const char* name, std::string* out) {
  auto it = doc.FindMember(name);
  // `doc` must be an object, since FindMember requires one. A missing member and one that is not a
  // string both give false and leave *out as it was.
  if (it == doc.MemberEnd() || !it->value.IsString()) return false;
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// Reads what writeArchives wrote. Every name must be a path inside the storage, and no file one
// of the update's own: whoever changed it, it never names anything else.
bool readArchives(const rapidjson::Value& value, ArchiveRecord* archives, std::string* error) {
  if (!value.IsObject()) {
    setError(error, "its archives are not an object");
    return false;
  }
  // The map fills as the loop runs, so after a false it may still hold the archives read before
  // the bad one, and the caller must drop it. An archive named twice keeps its last entry.
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
    const std::string archive(it->name.GetString(), it->name.GetStringLength());
    const rapidjson::Value& entry = it->value;
    ArchiveFiles placed;
    auto files = entry.IsObject() ? entry.FindMember("files") : entry.MemberEnd();
    if (!Manifest::isSafeRelativePath(archive) || !entry.IsObject() ||
        !readString(entry, "md5", &placed.md5) || files == entry.MemberEnd() ||
        !files->value.IsArray()) {
      setError(error, "the archive \"" + archive + "\" is not named as a record names one");
      return false;
    }
    for (const auto& file : files->value.GetArray()) {
      ExtractedFile extracted;
      // One bad file refuses the whole record: a shortened list would pass for everything the
      // archive placed, and a lost file among the dropped ones would go unnoticed.
      if (!file.IsObject() || !readString(file, "file", &extracted.path) ||
          !readString(file, "md5", &extracted.md5) ||
          !Manifest::isSafeRelativePath(extracted.path) || isUpdateOwnPath(extracted.path)) {
        setError(error, "a file of the archive \"" + archive + "\" is not a file of the storage");
        return false;
      }
      placed.files.push_back(std::move(extracted));
    }
    (*archives)[archive] = std::move(placed);
  }
  return true;
}

// The storage as the pointer names it: relative to the writable folder when it lies inside it,
// so that a writable folder that is moved or renamed still finds its storage.
std::string pointerText(const std::string& storage) {
  // Both paths end in '/', so the comparison below matches whole folder names: with the writable
  // folder "/data/app/", the storage "/data/app/store/" is named "store/", while
  // "/data/app2/store/" keeps its full path. A storage that is the writable folder itself also
  // keeps its full path, as the sizes are equal, so the name does not become empty.
  const std::string canonical = canonicalStoragePath(storage);
  const std::string writable = canonicalStoragePath(FileUtils::getInstance()->getWritablePath());
  std::string named = canonical;
  if (canonical.size() > writable.size() && canonical.compare(0, writable.size(), writable) == 0)
    named = canonical.substr(writable.size());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("storage");
  writeString(writer, named);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Writes the record `name` of the storage, bound to the manifest of digest `manifestDigest`:
// {"manifest": DIGEST, KEY: what `value` writes}. Removes it instead when there is nothing to say.
// False when it cannot be written.
template <typename Value>
bool writeBoundRecord(const std::string& storage, const char* name,
                      const std::string& manifestDigest, bool nothing, const char* key, Value value,
                      std::string* error) {
  // Plain joining, so `storage` must end in '/'.
  const std::string path = storage + name;
  std::string reason;
  // A missing file reads back as an empty result, so an empty record needs no file.
  if (nothing) {
    if (kindAt(path) >= 0) removeAndFlush(path);
    return true;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("manifest");
  writeString(writer, manifestDigest);
  writer.Key(key);
  // `value` must write exactly one JSON value, because it stands right after a key.
  value(writer);
  writer.EndObject();
  // The name is cleared before the new text goes there, and a name that cannot be cleared stops
  // the write. Either step leaves its cause in `reason`.
  if (clearOwnName(path, &reason) &&
      replaceFileWhole(path, buffer.GetString(), buffer.GetSize(), &reason))
    return true;
  setError(error, "cannot write " + path + ": " + reason);
  return false;
}

// Why the text of kArchivesFileName cannot be used ("" when it can): `archives` receives what it
// says when it names the manifest of digest `manifestDigest`.
std::string parseArchivesRecord(const std::string& text, const std::string& manifestDigest,
                                ArchiveRecord* archives) {
  rapidjson::Document doc;
  std::string reason;
  std::string named;
  if (!parseJson(text, doc, &reason)) return "it is not JSON (" + reason + ")";
  auto list = doc.IsObject() ? doc.FindMember("archives") : doc.MemberEnd();
  if (!doc.IsObject() || !readString(doc, "manifest", &named) || list == doc.MemberEnd())
    return "it is not a record of archives";
  // Left by the finish of another manifest: nothing is known.
  if (!sameDigest(named, manifestDigest)) return std::string();
  // Each failure in readArchives sets a text. That matters here, because an empty reason would be
  // taken for success.
  if (!readArchives(list->value, archives, &reason)) return reason;
  return std::string();
}

}  // namespace

// Returns nothing: a failed write is kept in the stream, so the caller has to look at failure()
// afterwards. With a stream that has no replacement the same call just counts, which gives the
// size of the text through bytes().
void writeJournalText(const Journal& journal, JournalStream* stream) {
  rapidjson::Writer<JournalStream> writer(*stream);
  writer.StartObject();
  writer.Key("replaces");
  writeString(writer, journal.replaces);
  writer.Key("digest");
  writeString(writer, journal.digest);
  writer.Key("moves");
  writer.StartArray();
  for (const FinishMove& move : journal.record.moves) {
    writer.StartObject();
    writeFileAndDigest(writer, move.file, move.md5);
    writer.Key("asset");
    writeString(writer, move.asset);
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("archives");
  writeArchives(writer, journal.record.archives);
  writer.Key("manifest");
  // Taken through manifest(), because record.manifest is empty when the text is shared.
  writeString(writer, journal.manifest());
  writer.EndObject();
  // Put hands over full pieces of 65536 bytes. For a text of 70000 bytes the last 4464 are still
  // in the buffer here and would be lost without a flush.
  stream->Flush();
}

// Fills *journal while it checks, so after a false it may be half filled and must not be used.
bool parseJournal(const std::string& text, Journal* journal, std::string* error) {
  rapidjson::Document doc;
  std::string reason;
  if (!parseJson(text, doc, &reason)) {
    setError(error, "it is not JSON (" + reason + ")");
    return false;
  }
  auto moves = doc.IsObject() ? doc.FindMember("moves") : doc.MemberEnd();
  if (!doc.IsObject() || moves == doc.MemberEnd() || !moves->value.IsArray() ||
      !readString(doc, "replaces", &journal->replaces) ||
      !readString(doc, "digest", &journal->digest) ||
      !readString(doc, "manifest", &journal->record.manifest)) {
    setError(error, "it is not a journal of an update's finish");
    return false;
  }
  for (const auto& entry : moves->value.GetArray()) {
    FinishMove move;
    // A move of an earlier layout is a bare path: its digest is unknown.
    if (entry.IsString()) {
      move.file.assign(entry.GetString(), entry.GetStringLength());
    } else if (!entry.IsObject() || !readString(entry, "file", &move.file) ||
               !readString(entry, "md5", &move.md5) || !readString(entry, "asset", &move.asset)) {
      setError(error, "it is not a journal of an update's finish");
      return false;
    }
    // Comes before the path checks, so that a bare path or an empty asset is checked under its
    // final name: the move "res/a.png" without an asset belongs to the asset "res/a.png".
    if (move.asset.empty()) move.asset = move.file;
    // A journal names files inside its storage only, whoever wrote it.
    if (!Manifest::isSafeRelativePath(move.file) || !Manifest::isSafeRelativePath(move.asset)) {
      setError(error, "it names a file outside its storage");
      return false;
    }
    // Such a move could overwrite the journal being completed, or put a manifest in place before
    // the files it names.
    if (isUpdateOwnPath(move.file)) {
      setError(error, "it names " + move.file + ", a file of the update's own");
      return false;
    }
    journal->record.moves.push_back(std::move(move));
  }
  // A journal of an earlier layout names no archives: their files count as unknown.
  auto archives = doc.FindMember("archives");
  if (archives != doc.MemberEnd() &&
      !readArchives(archives->value, &journal->record.archives, error))
    return false;
  // The digest is computed again from the text just read, so a manifest changed inside otherwise
  // valid JSON is refused too.
  if (!sameDigest(journal->digest, textMd5(journal->record.manifest))) {
    setError(error, "its manifest does not match its digest");
    return false;
  }
  return true;
}

std::string storageOfPointer(const std::string& text) {
  rapidjson::Document doc;
  std::string named;
  if (!parseJson(text, doc) || !doc.IsObject() || !readString(doc, "storage", &named))
    return std::string();
  // An absolute path is accepted wherever it lies, since pointerText writes one for a storage
  // outside the writable folder. One with a zero byte is refused: system calls stop at that byte
  // and would act on a shorter path.
  if (!named.empty() && named.front() == '/')
    return named.find('\0') == std::string::npos ? asFolder(named) : std::string();
  if (!Manifest::isSafeRelativePath(named, true)) return std::string();
  // Resolved against the writable folder of this run: "store/" under "/data/app/" gives
  // "/data/app/store/", and after a move to "/data/new/" it gives "/data/new/store/". The joining
  // needs a writable path that ends in '/'.
  return asFolder(FileUtils::getInstance()->getWritablePath() + named);
}

void writePointer(const std::string& storage) {
  const std::string path = finishPointerPath(storage);
  const std::string folder = withoutSlash(fs::path(path).parent_path().string());
  std::string reason;
  std::error_code fsError;
  // The folder is cleared first because create_directories accepts a link to a folder as a folder
  // that exists, and the pointer would then be written through it. Its return value is false for a
  // folder already there, so fsError decides.
  if (clearOwnFolder(folder, &reason) && (fs::create_directories(folder, fsError), !fsError) &&
      clearOwnName(path, &reason)) {
    struct stat storageInfo {};
    struct stat folderInfo {};
    // A flush of the storage's disk does not reach another disk. If either stat fails the disks
    // count as different, and the pointer is flushed at once.
    const bool sameDisk = ::stat(storage.c_str(), &storageInfo) == 0 &&
                          ::stat(folder.c_str(), &folderInfo) == 0 &&
                          storageInfo.st_dev == folderInfo.st_dev;
    const std::string text = pointerText(storage);
    if (replaceFileWhole(
            path, text.data(), text.size(), &reason,
            sameDisk ? FileReplacement::Durability::kByCaller : FileReplacement::Durability::kNow))
      return;
  } else if (fsError) {
    // The folder's creation reports through fsError alone; the other steps have filled `reason`
    // themselves. A failed replaceFileWhole leaves the first branch and reaches the log line with
    // its own reason.
    reason = fsError.message();
  }
  log("AssetsManagerEx: cannot name %s in %s (%s); its next manager finishes an interrupted update",
      storage.c_str(), folder.c_str(), reason.c_str());
}

bool writeRefetch(const std::string& storage, const std::string& manifestDigest,
                  const std::set<std::string>& assets, std::string* error) {
  // An empty set removes the file. The set is sorted and free of duplicates, so the same assets
  // give the same text.
  return writeBoundRecord(
      storage, kRefetchFileName, manifestDigest, assets.empty(), "assets",
      [&assets](auto& writer) {
        writer.StartArray();
        for (const std::string& asset : assets) writeString(writer, asset);
        writer.EndArray();
      },
      error);
}

std::set<std::string> readRefetch(const std::string& storage, const std::string& digest) {
  std::set<std::string> assets;
  const std::string path = storage + kRefetchFileName;
  std::string text;
  std::string reason;
  // The kind is checked before reading, so that a link standing at this name is not read through.
  // Unlike readArchivesRecord, each failure here gives an empty set without a log line.
  if (kindAt(path) != S_IFREG || !readWholeFile(path, &text, &reason, Manifest::kMaxManifestBytes))
    return assets;
  rapidjson::Document doc;
  std::string named;
  if (!parseJson(text, doc) || !doc.IsObject() || !readString(doc, "manifest", &named) ||
      !sameDigest(named, digest))
    return assets;
  auto list = doc.FindMember("assets");
  if (list == doc.MemberEnd() || !list->value.IsArray()) return assets;
  for (const auto& asset : list->value.GetArray()) {
    // A bad entry is skipped and the rest kept, because each asset stands for itself and the
    // others still have to be fetched again.
    if (!asset.IsString()) continue;
    std::string key(asset.GetString(), asset.GetStringLength());
    if (Manifest::isSafeRelativePath(key)) assets.insert(std::move(key));
  }
  return assets;
}

bool writeArchivesRecord(const std::string& storage, const std::string& manifestDigest,
                         const ArchiveRecord& archives, std::string* error) {
  return writeBoundRecord(
      storage, kArchivesFileName, manifestDigest, archives.empty(), "archives",
      [&archives](auto& writer) { writeArchives(writer, archives); }, error);
}

ArchiveRecord readArchivesRecord(const std::string& storage, const std::string& manifestDigest) {
  ArchiveRecord archives;
  // Having no record is an ordinary state, so it returns before the read that would otherwise end
  // in a log line.
  if (kindAt(storage + kArchivesFileName) < 0) return archives;
  std::string text;
  std::string reason;
  // After a good read `reason` is replaced by the parser's answer, so the one test below covers
  // both steps. It is also empty for a record of another manifest, which gives an empty result
  // without a line.
  if (StorageTree(storage).readFile(kArchivesFileName, &text, kMaxArchivesRecordBytes, &reason))
    reason = parseArchivesRecord(text, manifestDigest, &archives);
  if (reason.empty()) return archives;
  log("AssetsManagerEx: %s%s cannot be used (%s); the files of its archives count as unknown",
      storage.c_str(), kArchivesFileName, reason.c_str());
  // A new record, because `archives` may hold entries read before the damaged one.
  return ArchiveRecord();
}

std::set<std::string> assetsToRefetch(const std::string& storagePath,
                                      const std::string& manifestDigest) {
  // The slash is added here because the reader joins folder and name directly: "/s" would
  // otherwise give "/s.update.refetch", a name beside the storage.
  return readRefetch(asFolder(storagePath), manifestDigest);
}

ArchiveRecord archivesOf(const std::string& storagePath, const std::string& manifestDigest) {
  return readArchivesRecord(asFolder(storagePath), manifestDigest);
}

}  // namespace extension
}  // namespace gale
