/*
 * Maps every storage operation the service needs onto SQL, run through the connection `c_`. The
 * operations cover profiles, failed attempts, devices, the sign-up allow list, settings, pairing
 * codes, device sign-ins, sizes, files, synced records, earlier note texts, share links and
 * savepoints. Statements that add `c_.forUpdate()` or `c_.forShare()` lock the rows they read
 * until the surrounding transaction ends, so callers use them inside one. Lookups by many ids go
 * through `selectIn`, which splits the ids into IN lists padded to a few fixed lengths. Most
 * conflict rules live in the SQL itself: upserts either overwrite, do nothing, or overwrite only
 * when the incoming timestamp is newer.
 */
#include "storage.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace quelvo {

namespace {

// "?, ?, ..." for an IN list.
const std::string &marks(size_t n) {
  // Keyed by the number of marks. `selectIn` only asks for 1, 16 or 128, so the cache stays tiny.
  // Returning a reference into it is sound after the lock is dropped, because an unordered_map
  // never moves its elements when it inserts or rehashes.
  static std::unordered_map<size_t, std::string> cache;
  static std::mutex mu;
  // The cache is static and shared by every thread that runs a query, so each lookup and insert
  // happens under this lock.
  std::lock_guard g(mu);
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::string s;
  // For n = 3 this builds "?, ?, ?", with no comma before the first mark.
  for (size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return cache.emplace(n, std::move(s)).first->second;
}

// Runs `head` + " IN (...)" over `ids` in groups. Groups are padded to one of
// a few sizes with repeats, so that the store keeps only a few prepared forms.
template <class F>
void selectIn(Conn &c, const std::string &head, const std::vector<Value> &fixed, const std::vector<std::string> &ids,
              F &&onRow) {
  // Repeated ids add no extra rows, because IN is a membership test. For example, 20 ids go out as
  // one list of 128 (20 ids, then the last id 108 more times). 200 ids go out as 128, then 72
  // padded to 128. An empty `ids` runs no query at all.
  size_t i = 0;
  while (i < ids.size()) {
    size_t left = ids.size() - i;
    // 1 remaining id uses a list of 1; 2 to 16 use a list of 16; anything larger uses 128.
    size_t n = left <= 1 ? 1 : left <= 16 ? 16 : 128;
    // The fixed values come first because their marks appear in `head`, before the IN list.
    std::vector<Value> params = fixed;
    params.reserve(fixed.size() + n);
    // Positions past the end are filled with the last id.
    for (size_t k = 0; k < n; ++k) params.emplace_back(ids[std::min(i + k, ids.size() - 1)]);
    for (auto &r : c.query(head + " IN (" + marks(n) + ")", params)) onRow(r);
    i += std::min(n, left);
  }
}

// Reads the first column of the first row, or 0 when there are no rows. Used for COUNT and SUM
// queries.
int64_t firstNum(const std::vector<Row> &rows) { return rows.empty() ? 0 : rows[0].num(0); }

// Tables whose rows count towards a profile's stored bytes.
// A share's snapshot text counts with them.
constexpr const char *kRecordTables[] = {"notes", "entries", "collections", "shares"};

}  // namespace

// ---- profiles ----------------------------------------------------------------

void Storage::ensureProfile(const std::string &id, int64_t created) {
  // If the row already exists, nothing changes, including its `created` time, so repeated calls
  // are harmless.
  c_.exec("INSERT INTO profiles (id, created) VALUES (?, ?) ON CONFLICT (id) DO NOTHING", {id, created});
}

std::optional<Storage::Profile> Storage::profile(const std::string &id) {
  // The stored `admin` column is what the service treats as the profile's role.
  auto rows = c_.query("SELECT id, email, gname, gphoto, admin FROM profiles WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  const Row &r = rows[0];
  // The Profile fields follow the column order of the SELECT above.
  return Profile{r.str(0), r.str(1), r.str(2), r.str(3), r.num(4)};
}

// Returns nullopt when there is no profile with this id.
std::optional<std::string> Storage::profileEmail(const std::string &id) {
  auto rows = c_.query("SELECT email FROM profiles WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return rows[0].str(0);
}

// Returns nullopt when no profile has this address.
std::optional<std::string> Storage::profileIdByEmail(const std::string &email) {
  auto rows = c_.query("SELECT id FROM profiles WHERE email = ?", {email});
  if (rows.empty()) return std::nullopt;
  return rows[0].str(0);
}

// Updates the name and photo only. When no profile has this id, it does nothing.
void Storage::setGoogleLook(const std::string &id, const std::string &gname, const std::string &gphoto) {
  c_.exec("UPDATE profiles SET gname = ?, gphoto = ? WHERE id = ?", {gname, gphoto, id});
}

// A plain INSERT with no ON CONFLICT clause, so a second row with the same id fails instead of
// being merged.
void Storage::insertProfile(const std::string &id, const std::string &email, const std::string &gname,
                            const std::string &gphoto, int64_t created) {
  c_.exec("INSERT INTO profiles (id, email, gname, gphoto, created) VALUES (?, ?, ?, ?, ?)",
          {id, email, gname, gphoto, created});
}

// Deletes the profile's rows from every table keyed by profile id. The profiles row goes last,
// after everything that points to it.
void Storage::deleteProfile(const std::string &id) {
  for (const char *t :
       {"notes", "collections", "tombstones", "entries", "files", "prefs", "pair_codes", "devices", "versions",
        "shares", "share_files"})
    c_.exec(std::string("DELETE FROM ") + t + " WHERE profile_id = ?", {id});
  c_.exec("DELETE FROM sign_ins WHERE profile_id = ?", {id});
  c_.exec("DELETE FROM profiles WHERE id = ?", {id});
}

// The profile row stays locked until the transaction ends, so concurrent writers line up on the
// clock. The flag reports whether a keybag is stored (a non-NULL column).
std::optional<Storage::ProfileClock> Storage::lockProfileClock(const std::string &id) {
  auto rows = c_.query(std::string("SELECT clock, keybag FROM profiles WHERE id = ?") + c_.forUpdate(), {id});
  if (rows.empty()) return std::nullopt;
  return ProfileClock{rows[0].num(0), !rows[0].isNull(1)};
}

std::optional<int64_t> Storage::readProfileClock(const std::string &id) {
  // Takes a shared lock on the row, which lets readers proceed together while writers wait.
  auto rows = c_.query(std::string("SELECT clock FROM profiles WHERE id = ?") + c_.forShare(), {id});
  if (rows.empty()) return std::nullopt;
  return rows[0].num(0);
}

// Does not compare against the current value; whatever stamp is given becomes the new clock.
void Storage::setProfileClock(const std::string &id, int64_t stamp) {
  c_.exec("UPDATE profiles SET clock = ? WHERE id = ?", {stamp, id});
}

// The result has three states. An empty outer optional means no such profile; an empty inner
// optional means the profile exists but has no keybag; otherwise it holds the stored text. `lock`
// adds the row lock for a caller about to change the keybag.
std::optional<std::optional<std::string>> Storage::keybag(const std::string &id, bool lock) {
  auto rows = c_.query(std::string("SELECT keybag FROM profiles WHERE id = ?") + (lock ? c_.forUpdate() : ""), {id});
  if (rows.empty()) return std::nullopt;
  if (rows[0].isNull(0)) return std::optional<std::string>();
  return std::optional<std::string>(rows[0].str(0));
}

// Overwrites any keybag already stored.
void Storage::setKeybag(const std::string &id, const std::string &text) {
  c_.exec("UPDATE profiles SET keybag = ? WHERE id = ?", {text, id});
}

// Removes the profile's readable copies. All notes and earlier texts go, along with collections
// stored with enc = 0 and files whose mime differs from `encMime`. Entries, encrypted collections
// and files with `encMime` stay.
void Storage::purgeReadable(const std::string &id, const std::string &encMime) {
  c_.exec("DELETE FROM notes WHERE profile_id = ?", {id});
  c_.exec("DELETE FROM versions WHERE profile_id = ?", {id});
  c_.exec("DELETE FROM collections WHERE profile_id = ? AND enc = 0", {id});
  c_.exec("DELETE FROM files WHERE profile_id = ? AND mime <> ?", {id, encMime});
}

// ---- failed attempts -----------------------------------------------------------

std::optional<Storage::Attempts> Storage::attempts(const std::string &key) {
  // `since` is when the current counting window began, and `count` is the number of failures
  // inside it.
  auto rows = c_.query("SELECT since, count FROM attempts WHERE key = ?", {key});
  if (rows.empty()) return std::nullopt;
  return Attempts{rows[0].num(0), rows[0].num(1)};
}

// `windowStart` is the cut-off before which a window counts as stale. For example, with a stored
// since = 1000, count = 3 and windowStart = 1500, the row restarts at count = 1 and since = now.
// With since = 2000 it becomes count = 4 and keeps its since. A key not seen before starts at 1.
void Storage::countFailure(const std::string &key, int64_t now, int64_t windowStart) {
  c_.exec(
      "INSERT INTO attempts (key, since, count) VALUES (?, ?, 1) ON CONFLICT (key) DO UPDATE SET "
      "count = CASE WHEN attempts.since <= ? THEN 1 ELSE attempts.count + 1 END, "
      "since = CASE WHEN attempts.since <= ? THEN ? ELSE attempts.since END",
      {key, now, windowStart, windowStart, now});
  // Removes stale rows for every key, not only this one, so the table is pruned on each recorded
  // failure.
  c_.exec("DELETE FROM attempts WHERE since <= ?", {windowStart});
}

// ---- devices ---------------------------------------------------------------------

std::optional<Storage::Device> Storage::deviceByTokenHash(const std::string &hash) {
  // Fetches in one query everything needed to authenticate a key: the device, its profile's
  // address and role, whether that address is on the allow list, and the stored sign-up switch.
  // The LEFT JOIN still returns the device when the profile row is absent.
  auto rows = c_.query(
      "SELECT d.id, d.profile_id, d.token_hash, d.last_seen, p.email, p.admin, "
      "(SELECT 1 FROM allowed_emails a WHERE a.email = p.email), "
      "(SELECT value FROM server_state WHERE key = 'open') "
      "FROM devices d LEFT JOIN profiles p ON p.id = d.profile_id WHERE d.token_hash = ?",
      {hash});
  if (rows.empty()) return std::nullopt;
  const Row &r = rows[0];
  // Column 6 is non-NULL only when the address is on the allow list. The sign-up switch starts
  // unset and is filled in below.
  Device d{r.str(0), r.str(1), r.str(2), r.num(3), r.str(4), r.num(5), !r.isNull(6), std::nullopt};
  // An unset switch stays nullopt. A stored "1" means open, and any other stored value means
  // closed.
  if (!r.isNull(7)) d.open = r.str(7) == "1";
  return d;
}

// Stores the time the device was last seen; the user list below takes the latest of these per
// profile as its last login.
void Storage::touchDevice(const std::string &id, int64_t now) {
  c_.exec("UPDATE devices SET last_seen = ? WHERE id = ?", {now, id});
}

int64_t Storage::deviceCount(const std::string &profileId) {
  return firstNum(c_.query("SELECT COUNT(*) FROM devices WHERE profile_id = ?", {profileId}));
}

void Storage::insertDevice(const std::string &id, const std::string &profileId, const std::string &name,
                           const std::string &tokenHash, int64_t now) {
  c_.exec("INSERT INTO devices (id, profile_id, name, token_hash, created, last_seen) VALUES (?, ?, ?, ?, ?, ?)",
          {id, profileId, name, tokenHash, now, now});
}

// Newest activity first.
std::vector<Storage::DeviceInfo> Storage::devices(const std::string &profileId) {
  std::vector<DeviceInfo> out;
  for (auto &r : c_.query("SELECT id, name, last_seen FROM devices WHERE profile_id = ? ORDER BY last_seen DESC",
                          {profileId}))
    out.push_back({r.str(0), r.str(1), r.num(2)});
  return out;
}

bool Storage::deleteDevice(const std::string &id, const std::string &profileId) {
  // The profile id in the WHERE clause means a caller can only remove its own profile's devices.
  c_.exec("DELETE FROM devices WHERE id = ? AND profile_id = ?", {id, profileId});
  // `changes()` counts the rows of the statement just run, so this is false when the id is unknown
  // or belongs to another profile.
  return c_.changes() != 0;
}

// ---- who may enter -----------------------------------------------------------------

bool Storage::emailListed(const std::string &email) {
  return !c_.query("SELECT 1 FROM allowed_emails WHERE email = ?", {email}).empty();
}

// nullopt when the switch was never stored, which lets the caller tell "never set" apart from
// "closed".
std::optional<bool> Storage::signUpOpen() {
  auto open = c_.query("SELECT value FROM server_state WHERE key = 'open'");
  if (open.empty()) return std::nullopt;
  return open[0].str(0) == "1";
}

// Stored as the text "1" or "0", the same form that this file's readers compare against "1".
void Storage::setSignUpOpen(bool open) {
  c_.exec("INSERT INTO server_state (key, value) VALUES ('open', ?) ON CONFLICT (key) DO UPDATE SET value = "
          "excluded.value",
          {std::string(open ? "1" : "0")});
}

std::vector<Storage::Allowed> Storage::allowedEmails() {
  std::vector<Allowed> out;
  // Oldest additions first; `email` breaks ties between equal `added` times.
  for (auto &r : c_.query("SELECT email, added FROM allowed_emails ORDER BY added, email"))
    out.push_back({r.str(0), r.num(1)});
  return out;
}

// Allowing an address also clears any record of its removal, so later seeding treats it as normal
// again.
void Storage::allowEmail(const std::string &email, int64_t added) {
  c_.exec("INSERT INTO allowed_emails (email, added) VALUES (?, ?) ON CONFLICT (email) DO NOTHING", {email, added});
  c_.exec("DELETE FROM unallowed_emails WHERE email = ?", {email});
}

// Records when the address was removed, so `seedAllowedEmail` will not put it back.
void Storage::unallowEmail(const std::string &email, int64_t at) {
  c_.exec("DELETE FROM allowed_emails WHERE email = ?", {email});
  c_.exec("INSERT INTO unallowed_emails (email, removed) VALUES (?, ?) ON CONFLICT (email) DO UPDATE SET "
          "removed = excluded.removed",
          {email, at});
}

// Seeding skips any address that has a removal record and keeps existing rows untouched. Only
// explicit `allowEmail` can bring a removed address back.
void Storage::seedAllowedEmail(const std::string &email, int64_t added) {
  if (!c_.query("SELECT 1 FROM unallowed_emails WHERE email = ?", {email}).empty()) return;
  c_.exec("INSERT INTO allowed_emails (email, added) VALUES (?, ?) ON CONFLICT (email) DO NOTHING", {email, added});
}

// nullopt when no profile has this address.
std::optional<int64_t> Storage::roleByEmail(const std::string &email) {
  auto rows = c_.query("SELECT admin FROM profiles WHERE email = ?", {email});
  if (rows.empty()) return std::nullopt;
  return rows[0].num(0);
}

// Sets the role without checking the profile exists; an unknown id updates nothing.
void Storage::setRole(const std::string &profileId, int64_t role) {
  c_.exec("UPDATE profiles SET admin = ? WHERE id = ?", {role, profileId});
}

// Builds the user list in three passes. The first creates one row per profile with a non-empty
// address, and `at` maps each profile id to its index. The next passes add the latest device
// activity and the note counts. Devices and notes of profiles left out of the first pass are
// ignored.
std::vector<Storage::UserRow> Storage::users() {
  std::vector<UserRow> out;
  std::unordered_map<std::string, size_t> at;
  for (auto &r : c_.query("SELECT id, gname, email, admin, created FROM profiles WHERE email IS NOT NULL AND "
                          "email <> '' ORDER BY email")) {
    at[r.str(0)] = out.size();
    out.push_back({r.str(0), r.str(1), r.str(2), 0, r.num(4), r.num(3)});
  }
  for (auto &r : c_.query("SELECT profile_id, MAX(last_seen) FROM devices GROUP BY profile_id")) {
    auto it = at.find(r.str(0));
    // Keeps the larger of the current value and this profile's newest device `last_seen`.
    if (it != at.end()) out[it->second].lastLogin = std::max(out[it->second].lastLogin, r.num(1));
  }
  for (auto &r : c_.query("SELECT profile_id, COUNT(*) FROM notes GROUP BY profile_id")) {
    auto it = at.find(r.str(0));
    if (it != at.end()) out[it->second].notes += r.num(1);
  }
  // Adds notes that exist only as entries, with no notes row. For example, notes A and B stored as
  // rows plus entries for B and C give 2 + 1 = 3. DISTINCT counts several entries of one note
  // once.
  for (auto &r : c_.query("SELECT e.profile_id, COUNT(DISTINCT e.note_id) FROM entries e WHERE NOT EXISTS "
                          "(SELECT 1 FROM notes n WHERE n.profile_id = e.profile_id AND n.id = e.note_id) "
                          "GROUP BY e.profile_id")) {
    auto it = at.find(r.str(0));
    if (it != at.end()) out[it->second].notes += r.num(1);
  }
  return out;
}

// Returns the administrator's limits as the raw stored JSON text; nullopt when none are stored.
std::optional<std::string> Storage::storedLimits() {
  auto rows = c_.query("SELECT value FROM server_state WHERE key = 'limits'");
  if (rows.empty()) return std::nullopt;
  return rows[0].str(0);
}

// nullopt removes the stored limits entirely instead of storing an empty value.
void Storage::setStoredLimits(const std::optional<std::string> &json) {
  if (!json) {
    c_.exec("DELETE FROM server_state WHERE key = 'limits'");
    return;
  }
  c_.exec("INSERT INTO server_state (key, value) VALUES ('limits', ?) ON CONFLICT (key) DO UPDATE SET value = "
          "excluded.value",
          {*json});
}

// Reports the whole database's size, not one profile's. On PostgreSQL it uses the server's size
// function; on SQLite it multiplies the page count by the page size.
int64_t Storage::databaseBytes() {
  if (c_.isPostgres()) return firstNum(c_.query("SELECT pg_database_size(current_database())"));
  return firstNum(c_.query("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()"));
}

// ---- profile settings ----------------------------------------------------------------

std::vector<Storage::Pref> Storage::prefs(const std::string &profileId) {
  // Ordered by key.
  std::vector<Pref> out;
  for (auto &r : c_.query("SELECT key, t, v FROM prefs WHERE profile_id = ? ORDER BY key", {profileId}))
    out.push_back({r.str(0), r.num(1), r.str(2)});
  return out;
}

// Last writer by `t` wins, and a tie goes to the incoming value. With a stored t = 5, an incoming
// t = 5 replaces it, while t = 4 is ignored.
void Storage::mergePref(const std::string &profileId, const std::string &key, int64_t t, const std::string &v) {
  c_.exec("INSERT INTO prefs (profile_id, key, t, v) VALUES (?, ?, ?, ?) ON CONFLICT (profile_id, key) DO UPDATE "
          "SET t = excluded.t, v = excluded.v WHERE prefs.t <= excluded.t",
          {profileId, key, t, v});
}

// ---- pairing codes ---------------------------------------------------------------------

std::optional<Storage::PairCode> Storage::takePairCode(const std::string &codeHash) {
  // DELETE…RETURNING takes the code and removes it in one step. Of two concurrent claims, only one
  // gets the row, so a code works once. Expiry is not checked here; `expires` is returned for the
  // caller to compare.
  auto rows = c_.query("DELETE FROM pair_codes WHERE code_hash = ? RETURNING profile_id, expires", {codeHash});
  if (rows.empty()) return std::nullopt;
  return PairCode{rows[0].str(0), rows[0].num(1)};
}

// A code whose `expires` equals `now` is kept, because the comparison is strict.
void Storage::dropExpiredPairCodes(int64_t now) { c_.exec("DELETE FROM pair_codes WHERE expires < ?", {now}); }

// Counts the profile's codes, expired ones included, unless they were dropped first.
int64_t Storage::pairCodeCount(const std::string &profileId) {
  return firstNum(c_.query("SELECT COUNT(*) FROM pair_codes WHERE profile_id = ?", {profileId}));
}

void Storage::insertPairCode(const std::string &codeHash, const std::string &profileId, int64_t created,
                             int64_t expires) {
  c_.exec("INSERT INTO pair_codes (code_hash, profile_id, created, expires) VALUES (?, ?, ?, ?)",
          {codeHash, profileId, created, expires});
}

// ---- device sign-ins -------------------------------------------------------------------

void Storage::dropExpiredSignIns(int64_t now) { c_.exec("DELETE FROM sign_ins WHERE expires < ?", {now}); }

// Counts pending sign-ins started from one client address.
int64_t Storage::signInCount(const std::string &client) {
  return firstNum(c_.query("SELECT COUNT(*) FROM sign_ins WHERE client = ?", {client}));
}

// Reports whether this user code's hash is already used by a pending sign-in.
bool Storage::userCodeTaken(const std::string &userHash) {
  return !c_.query("SELECT 1 FROM sign_ins WHERE user_hash = ?", {userHash}).empty();
}

void Storage::insertSignIn(const std::string &deviceHash, const std::string &userHash, const std::string &name,
                           const std::string &client, int64_t created, int64_t expires) {
  c_.exec("INSERT INTO sign_ins (device_hash, user_hash, name, client, created, expires) VALUES (?, ?, ?, ?, ?, ?)",
          {deviceHash, userHash, name, client, created, expires});
}

// Locks the pending sign-in row so that a device polling for it and the approval do not cross.
// `profileId` stays empty until the sign-in has been approved.
std::optional<Storage::SignIn> Storage::lockSignIn(const std::string &deviceHash) {
  auto rows = c_.query(std::string("SELECT expires, profile_id, name FROM sign_ins WHERE device_hash = ?") +
                           c_.forUpdate(),
                       {deviceHash});
  if (rows.empty()) return std::nullopt;
  SignIn s{rows[0].num(0), std::nullopt, rows[0].str(2)};
  if (!rows[0].isNull(1)) s.profileId = rows[0].str(1);
  return s;
}

void Storage::deleteSignIn(const std::string &deviceHash) {
  c_.exec("DELETE FROM sign_ins WHERE device_hash = ?", {deviceHash});
}

// Approves only a sign-in that is unexpired (`expires` equal to `now` still counts) and not yet
// approved. It returns false when the code is unknown, expired or already taken by a profile, so
// the first approval wins.
bool Storage::approveSignIn(const std::string &userHash, const std::string &profileId, int64_t now) {
  c_.exec("UPDATE sign_ins SET profile_id = ? WHERE user_hash = ? AND expires >= ? AND profile_id IS NULL",
          {profileId, userHash, now});
  return c_.changes() != 0;
}

// ---- sizes -----------------------------------------------------------------------------

int64_t Storage::recordBytes(const std::string &profileId) {
  // Sums `size` over notes, entries, collections and shares. Files and earlier texts are counted
  // elsewhere.
  int64_t sum = 0;
  for (const char *t : kRecordTables)
    sum += firstNum(c_.query(std::string("SELECT COALESCE(SUM(size), 0) FROM ") + t + " WHERE profile_id = ?",
                             {profileId}));
  return sum;
}

// The pictures of share links count as the profile's pictures.
int64_t Storage::fileBytes(const std::string &profileId) {
  // Adds the profile's share-link files to its own files.
  return firstNum(c_.query("SELECT COALESCE(SUM(size), 0) FROM files WHERE profile_id = ?", {profileId})) +
         firstNum(c_.query("SELECT COALESCE(SUM(size), 0) FROM share_files WHERE profile_id = ?", {profileId}));
}

// Share-link files count only under the kind "image"; any other kind returns the profile's own
// files alone.
int64_t Storage::fileBytesOfKind(const std::string &profileId, const std::string &kind) {
  int64_t own = firstNum(
      c_.query("SELECT COALESCE(SUM(size), 0) FROM files WHERE profile_id = ? AND kind = ?", {profileId, kind}));
  if (kind != "image") return own;
  return own + firstNum(c_.query("SELECT COALESCE(SUM(size), 0) FROM share_files WHERE profile_id = ?", {profileId}));
}

// Counts notes the same way `users()` does: note rows, plus note ids that appear only in entries.
int64_t Storage::noteCount(const std::string &profileId) {
  return firstNum(c_.query("SELECT COUNT(*) FROM notes WHERE profile_id = ?", {profileId})) +
         firstNum(c_.query("SELECT COUNT(DISTINCT e.note_id) FROM entries e WHERE e.profile_id = ? AND NOT EXISTS "
                           "(SELECT 1 FROM notes n WHERE n.profile_id = e.profile_id AND n.id = e.note_id)",
                           {profileId}));
}

// An id that has both a notes row and entries is returned twice; ids not held are simply absent.
std::vector<std::string> Storage::heldNoteIds(const std::string &profileId, const std::vector<std::string> &ids) {
  std::vector<std::string> out;
  selectIn(c_, "SELECT id FROM notes WHERE profile_id = ? AND id", {profileId}, ids,
           [&](const Row &r) { out.push_back(r.str(0)); });
  selectIn(c_, "SELECT DISTINCT note_id FROM entries WHERE profile_id = ? AND note_id", {profileId}, ids,
           [&](const Row &r) { out.push_back(r.str(0)); });
  return out;
}

// Covers all profiles and also includes files, earlier texts and share files, unlike
// `recordBytes`.
int64_t Storage::serverBytes() {
  int64_t all = 0;
  for (const char *t : {"notes", "entries", "collections", "files", "versions", "shares", "share_files"})
    all += firstNum(c_.query(std::string("SELECT COALESCE(SUM(size), 0) FROM ") + t));
  return all;
}

// ---- files -----------------------------------------------------------------------------

std::optional<int64_t> Storage::lockFileSize(const std::string &profileId, const std::string &id) {
  // Locks the file's row for the rest of the transaction, so a replacement can be weighed against
  // the old size without a race; nullopt when the file is new.
  auto rows =
      c_.query(std::string("SELECT size FROM files WHERE profile_id = ? AND id = ?") + c_.forUpdate(), {profileId, id});
  if (rows.empty()) return std::nullopt;
  return rows[0].num(0);
}

// Inserts, or replaces every column of an existing file with the same profile and id.
void Storage::putFile(const std::string &profileId, const std::string &id, const std::string &mime,
                      const std::string &kind, int64_t size, int64_t stamp, const std::string &data) {
  c_.exec("INSERT INTO files (profile_id, id, mime, kind, size, stamp, data) VALUES (?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (profile_id, id) DO UPDATE SET mime = excluded.mime, kind = excluded.kind, "
          "size = excluded.size, stamp = excluded.stamp, data = excluded.data",
          {profileId, id, mime, kind, size, stamp, data});
}

std::optional<Storage::File> Storage::file(const std::string &profileId, const std::string &id) {
  auto rows = c_.query("SELECT mime, data FROM files WHERE profile_id = ? AND id = ?", {profileId, id});
  if (rows.empty()) return std::nullopt;
  return File{rows[0].str(0), rows[0].str(1)};
}

// ---- synced records ----------------------------------------------------------------------

bool Storage::putTombstone(const std::string &profileId, const TombstoneRecord &t, int64_t stamp, const Writer &w) {
  // Only a strictly later `at` replaces a stored tombstone. The result says whether a row was
  // inserted or moved forward. With a stored at = 50, an incoming 40 or 50 changes nothing and
  // returns false.
  c_.exec("INSERT INTO tombstones (profile_id, kind, id, at, stamp, device, session) VALUES (?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (profile_id, kind, id) DO UPDATE SET at = excluded.at, stamp = excluded.stamp, "
          "device = excluded.device, session = excluded.session WHERE tombstones.at < excluded.at",
          {profileId, t.kind, t.id, t.at, stamp, w.device, w.session});
  return c_.changes() != 0;
}

// Removes only rows last updated at or before the tombstone's time, so an edit made after the
// deletion survives. Every kind other than "note" is treated as a collection.
void Storage::deleteCovered(const std::string &profileId, const TombstoneRecord &t) {
  if (t.kind == "note") {
    c_.exec("DELETE FROM notes WHERE profile_id = ? AND id = ? AND updated <= ?", {profileId, t.id, t.at});
    c_.exec("DELETE FROM entries WHERE profile_id = ? AND note_id = ? AND updated <= ?", {profileId, t.id, t.at});
  } else {
    c_.exec("DELETE FROM collections WHERE profile_id = ? AND id = ? AND updated <= ?", {profileId, t.id, t.at});
  }
}

std::unordered_map<std::string, int64_t> Storage::tombstoneTimes(const std::string &profileId, const char *kind,
                                                                 const std::vector<std::string> &ids) {
  std::unordered_map<std::string, int64_t> out;
  // The kind is part of the statement's text so that each kind keeps its own
  // prepared forms; it is one of two constants, never outside input.
  const std::string head = std::string("SELECT id, at FROM tombstones WHERE profile_id = ? AND kind = '") +
                           (std::string(kind) == "collection" ? "collection" : "note") + "' AND id";
  selectIn(c_, head, {profileId}, ids, [&](const Row &r) { out[r.str(0)] = r.num(1); });
  return out;
}

// Maps each held note id to its `updated` time and `size`; ids not held are absent.
Storage::Versions Storage::noteVersions(const std::string &profileId, const std::vector<std::string> &ids) {
  Versions out;
  selectIn(c_, "SELECT id, updated, size FROM notes WHERE profile_id = ? AND id", {profileId}, ids,
           [&](const Row &r) { out[r.str(0)] = {r.num(1), r.num(2)}; });
  return out;
}

// Same as `noteVersions`, but for collections.
Storage::Versions Storage::collectionVersions(const std::string &profileId, const std::vector<std::string> &ids) {
  Versions out;
  selectIn(c_, "SELECT id, updated, size FROM collections WHERE profile_id = ? AND id", {profileId}, ids,
           [&](const Row &r) { out[r.str(0)] = {r.num(1), r.num(2)}; });
  return out;
}

// Returns which of the given entry ids are already stored for the profile.
std::vector<std::string> Storage::knownEntries(const std::string &profileId, const std::vector<std::string> &eids) {
  std::vector<std::string> out;
  selectIn(c_, "SELECT eid FROM entries WHERE profile_id = ? AND eid", {profileId}, eids,
           [&](const Row &r) { out.push_back(r.str(0)); });
  return out;
}

// An entry, once stored under its eid, is never changed; a second put of the same eid is ignored.
// `remind` is NULL when absent, and `size` is the byte length of `data`.
void Storage::putEntry(const std::string &profileId, const NoteRecord &n, int64_t stamp, const Writer &w) {
  c_.exec("INSERT INTO entries (profile_id, eid, note_id, updated, remind, stamp, size, data, device, session) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (profile_id, eid) DO NOTHING",
          {profileId, n.eid, n.id, n.updated, n.remind ? Value(*n.remind) : Value(nullptr), stamp,
           static_cast<int64_t>(n.data.size()), n.data, w.device, w.session});
  // Entries the sender has merged are folded into its new one.
  for (auto &old : n.supersedes)
    if (old != n.eid)
      c_.exec("DELETE FROM entries WHERE profile_id = ? AND eid = ? AND note_id = ?", {profileId, old, n.id});
}

// Writes notes 32 rows per statement, then the leftover notes one per statement, so only two
// statement texts are ever prepared. For example, 70 notes take two 32-row statements and 6 single
// ones. A stored note is overwritten with no timestamp check.
void Storage::putNotes(const std::string &profileId, const std::vector<const NoteRecord *> &notes, int64_t stamp,
                       const Writer &w) {
  // Several rows per statement.
  constexpr size_t kRows = 32;
  static const std::string upsertTail =
      " ON CONFLICT (profile_id, id) DO UPDATE SET updated = excluded.updated, stamp = excluded.stamp, "
      "size = excluded.size, data = excluded.data, device = excluded.device, session = excluded.session";
  // Built once, on first use; 32 row groups of eight marks each.
  static const std::string manyRows = [] {
    std::string s = "INSERT INTO notes (profile_id, id, updated, stamp, size, data, device, session) VALUES ";
    for (size_t i = 0; i < kRows; ++i) s += i ? ", (?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?)";
    return s + upsertTail;
  }();
  static const std::string oneRow =
      "INSERT INTO notes (profile_id, id, updated, stamp, size, data, device, session) VALUES "
      "(?, ?, ?, ?, ?, ?, ?, ?)" + upsertTail;
  std::vector<Value> params;
  // The order of these eight values must match the column list of both statements.
  auto addRow = [&](const NoteRecord *n) {
    params.emplace_back(profileId);
    params.emplace_back(n->id);
    params.emplace_back(n->updated);
    params.emplace_back(stamp);
    params.emplace_back(static_cast<int64_t>(n->data.size()));
    params.emplace_back(n->data);
    params.push_back(w.device);
    params.push_back(w.session);
  };
  size_t i = 0;
  // Runs only while a full group of 32 remains.
  for (; i + kRows <= notes.size(); i += kRows) {
    params.clear();
    for (size_t k = 0; k < kRows; ++k) addRow(notes[i + k]);
    c_.exec(manyRows, params);
  }
  for (; i < notes.size(); ++i) {
    params.clear();
    addRow(notes[i]);
    c_.exec(oneRow, params);
  }
}

// `enc` is stored as 0 or 1; `purgeReadable` deletes the rows with 0.
void Storage::putCollection(const std::string &profileId, const CollectionRecord &col, int64_t stamp,
                            const Writer &w) {
  c_.exec("INSERT INTO collections (profile_id, id, updated, stamp, size, enc, data, device, session) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (profile_id, id) DO UPDATE SET updated = excluded.updated, stamp = excluded.stamp, "
          "size = excluded.size, enc = excluded.enc, data = excluded.data, device = excluded.device, "
          "session = excluded.session",
          {profileId, col.id, col.updated, stamp, static_cast<int64_t>(col.data.size()),
           static_cast<int64_t>(col.enc ? 1 : 0), col.data, w.device, w.session});
}

namespace {

const std::string &mineClause(bool on) {
  // COALESCE makes a NULL session or device compare as an empty string, so rows without them can
  // still match.
  static const std::string clause = " AND NOT (COALESCE(session, '') = ? AND COALESCE(device, '') = ?)";
  static const std::string none;
  return on ? clause : none;
}

std::vector<Value> changedParams(const std::string &profileId, int64_t since, int64_t now,
                                 const std::optional<Storage::Mine> &notMine) {
  // `since` and `now` fill the stamp conditions. The session and device follow in the same order
  // as the marks of `mineClause`.
  std::vector<Value> p{profileId, since, now};
  if (notMine) {
    p.emplace_back(notMine->session);
    p.emplace_back(notMine->device);
  }
  return p;
}

}  // namespace

// Streams the `data` of changed rows to `row` in stamp order without collecting them. A row counts
// as changed when its stamp is at least `since` and not equal to `now`: with since = 10 and now =
// 15, stamps 10 to 14 and above 15 are sent, but 15 is not. `notMine` leaves out rows written by
// that session and device. Any kind besides notes and collections reads entries.
void Storage::scanChanged(Kind kind, const std::string &profileId, int64_t since, int64_t now,
                          const std::optional<Mine> &notMine, const std::function<void(const char *, size_t)> &row) {
  const char *table = kind == Kind::Notes ? "notes" : kind == Kind::Collections ? "collections" : "entries";
  c_.scan(std::string("SELECT data FROM ") + table + " WHERE profile_id = ? AND stamp >= ? AND stamp <> ?" +
              mineClause(notMine.has_value()) + " ORDER BY stamp",
          changedParams(profileId, since, now, notMine), row);
}

std::vector<TombstoneRecord> Storage::changedTombstones(const std::string &profileId, int64_t since, int64_t now,
                                                        const std::optional<Mine> &notMine) {
  std::vector<TombstoneRecord> out;
  // Uses the same stamp window and sender filter as `scanChanged`.
  for (auto &r : c_.query("SELECT id, kind, at FROM tombstones WHERE profile_id = ? AND stamp >= ? AND stamp <> ?" +
                              mineClause(notMine.has_value()) + " ORDER BY stamp",
                          changedParams(profileId, since, now, notMine)))
    out.push_back({r.str(0), r.str(1), r.num(2)});
  return out;
}

// Like `heldNoteIds`, an id with both a note row and entries appears twice.
std::vector<std::string> Storage::noteIds(const std::string &profileId) {
  std::vector<std::string> out;
  for (auto &r : c_.query("SELECT id FROM notes WHERE profile_id = ?", {profileId})) out.push_back(r.str(0));
  for (auto &r : c_.query("SELECT DISTINCT note_id FROM entries WHERE profile_id = ?", {profileId}))
    out.push_back(r.str(0));
  return out;
}

int64_t Storage::collectionCount(const std::string &profileId) {
  return firstNum(c_.query("SELECT COUNT(*) FROM collections WHERE profile_id = ?", {profileId}));
}

// Maps each held note id to its stored data; ids not held are absent.
std::unordered_map<std::string, std::string> Storage::noteData(const std::string &profileId,
                                                               const std::vector<std::string> &ids) {
  std::unordered_map<std::string, std::string> out;
  selectIn(c_, "SELECT id, data FROM notes WHERE profile_id = ? AND id", {profileId}, ids,
           [&](const Row &r) { out[r.str(0)] = r.str(1); });
  return out;
}

// ---- earlier texts of notes ------------------------------------------------------------------

std::vector<Storage::VersionInfo> Storage::versions(const std::string &profileId, const std::string &noteId,
                                                    int64_t notBefore) {
  std::vector<VersionInfo> out;
  // Only texts saved at or after `notBefore` are listed, newest first by `seq`.
  for (auto &r : c_.query("SELECT id, title, preview, saved, len FROM versions WHERE profile_id = ? AND note_id = ? "
                          "AND saved >= ? ORDER BY seq DESC",
                          {profileId, noteId, notBefore}))
    out.push_back({r.str(0), r.str(1), r.str(2), r.num(3), r.num(4)});
  return out;
}

std::optional<Storage::Version> Storage::version(const std::string &profileId, const std::string &noteId,
                                                 const std::string &id, int64_t notBefore) {
  // A version older than `notBefore` is treated as absent.
  auto rows = c_.query("SELECT title, text, saved FROM versions WHERE profile_id = ? AND note_id = ? AND id = ? "
                       "AND saved >= ?",
                       {profileId, noteId, id, notBefore});
  if (rows.empty()) return std::nullopt;
  return Version{rows[0].str(0), rows[0].str(1), rows[0].num(2)};
}

// `seq` counts up per note, starting at 1. The stored size is the byte total of title, text and
// preview, while `len` is stored as given.
void Storage::putVersion(const std::string &profileId, const std::string &noteId, const std::string &id,
                         int64_t saved, const std::string &title, const std::string &text, int64_t len,
                         const std::string &preview) {
  int64_t seq = firstNum(c_.query("SELECT COALESCE(MAX(seq), 0) FROM versions WHERE profile_id = ? AND note_id = ?",
                                  {profileId, noteId})) + 1;
  c_.exec("INSERT INTO versions (profile_id, note_id, id, seq, saved, title, text, len, preview, size) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {profileId, noteId, id, seq, saved, title, text, len, preview,
           static_cast<int64_t>(title.size() + text.size() + preview.size())});
}

bool Storage::newestVersionIs(const std::string &profileId, const std::string &noteId, const std::string &text,
                              int64_t len) {
  // The text is read only when the length already matches.
  auto rows = c_.query("SELECT CASE WHEN len = ? THEN text END FROM versions WHERE profile_id = ? AND note_id = ? "
                       "ORDER BY seq DESC LIMIT 1",
                       {len, profileId, noteId});
  return !rows.empty() && !rows[0].isNull(0) && rows[0].str(0) == text;
}

// For example, with keep = 3 and seqs 1 to 5, the subquery skips 5, 4 and 3 and yields 2, so seqs
// 1 and 2 are deleted and 3, 4 and 5 stay.
void Storage::trimVersions(const std::string &profileId, const std::string &noteId, int64_t keep) {
  // The seq of the newest version beyond `keep`; with fewer versions the
  // subquery is empty, the comparison unknown, and nothing goes.
  c_.exec("DELETE FROM versions WHERE profile_id = ? AND note_id = ? AND seq <= (SELECT seq FROM versions "
          "WHERE profile_id = ? AND note_id = ? ORDER BY seq DESC LIMIT 1 OFFSET ?)",
          {profileId, noteId, profileId, noteId, keep});
}

// Removes all of the profile's earlier texts saved before `before`, across every note.
void Storage::dropVersionsBefore(const std::string &profileId, int64_t before) {
  c_.exec("DELETE FROM versions WHERE profile_id = ? AND saved < ?", {profileId, before});
}

// ---- share links -------------------------------------------------------------------------

namespace {

// Reads the columns in the order of `kShareColumns`. A NULL `expires` leaves the share without an
// expiry.
std::optional<Storage::Share> shareFrom(const std::vector<Row> &rows) {
  if (rows.empty()) return std::nullopt;
  const Row &r = rows[0];
  Storage::Share s{r.str(0), r.str(1), r.str(2), r.str(3), r.str(4), r.str(5), r.num(6), std::nullopt};
  if (!r.isNull(7)) s.expires = r.num(7);
  return s;
}

constexpr const char *kShareColumns =
    "SELECT token_hash, token, profile_id, note_id, title, text, created, expires FROM shares WHERE ";

}  // namespace

// Looks up a share by the hash of its token; nullopt when there is none.
std::optional<Storage::Share> Storage::shareByTokenHash(const std::string &hash) {
  return shareFrom(c_.query(std::string(kShareColumns) + "token_hash = ?", {hash}));
}

// Returns the note's share, if it has one.
std::optional<Storage::Share> Storage::shareOfNote(const std::string &profileId, const std::string &noteId) {
  return shareFrom(c_.query(std::string(kShareColumns) + "profile_id = ? AND note_id = ?", {profileId, noteId}));
}

// Any earlier share of the note is removed first, together with its files, so each note keeps at
// most one share. `size` is the byte total of title and text, and it counts in `recordBytes`
// through the shares table.
void Storage::putShare(const Share &s) {
  deleteShareOfNote(s.profileId, s.noteId);
  c_.exec("INSERT INTO shares (token_hash, token, profile_id, note_id, title, text, created, expires, size) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {s.tokenHash, s.token, s.profileId, s.noteId, s.title, s.text, s.created,
           s.expires ? Value(*s.expires) : Value(nullptr), static_cast<int64_t>(s.title.size() + s.text.size())});
}

void Storage::deleteShareOfNote(const std::string &profileId, const std::string &noteId) {
  // The files go first, while the shares rows their subquery reads still exist; in the other
  // order, the files would be left behind.
  c_.exec("DELETE FROM share_files WHERE token_hash IN (SELECT token_hash FROM shares WHERE profile_id = ? AND "
          "note_id = ?)",
          {profileId, noteId});
  c_.exec("DELETE FROM shares WHERE profile_id = ? AND note_id = ?", {profileId, noteId});
}

void Storage::dropSharesExpiredBefore(int64_t before) {
  // A share with no expiry has a NULL `expires`, never matches the comparison, and is never
  // dropped here.
  c_.exec("DELETE FROM share_files WHERE token_hash IN (SELECT token_hash FROM shares WHERE expires < ?)", {before});
  c_.exec("DELETE FROM shares WHERE expires < ?", {before});
}

// Returned in id order.
std::vector<Storage::ShareFile> Storage::shareFiles(const std::string &tokenHash) {
  std::vector<ShareFile> out;
  for (auto &r : c_.query("SELECT id, mime, data FROM share_files WHERE token_hash = ? ORDER BY id", {tokenHash}))
    out.push_back({r.str(0), r.str(1), r.str(2)});
  return out;
}

int64_t Storage::shareFileCount(const std::string &tokenHash) {
  return firstNum(c_.query("SELECT COUNT(*) FROM share_files WHERE token_hash = ?", {tokenHash}));
}

// nullopt when the share has no file with this id.
std::optional<int64_t> Storage::shareFileSize(const std::string &tokenHash, const std::string &id) {
  auto rows = c_.query("SELECT size FROM share_files WHERE token_hash = ? AND id = ?", {tokenHash, id});
  if (rows.empty()) return std::nullopt;
  return rows[0].num(0);
}

void Storage::putShareFile(const std::string &tokenHash, const std::string &profileId, const std::string &id,
                           const std::string &mime, const std::string &data) {
  // On a repeated id, only mime, size and data change; the `profile_id` stored at first insert
  // stays.
  c_.exec("INSERT INTO share_files (token_hash, id, profile_id, mime, size, data) VALUES (?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (token_hash, id) DO UPDATE SET mime = excluded.mime, size = excluded.size, data = excluded.data",
          {tokenHash, id, profileId, mime, static_cast<int64_t>(data.size()), data});
}

// ---- savepoints --------------------------------------------------------------------------

void Storage::savepoint() { c_.exec("SAVEPOINT job"); }
// Ends the savepoint named "job", keeping its work as part of the enclosing transaction.
void Storage::releaseSavepoint() { c_.exec("RELEASE job"); }
// Undoes everything since the savepoint "job" while leaving the surrounding transaction and the
// savepoint itself in place.
void Storage::rollbackToSavepoint() { c_.exec("ROLLBACK TO job"); }

}  // namespace quelvo
