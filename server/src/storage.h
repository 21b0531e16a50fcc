// Named operations on the store. Handlers say what they need ("the device
// holding this key hash", "merge this setting"); the SQL, always with its
// values as parameters, lives behind these names. Transactions stay with the
// caller (inTransaction on conn()), since only it knows which operations
// must happen together.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db.h"

namespace quelvo {

// A note or an encrypted log entry of one, as a device sends it.
struct NoteRecord {
  std::string id;
  int64_t updated = 0;
  std::string data;  // the record as JSON text, stored and answered as is
  bool entry = false;
  std::string eid;
  std::vector<std::string> supersedes;
  std::optional<int64_t> remind;
  const void *src = nullptr;  // the parsed record in the request body, while the request lasts
};

struct CollectionRecord {
  std::string id;
  int64_t updated = 0;
  bool enc = false;
  std::string data;
};

struct TombstoneRecord {
  std::string id;
  std::string kind;  // "note" or "collection"
  int64_t at = 0;
};

// Who wrote a record: the device (null for the master key) and the page
// session (null when the request named none).
struct Writer {
  Value device;
  Value session;
};

class Storage {
 public:
  explicit Storage(Conn &c) : c_(c) {}
  Conn &conn() { return c_; }
  bool isPostgres() const { return c_.isPostgres(); }
  int64_t freeDiskBytes() { return c_.freeDiskBytes(); }

  // ---- profiles
  struct Profile {
    std::string id, email, gname, gphoto;
    // Administrator role set on this server: 1 made one, -1 taken away, 0 as
    // the configuration says.
    int64_t role = 0;
  };
  void ensureProfile(const std::string &id, int64_t created);
  std::optional<Profile> profile(const std::string &id);
  // The profile's address; empty for the master key's profile.
  std::optional<std::string> profileEmail(const std::string &id);
  std::optional<std::string> profileIdByEmail(const std::string &email);
  void setGoogleLook(const std::string &id, const std::string &gname, const std::string &gphoto);
  void insertProfile(const std::string &id, const std::string &email, const std::string &gname,
                     const std::string &gphoto, int64_t created);
  // The profile with everything it owns: records, files, settings, codes, devices.
  void deleteProfile(const std::string &id);
  struct ProfileClock {
    int64_t clock = 0;
    bool encrypted = false;
  };
  // Locks the profile row until the end of the write transaction.
  std::optional<ProfileClock> lockProfileClock(const std::string &id);
  // Keeps the profile row from being locked for update until the end of the
  // transaction.
  std::optional<int64_t> readProfileClock(const std::string &id);
  void setProfileClock(const std::string &id, int64_t stamp);
  // nullopt: no such profile; an empty inner value: no key bag.
  std::optional<std::optional<std::string>> keybag(const std::string &id, bool lock);
  void setKeybag(const std::string &id, const std::string &text);
  // Readable notes, readable folders and readable files; encrypted ones stay.
  void purgeReadable(const std::string &id, const std::string &encMime);

  // ---- failed attempts per key (client address and kind)
  struct Attempts {
    int64_t since = 0, count = 0;
  };
  std::optional<Attempts> attempts(const std::string &key);
  // Counts one failure, starting a new window when the old one has passed,
  // and forgets windows that have passed.
  void countFailure(const std::string &key, int64_t now, int64_t windowStart);

  // ---- devices
  struct Device {
    std::string id, profileId, tokenHash;
    int64_t lastSeen = 0;
    // What decides whether the profile may still come in, read in the same
    // step as the key: its address and role, whether the address is on the
    // allow list, and the stored open-sign-up switch.
    std::string email;
    int64_t role = 0;
    bool listed = false;
    std::optional<bool> open;
  };
  std::optional<Device> deviceByTokenHash(const std::string &hash);
  void touchDevice(const std::string &id, int64_t now);
  int64_t deviceCount(const std::string &profileId);
  void insertDevice(const std::string &id, const std::string &profileId, const std::string &name,
                    const std::string &tokenHash, int64_t now);
  struct DeviceInfo {
    std::string id, name;
    int64_t lastSeen = 0;
  };
  // Most recently seen first.
  std::vector<DeviceInfo> devices(const std::string &profileId);
  // Whether the device existed in that profile.
  bool deleteDevice(const std::string &id, const std::string &profileId);

  // ---- who may enter, and the server's own settings on top of its configuration
  bool emailListed(const std::string &email);
  // The stored open-sign-up switch; nothing when it was never set here.
  std::optional<bool> signUpOpen();
  void setSignUpOpen(bool open);
  struct Allowed {
    std::string email;
    int64_t added = 0;
  };
  std::vector<Allowed> allowedEmails();  // oldest first
  void allowEmail(const std::string &email, int64_t added);
  // Remembers the removal, so that an address of the configuration stays
  // removed across restarts.
  void unallowEmail(const std::string &email, int64_t at);
  // An address of the configuration joins the list unless it was removed here.
  void seedAllowedEmail(const std::string &email, int64_t added);
  std::optional<int64_t> roleByEmail(const std::string &email);
  void setRole(const std::string &profileId, int64_t role);
  struct UserRow {
    std::string id, name, email;
    int64_t notes = 0, lastLogin = 0, role = 0;
  };
  // Profiles with an address, by address.
  std::vector<UserRow> users();
  // Per-profile limits set by an administrator (JSON text), or nothing.
  std::optional<std::string> storedLimits();
  void setStoredLimits(const std::optional<std::string> &json);
  // Bytes the whole store takes.
  int64_t databaseBytes();

  // ---- profile settings
  struct Pref {
    std::string key;
    int64_t t = 0;
    std::string v;  // JSON text
  };
  std::vector<Pref> prefs(const std::string &profileId);  // by key
  // The newest change of a setting wins; a tie goes to the incoming one.
  void mergePref(const std::string &profileId, const std::string &key, int64_t t, const std::string &v);

  // ---- pairing codes
  struct PairCode {
    std::string profileId;
    int64_t expires = 0;
  };
  // Removes the code and says whose it was: a code works once.
  std::optional<PairCode> takePairCode(const std::string &codeHash);
  void dropExpiredPairCodes(int64_t now);
  int64_t pairCodeCount(const std::string &profileId);
  void insertPairCode(const std::string &codeHash, const std::string &profileId, int64_t created, int64_t expires);

  // ---- device sign-ins
  void dropExpiredSignIns(int64_t now);
  int64_t signInCount(const std::string &client);
  bool userCodeTaken(const std::string &userHash);
  void insertSignIn(const std::string &deviceHash, const std::string &userHash, const std::string &name,
                    const std::string &client, int64_t created, int64_t expires);
  struct SignIn {
    int64_t expires = 0;
    std::optional<std::string> profileId;  // set once approved
    std::string name;
  };
  std::optional<SignIn> lockSignIn(const std::string &deviceHash);
  void deleteSignIn(const std::string &deviceHash);
  // Gives a pending, unexpired sign-in to the profile; false when none matched.
  bool approveSignIn(const std::string &userHash, const std::string &profileId, int64_t now);

  // ---- sizes, in bytes of stored text
  int64_t recordBytes(const std::string &profileId);  // notes, entries and folders
  int64_t fileBytes(const std::string &profileId);
  int64_t fileBytesOfKind(const std::string &profileId, const std::string &kind);
  int64_t serverBytes();
  // Notes of the profile, readable or encrypted, counted by note id.
  int64_t noteCount(const std::string &profileId);
  // Which of `ids` the profile holds a note or entries of.
  std::vector<std::string> heldNoteIds(const std::string &profileId, const std::vector<std::string> &ids);

  // ---- files
  // The stored size of the file, locking it until the end of the transaction.
  std::optional<int64_t> lockFileSize(const std::string &profileId, const std::string &id);
  void putFile(const std::string &profileId, const std::string &id, const std::string &mime,
               const std::string &kind, int64_t size, int64_t stamp, const std::string &data);
  struct File {
    std::string mime, data;
  };
  std::optional<File> file(const std::string &profileId, const std::string &id);

  // ---- synced records
  // Whether the tombstone was newer than the one stored, and so was stored.
  bool putTombstone(const std::string &profileId, const TombstoneRecord &t, int64_t stamp, const Writer &w);
  // Removes what a tombstone covers: the record, or a note's entries, not
  // changed after it.
  void deleteCovered(const std::string &profileId, const TombstoneRecord &t);
  using Versions = std::unordered_map<std::string, std::pair<int64_t, int64_t>>;  // id -> updated, size
  std::unordered_map<std::string, int64_t> tombstoneTimes(const std::string &profileId, const char *kind,
                                                          const std::vector<std::string> &ids);
  Versions noteVersions(const std::string &profileId, const std::vector<std::string> &ids);
  Versions collectionVersions(const std::string &profileId, const std::vector<std::string> &ids);
  std::vector<std::string> knownEntries(const std::string &profileId, const std::vector<std::string> &eids);
  // An entry is stored once; the entries it supersedes go.
  void putEntry(const std::string &profileId, const NoteRecord &n, int64_t stamp, const Writer &w);
  void putNotes(const std::string &profileId, const std::vector<const NoteRecord *> &notes, int64_t stamp,
                const Writer &w);
  void putCollection(const std::string &profileId, const CollectionRecord &c, int64_t stamp, const Writer &w);

  // What changed in [since, now) except at `now`, oldest first. With `notMine`
  // the records last written by that session of that device are left out.
  struct Mine {
    std::string session, device;
  };
  enum class Kind { Notes, Collections, Entries };
  void scanChanged(Kind kind, const std::string &profileId, int64_t since, int64_t now,
                   const std::optional<Mine> &notMine, const std::function<void(const char *, size_t)> &row);
  std::vector<TombstoneRecord> changedTombstones(const std::string &profileId, int64_t since, int64_t now,
                                                 const std::optional<Mine> &notMine);
  // Ids of every note, readable or encrypted.
  std::vector<std::string> noteIds(const std::string &profileId);
  int64_t collectionCount(const std::string &profileId);

  // The stored JSON text of the given notes, by id.
  std::unordered_map<std::string, std::string> noteData(const std::string &profileId,
                                                        const std::vector<std::string> &ids);

  // ---- earlier texts of notes
  struct VersionInfo {
    std::string id, title, preview;
    int64_t saved = 0, len = 0;
  };
  // Newest first, none saved before `notBefore`.
  std::vector<VersionInfo> versions(const std::string &profileId, const std::string &noteId, int64_t notBefore);
  struct Version {
    std::string title, text;
    int64_t saved = 0;
  };
  std::optional<Version> version(const std::string &profileId, const std::string &noteId, const std::string &id,
                                 int64_t notBefore);
  // Stored after every earlier version of the note.
  void putVersion(const std::string &profileId, const std::string &noteId, const std::string &id, int64_t saved,
                  const std::string &title, const std::string &text, int64_t len, const std::string &preview);
  // Whether the newest version of the note holds exactly `text`.
  bool newestVersionIs(const std::string &profileId, const std::string &noteId, const std::string &text, int64_t len);
  // Keeps only the `keep` newest versions of the note.
  void trimVersions(const std::string &profileId, const std::string &noteId, int64_t keep);
  void dropVersionsBefore(const std::string &profileId, int64_t before);

  // ---- share links: a read-only snapshot of one note, found by its token
  struct Share {
    std::string tokenHash, token, profileId, noteId, title, text;
    int64_t created = 0;
    std::optional<int64_t> expires;
  };
  std::optional<Share> shareByTokenHash(const std::string &hash);
  std::optional<Share> shareOfNote(const std::string &profileId, const std::string &noteId);
  // Replaces the note's share, pictures included.
  void putShare(const Share &s);
  void deleteShareOfNote(const std::string &profileId, const std::string &noteId);
  // Shares (and their pictures) that expired before `before`.
  void dropSharesExpiredBefore(int64_t before);
  struct ShareFile {
    std::string id, mime, data;
  };
  std::vector<ShareFile> shareFiles(const std::string &tokenHash);
  int64_t shareFileCount(const std::string &tokenHash);
  std::optional<int64_t> shareFileSize(const std::string &tokenHash, const std::string &id);
  void putShareFile(const std::string &tokenHash, const std::string &profileId, const std::string &id,
                    const std::string &mime, const std::string &data);

  // ---- parts of one transaction that fail alone
  void savepoint();
  void releaseSavepoint();
  void rollbackToSavepoint();

 private:
  Conn &c_;
};

}  // namespace quelvo
