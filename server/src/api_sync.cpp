// /sync: a device sends what changed on it and gets what changed elsewhere
// since its last call. Records are stored whole, as JSON text; the later
// `updated` wins, and tombstones keep deleted records deleted.
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "api_common.h"

namespace quelvo {

using namespace api;

namespace {

constexpr size_t kMaxRecords = 200000;

std::string textId(const json &o) {
  if (!o.is_object()) return "";
  auto it = o.find("id");
  if (it == o.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

struct Refused {
  std::string id;
  bool hasId;
  const char *kind;
  const char *reason;
  bool tombstone;
  size_t index;
};

}  // namespace

Reply Service::sync(Call &call) {
  Storage &db = call.db;
  const Caller &who = *call.who;
  const json &b = call.body;
  const bool surrogates = call.surrogates;
  const std::string &pid = who.profileId;
  int64_t since = std::max<int64_t>(0, optInt(b, "since").value_or(0));
  bool wantCounts = optBool(b, "counts").value_or(false);
  std::optional<std::string> session = optString(b, "session", 64);
  if (session) {
    bool printable = !session->empty() && std::all_of(session->begin(), session->end(), [](char ch) {
      return ch >= 0x20 && ch <= 0x7e;
    });
    if (!printable) throw ApiError{400, msg::badRequest};
  }
  std::unordered_set<std::string> localOnly;
  if (const json *lo = optArray(b, "localOnly")) {
    if (lo->size() > kMaxRecords) throw ApiError{400, msg::badRequest};
    for (auto &v : *lo) {
      if (!v.is_string()) throw ApiError{400, msg::badRequest};
      localOnly.insert(v.get<std::string>());
    }
  }
  const json *noteArr = optArray(b, "notes");
  const json *colArr = optArray(b, "collections");
  const json *tombArr = optArray(b, "tombstones");
  for (const json *a : {noteArr, colArr, tombArr})
    if (a && a->size() > kMaxRecords) throw ApiError{400, msg::badRequest};

  // Every record is checked before anything is written. A malformed one is
  // refused alone, by id, so that it cannot hold back the rest of the batch.
  std::vector<Refused> refused;
  auto refuse = [&](const json &o, size_t index, const char *kind, const char *reason, bool tomb = false) {
    std::string id = textId(o);
    bool has = o.is_object() && o.contains("id") && o["id"].is_string();
    refused.push_back({std::move(id), has, kind, reason, tomb, index});
  };
  std::vector<NoteRecord> notes;
  std::vector<CollectionRecord> collections;
  std::vector<TombstoneRecord> tombstones;
  int64_t skipped = 0;
  if (noteArr) {
    notes.reserve(noteArr->size());
    for (size_t i = 0; i < noteArr->size(); ++i) {
      const json &o = (*noteArr)[i];
      NoteRecord n;
      bool good = false;
      try {
        if (o.is_object() && !(surrogates && holdsLoneSurrogate(o))) {
          auto idIt = o.find("id");
          auto up = o.find("updated");
          if (idIt != o.end() && idIt->is_string() && validRecordId(idIt->get_ref<const std::string &>()) &&
              up != o.end() && asInt(*up)) {
            n.id = idIt->get<std::string>();
            n.updated = *asInt(*up);
            n.src = &o;
            good = true;
            if (o.contains("eid") || o.contains("enc")) {
              n.entry = true;
              auto eid = optString(o, "eid", 128);
              auto enc = optString(o, "enc", SIZE_MAX);
              good = eid && validRecordId(*eid) && enc;
              if (good) n.eid = *eid;
              if (const json *sup = optArray(o, "supersedes")) {
                for (auto &s : *sup) {
                  if (!s.is_string() || !validRecordId(s.get_ref<const std::string &>()))
                    throw ApiError{400, msg::badRequest};
                  n.supersedes.push_back(s.get<std::string>());
                }
              }
              n.remind = optInt(o, "remind");
            }
          }
        }
      } catch (ApiError &) {
        good = false;
      }
      if (!good) {
        refuse(o, i, "note", "invalid");
        continue;
      }
      n.data = o.dump();
      if (static_cast<int64_t>(n.data.size()) > cfg_.limits.noteBytes) {
        ++skipped;
        refuse(o, i, "note", "size");
        continue;
      }
      notes.push_back(std::move(n));
    }
  }
  if (colArr) {
    collections.reserve(colArr->size());
    for (size_t i = 0; i < colArr->size(); ++i) {
      const json &o = (*colArr)[i];
      CollectionRecord col;
      bool good = o.is_object() && !(surrogates && holdsLoneSurrogate(o));
      if (good) {
        auto idIt = o.find("id");
        good = idIt != o.end() && idIt->is_string() && validRecordId(idIt->get_ref<const std::string &>());
        if (good) col.id = idIt->get<std::string>();
        auto up = o.find("updated");
        auto cr = o.find("created");
        if (good && up != o.end() && !up->is_null()) {
          good = asInt(*up).has_value();
          if (good) col.updated = *asInt(*up);
        } else if (good && cr != o.end() && !cr->is_null()) {
          good = asInt(*cr).has_value();
          if (good) col.updated = *asInt(*cr);
        }
        if (good && o.contains("enc")) {
          good = o["enc"].is_string();
          col.enc = true;
        }
      }
      if (!good) {
        refuse(o, i, "collection", "invalid");
        continue;
      }
      col.data = o.dump();
      collections.push_back(std::move(col));
    }
  }
  if (tombArr) {
    for (size_t i = 0; i < tombArr->size(); ++i) {
      const json &o = (*tombArr)[i];
      TombstoneRecord t;
      bool good = o.is_object() && !(surrogates && holdsLoneSurrogate(o));
      if (good) {
        auto idIt = o.find("id");
        auto kind = o.find("kind");
        auto at = o.find("at");
        good = idIt != o.end() && idIt->is_string() && validRecordId(idIt->get_ref<const std::string &>()) &&
               kind != o.end() && kind->is_string() && (*kind == "note" || *kind == "collection") && at != o.end() &&
               asInt(*at);
        if (good) {
          t.id = idIt->get<std::string>();
          t.kind = kind->get<std::string>();
          t.at = *asInt(*at);
        }
      }
      if (!good) {
        const char *kind = o.is_object() && o.value("kind", json()) == "collection" ? "collection" : "note";
        refuse(o, i, kind, "invalid", true);
        continue;
      }
      tombstones.push_back(std::move(t));
    }
  }

  // Two copies of one record in one request: the later `updated` wins (a tie
  // goes to the later copy), as it would across two requests.
  {
    std::unordered_map<std::string, size_t> best;
    std::unordered_set<std::string> eids;
    std::vector<NoteRecord> kept;
    kept.reserve(notes.size());
    for (auto &n : notes) {
      if (n.entry) {
        if (eids.insert(n.eid).second) kept.push_back(std::move(n));
        continue;
      }
      auto [it, fresh] = best.emplace(n.id, kept.size());
      if (fresh) kept.push_back(std::move(n));
      else if (kept[it->second].updated <= n.updated) kept[it->second] = std::move(n);
    }
    notes = std::move(kept);
    std::unordered_map<std::string, size_t> bestCol;
    std::vector<CollectionRecord> keptCol;
    for (auto &col : collections) {
      auto [it, fresh] = bestCol.emplace(col.id, keptCol.size());
      if (fresh) keptCol.push_back(std::move(col));
      else if (keptCol[it->second].updated <= col.updated) keptCol[it->second] = std::move(col);
    }
    collections = std::move(keptCol);
    std::map<std::pair<std::string, std::string>, size_t> bestTomb;
    std::vector<TombstoneRecord> keptTomb;
    for (auto &t : tombstones) {
      auto [it, fresh] = bestTomb.emplace(std::make_pair(t.kind, t.id), keptTomb.size());
      if (fresh) keptTomb.push_back(std::move(t));
      else if (keptTomb[it->second].at < t.at) keptTomb[it->second] = std::move(t);
    }
    tombstones = std::move(keptTomb);
  }

  // The master key has no device of its own.
  const Writer writer{who.deviceId.empty() ? Value(nullptr) : Value(who.deviceId),
                      session ? Value(*session) : Value(nullptr)};
  const bool writes = !notes.empty() || !collections.empty() || !tombstones.empty();
  bool quota = false;
  int64_t stamp = 0;

  if (writes) {
    // On SQLite the profile's lock lives in this process (one process owns
    // the file); PostgreSQL locks the profile row instead.
    std::unique_lock<std::shared_mutex> profileLock;
    if (!db.isPostgres()) profileLock = std::unique_lock(profileMutex(pid));
    struct Written {
      int64_t stamp;
      bool quota;
    };
    // Runs on whichever connection leads the shared commit.
    auto write = [&](Storage &db) -> Written {
      // The profile row is the clock of its records: locking it orders every
      // writing /sync of the profile, so a stamp handed out is never committed
      // after an answer whose `now` is later than it.
      auto prof = db.lockProfileClock(pid);
      if (!prof) throw ApiError{404, msg::profileNotFound};
      bool encrypted = prof->encrypted;
      for (auto &n : notes)
        if (n.entry != encrypted) throw ApiError{409, msg::badRequest};
      for (auto &col : collections)
        if (col.enc != encrypted) throw ApiError{409, msg::badRequest};
      // Read the clock only once the lock is held: a stamp taken earlier could
      // fall before the `now` of a request that overtook this one.
      int64_t stamp = std::max(prof->clock + 1, nowMs());
      bool wrote = false;

      for (auto &t : tombstones) {
        if (!db.putTombstone(pid, t, stamp, writer)) continue;
        db.deleteCovered(pid, t);
        wrote = true;
      }

      // What the store holds already, fetched in groups rather than per record.
      std::vector<std::string> noteIds, eidList, colIds;
      for (auto &n : notes) {
        noteIds.push_back(n.id);
        if (n.entry) eidList.push_back(n.eid);
      }
      for (auto &col : collections) colIds.push_back(col.id);
      auto deadNote = db.tombstoneTimes(pid, "note", noteIds);
      auto deadCol = db.tombstoneTimes(pid, "collection", colIds);
      Storage::Versions oldNote;
      if (!encrypted) oldNote = db.noteVersions(pid, noteIds);
      std::unordered_set<std::string> oldEid;
      for (auto &e : db.knownEntries(pid, eidList)) oldEid.insert(std::move(e));
      auto oldCol = db.collectionVersions(pid, colIds);

      int64_t delta = 0;
      std::vector<const NoteRecord *> takeNotes;
      std::vector<const CollectionRecord *> takeCollections;
      for (auto &n : notes) {
        auto dead = deadNote.find(n.id);
        if (dead != deadNote.end() && dead->second >= n.updated) continue;
        if (n.entry) {
          if (oldEid.count(n.eid)) continue;
          delta += static_cast<int64_t>(n.data.size());
        } else {
          auto old = oldNote.find(n.id);
          // The later `updated` wins; on a tie the incoming copy does.
          if (old != oldNote.end() && old->second.first > n.updated) continue;
          delta += static_cast<int64_t>(n.data.size()) - (old == oldNote.end() ? 0 : old->second.second);
        }
        takeNotes.push_back(&n);
      }
      for (auto &col : collections) {
        auto dead = deadCol.find(col.id);
        if (dead != deadCol.end() && dead->second >= col.updated) continue;
        auto old = oldCol.find(col.id);
        if (old != oldCol.end() && old->second.first > col.updated) continue;
        delta += static_cast<int64_t>(col.data.size()) - (old == oldCol.end() ? 0 : old->second.second);
        takeCollections.push_back(&col);
      }

      bool quota = false;
      if (!takeNotes.empty() || !takeCollections.empty()) {
        quota = !quotaProblem(db, pid, std::max<int64_t>(delta, 0), 0).empty();
      }
      if (!quota && !takeNotes.empty()) {
        // The number of notes: only notes the profile does not hold yet add to it.
        if (int64_t most = profileLimits(db).count; most > 0) {
          std::unordered_set<std::string> fresh;
          for (const NoteRecord *n : takeNotes) fresh.insert(n->id);
          std::vector<std::string> ids(fresh.begin(), fresh.end());
          for (auto &held : db.heldNoteIds(pid, ids)) fresh.erase(held);
          if (!fresh.empty() && db.noteCount(pid) + static_cast<int64_t>(fresh.size()) > most) quota = true;
        }
      }
      if (!quota) {
        std::vector<const NoteRecord *> plain;
        for (const NoteRecord *n : takeNotes) {
          if (!n->entry) {
            plain.push_back(n);
            continue;
          }
          db.putEntry(pid, *n, stamp, writer);
          wrote = true;
        }
        // The texts these replace stay in the note's history.
        if (!plain.empty() && cfg_.keepVersions) keepReplacedTexts(db, pid, plain, oldNote, stamp);
        db.putNotes(pid, plain, stamp, writer);
        if (!plain.empty()) wrote = true;
        for (const CollectionRecord *col : takeCollections) {
          db.putCollection(pid, *col, stamp, writer);
          wrote = true;
        }
      }
      if (wrote) db.setProfileClock(pid, stamp);
      return Written{stamp, quota};
    };
    Written w{};
    groupWrite(db, [&](Storage &leader) { w = write(leader); });
    stamp = w.stamp;
    quota = w.quota;
  }

  // A record is left out of the answer when this very request wrote it, or
  // when the same device and page session wrote it last (it has it already).
  // A full download (since 0) and a request without a session get everything.
  std::optional<Storage::Mine> notMine;
  if (since > 0 && session.has_value()) notMine = Storage::Mine{*session, who.deviceId};
  auto answer = [&](int64_t stampNow) -> Reply {
    std::string out;
    out.reserve(4096);
    auto rawList = [&](const char *name, Storage::Kind kind) {
      out += "\"";
      out += name;
      out += "\":[";
      bool first = true;
      db.scanChanged(kind, pid, since, stampNow, notMine, [&](const char *data, size_t len) {
        if (!first) out += ",";
        first = false;
        out.append(data, len);
      });
      out += "],";
    };
    out += "{";
    rawList("notes", Storage::Kind::Notes);
    rawList("collections", Storage::Kind::Collections);
    rawList("entries", Storage::Kind::Entries);
    auto tomb = db.changedTombstones(pid, since, stampNow, notMine);
    out += "\"tombstones\":[";
    for (size_t i = 0; i < tomb.size(); ++i) {
      if (i) out += ",";
      out += "{\"id\":" + jstr(tomb[i].id) + ",\"kind\":" + jstr(tomb[i].kind) +
             ",\"at\":" + std::to_string(tomb[i].at) + "}";
    }
    out += "],";
    if (wantCounts) {
      std::unordered_set<std::string> ids;
      for (auto &id : db.noteIds(pid)) ids.insert(std::move(id));
      int64_t count = 0;
      for (auto &id : ids) count += localOnly.count(id) ? 0 : 1;
      out += "\"counts\":{\"notes\":" + std::to_string(count) +
             ",\"collections\":" + std::to_string(db.collectionCount(pid)) + "},";
    }
    out += "\"refused\":[";
    for (size_t i = 0; i < refused.size(); ++i) {
      const Refused &r = refused[i];
      if (i) out += ",";
      out += "{\"id\":" + (r.hasId ? json(r.id).dump(-1, ' ', false, json::error_handler_t::replace) : "null") +
             ",\"kind\":\"" + r.kind + "\",\"reason\":\"" + r.reason + "\"";
      if (!r.hasId) out += ",\"index\":" + std::to_string(r.index);
      if (r.tombstone) out += ",\"tombstone\":true";
      out += "}";
    }
    out += "],";
    out += "\"quota\":" + std::string(quota ? "true" : "false") + ",\"skipped\":" + std::to_string(skipped) +
           ",\"now\":" + std::to_string(stampNow) + "}";
    return ok(std::move(out));
  };

  if (writes) {
    // The answer is read after the write lock is let go. Every record stamped
    // before `stamp` was committed before this request took the lock, so it is
    // visible here; every record written later is stamped after it. Records
    // of requests that committed meanwhile may appear too, which does no harm.
    return inTransaction(db.conn(), false, [&] { return answer(stamp); });
  }
  // Nothing to write: no write lock. Holding the profile shared keeps out its
  // writers while the clock and the records are read, so every record not in
  // this answer is stamped at or after the `now` it gives.
  std::shared_lock<std::shared_mutex> profileLock;
  if (!db.isPostgres()) profileLock = std::shared_lock(profileMutex(pid));
  return inTransaction(db.conn(), false, [&]() -> Reply {
    auto clock = db.readProfileClock(pid);
    if (!clock) throw ApiError{404, msg::profileNotFound};
    return answer(std::max(*clock + 1, nowMs()));
  });
}

}  // namespace quelvo
