#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/FileReplacement.h"

namespace gale {
namespace extension {

// The records a hot update's finish keeps, as text on disk: the journal (kJournalFileName), the
// pointer that names the storage in the writable folder (kPointerFolder), and the records bound to
// the digest of the storage's manifest (kRefetchFileName, kArchivesFileName). Whoever changed a
// record, every file it is read to name lies inside its storage.

// A pointer is one path.
constexpr size_t kMaxPointerBytes = 64u << 10;
// The digest a journal gives for a storage that had no manifest.
constexpr const char* kNoManifest = "none";

// A journal as read back (or as just written): what the finish does, and the storage states it
// may be completed from.
struct Journal {
  FinishRecord record;
  std::string replaces;  // digest of the manifest it replaces, or kNoManifest
  std::string digest;    // digest of record.manifest
  // Known only to the finish that wrote it: the new manifest's copy as written beside its place.
  FileIdentity nextIdentity;

  const std::string& manifest() const {
    return record.sharedManifest ? *record.sharedManifest : record.manifest;
  }
};

// A rapidjson output stream that counts what is written, and hands it in pieces to `replacement`
// when there is one: a large journal is never held whole in memory.
class JournalStream {
 public:
  using Ch = char;
  explicit JournalStream(FileReplacement* replacement = nullptr)
      : _replacement(replacement), _piece(replacement != nullptr ? new char[kPiece] : nullptr) {}
  void Put(char c) {
    ++_bytes;
    if (_replacement == nullptr) return;
    _piece[_used++] = c;
    if (_used == kPiece) Flush();
  }
  void Flush() {
    if (_replacement != nullptr && _used > 0 && _failure.empty())
      _replacement->write(_piece.get(), _used, &_failure);
    _used = 0;
  }
  size_t bytes() const { return _bytes; }
  const std::string& failure() const { return _failure; }

 private:
  static constexpr size_t kPiece = 1 << 16;
  FileReplacement* _replacement;
  std::unique_ptr<char[]> _piece;
  size_t _used = 0;
  size_t _bytes = 0;
  std::string _failure;
};

// The journal's text, into `stream`.
void writeJournalText(const Journal& journal, JournalStream* stream);
// The journal that `text` holds; false, with *error saying why, when it cannot be used.
bool parseJournal(const std::string& text, Journal* journal, std::string* error);

// The storage a pointer names, or "" when it is not a pointer.
std::string storageOfPointer(const std::string& text);
// Writes the pointer; a finish goes on without it (the storage's next manager completes it). On
// the storage's own disk it is flushed with the storage, before the journal; elsewhere at once.
void writePointer(const std::string& storage);

// Names the assets of the storage's manifest (digest `manifestDigest`) that are not as it says, or
// removes the list when there are none.
bool writeRefetch(const std::string& storage, const std::string& manifestDigest,
                  const std::set<std::string>& assets, std::string* error);
// Reads kRefetchFileName of `storage`: the assets it names for the manifest of digest `digest`.
std::set<std::string> readRefetch(const std::string& storage, const std::string& digest);

// Names what the storage's archives put in place (`archives`) as belonging to the manifest of
// digest `manifestDigest`, or removes the record when there is nothing to name.
bool writeArchivesRecord(const std::string& storage, const std::string& manifestDigest,
                         const ArchiveRecord& archives, std::string* error);
// What kArchivesFileName says of the manifest of digest `manifestDigest` (see archivesOf).
ArchiveRecord readArchivesRecord(const std::string& storage, const std::string& manifestDigest);

}  // namespace extension
}  // namespace gale
