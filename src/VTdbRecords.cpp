// VTdb: writing, deleting, reading and searching the records of documents.
//
// The record format (tags, field lookup, the store of a field number)
// belongs to VTrecordFormat.h; this file only stores and fetches texts.
//
// Locking: the stores touched are opened (and locked) through VTdbOpen, in
// store order when an operation uses several.
#include "VTdb.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "VTdbImpl.h"
#include "VTdbPriv.h"
#include "VTrecordFormat.h"
#include "VTstatus.h"
#include "VTstoreWriters.h"

namespace {

// Allocated with malloc, so whoever gets the copy must release it with free(). Null means that
// memory ran out.
char *dupText(const std::string &s) {
  char *p = static_cast<char *>(malloc(s.size() + 1));
  if (p != nullptr) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The cast to unsigned char is needed because tolower is undefined for the negative values that a
// plain char can take.
void lowerInto(std::string *out, const char *s) {
  out->assign(s);
  for (char &c : *out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

}  // namespace

int VTdb::VTadd(const char *key, const char *data, int which) {
  if (key == nullptr || *key == '\0' || which < 0 || which > 2) {
    status = VT_EBADARG;
    return -1;
  }
  status = VT_OK;
  VTdbImpl &impl = VTdbImpl::of(*this);
  // With writers set the record is only handed over: a return of 0 then means queued, not stored.
  if (impl.writers != nullptr) {
    // Made by the store's writer thread; a failure is reported with the
    // document (VTstoreWriters.h).
    impl.statesSettled = false;
    impl.writers->put(which, key, data);
    return 0;
  }
  if (VTdbOpen(which, O_RDWR) == -1) return -1;
  // Cleared before the write, whatever its result: while the flag is set, VTupdateAllStates skips
  // its passes over the stores.
  impl.statesSettled = false;
  if (dbs[which]->put(key, data) < 0) {
    status = VT_ENOWRITE;
    return -1;
  }
  return 0;
}

// Stores each text given under key; a null or empty text asks for that store's record to be
// deleted instead. The first failed write ends the call, and what earlier stores took stays.
int VTdb::VTadd(const char *key, const char *doc, const char *state, const char *links,
                const char * /*reserved*/) {
  if (key == nullptr || *key == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  VTstoreWriters *writers = VTdbImpl::of(*this).writers;
  if (writers == nullptr && VTdbOpen(0, O_RDWR) == -1) return -1;
  status = VT_OK;
  const char *texts[3] = {doc, state, links};
  for (int i = 0; i < 3; ++i) {
    if (texts[i] != nullptr && *texts[i] != '\0') {
      if (VTadd(key, texts[i], i) == -1) return -1;
    } else if (writers != nullptr) {
      VTdbImpl::of(*this).statesSettled = false;
      writers->dropIfThere(i, key);
    } else if (VTdbOpen(i, O_RDWR) == 0) {
      // Looking for the key first leaves statesSettled alone when there is nothing to delete.
      if (dbs[i]->get(key, 0, 1) == nullptr) continue;
      VTdbImpl::of(*this).statesSettled = false;
      dbs[i]->del(key, 0);
    }
  }
  return 0;
}

int VTdb::VTremove(const char *key, int which) {
  if (key == nullptr || *key == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  status = VT_OK;
  // A number outside 0 to 2 means all three stores: which = 1 gives the range 1 to 1, which = -1
  // gives 0 to 2.
  int first = (which >= 0 && which <= 2) ? which : 0;
  int last = (which >= 0 && which <= 2) ? which : 2;
  for (int i = first; i <= last; ++i) {
    if (VTdbOpen(i, O_RDWR) == -1) return -1;
    VTdbImpl::of(*this).statesSettled = false;
    if (dbs[i]->del(key, 0) < 0) {  // a missing record is no failure
      status = VT_ENOWRITE;
      return -1;
    }
  }
  return 0;
}

// A field that is present but empty returns 0 with *value null; an absent one returns -1 with
// VT_ENOFIELD.
int VTdb::VTprivGetField(const char *record, char **value, int field) {
  *value = nullptr;
  std::string v;
  if (!VTrecField(record, field, &v)) {
    status = VT_ENOFIELD;
    return -1;
  }
  if (!v.empty()) *value = dupText(v);
  return 0;
}

int VTdb::VTget(const char *key, char **value, int field, int which) {
  *value = nullptr;
  if (key == nullptr || *key == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  status = VT_OK;
  std::string result;

  // This field is worked out by walking the whole link store and listing the pages whose record
  // contains the needle. With no match the result is still the bare tag.
  if (field == VT_F_LINKEDFROM) {
    if (VTdbOpen(2, O_RDWR) == -1) return -1;
    const std::string pattern = VTrecListNeedle(key);
    result = VTrecTag(VT_F_LINKEDFROM);
    if (!VTdbWalk(dbs[2], 0, [&](const char *k, const char *v) {
          if (*v != '\0' && strstr(v, pattern.c_str()) != nullptr) VTrecListAdd(&result, k);
          return true;
        }))
      return VTdbCutWalk(&status);
    *value = dupText(result);
    return 0;
  }

  int first;
  int last;
  if (field != 0) {
    first = last = VTrecStoreOf(field);
    if (first < 0) {
      status = VT_EBADARG;
      return -1;
    }
  } else if (which >= 0 && which <= 2) {
    first = last = which;
  } else {
    first = 0;
    last = 2;
  }
  for (int i = first; i <= last; ++i) {
    if (VTdbOpen(i, O_RDWR) == -1) return -1;
    const char *rec = dbs[i]->get(key, 0, 0);
    if (rec != nullptr && *rec != '\0') {
      result += rec;
      result += '\n';
    }
  }
  // The two record fields want the whole text, so they skip the field lookup, as field 0 does.
  // Without a record they return 0 with *value null, so callers must test the pointer.
  if (field != 0 && field != VT_F_STATERECORD && field != VT_F_LINKRECORD)
    return VTprivGetField(result.c_str(), value, field);
  if (!result.empty()) *value = dupText(result);
  return 0;
}

// Apart from VT_F_DOCPATH, field only picks the store: the text is sought in the whole record,
// ignoring case. Matching records are counted, not occurrences.
int VTdb::VTsearchField(const char *text, const int field) {
  if (text == nullptr || *text == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  status = VT_OK;
  int which = field == 0 ? 0 : VTrecStoreOf(field);
  if (which < 0) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTdbOpen(which, O_RDWR) == -1) return -1;
  // A path is looked up as a key, and here 0 means found, not a count of none.
  if (field == VT_F_DOCPATH) {
    if (dbs[0]->get(text, 0, 1) != nullptr) return 0;
    status = VT_ENOTFOUND;
    return -1;
  }
  std::string needle;
  lowerInto(&needle, text);
  std::string hay;  // reused from record to record
  int count = 0;
  if (!VTdbWalk(dbs[which], 0, [&](const char *, const char *v) {
        if (*v != '\0') {
          lowerInto(&hay, v);
          if (hay.find(needle) != std::string::npos) ++count;
        }
        return true;
      }))
    return VTdbCutWalk(&status);
  return count;
}
