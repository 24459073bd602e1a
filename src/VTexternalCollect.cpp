// Gathering the external links of the site from the link records (field
// 320), each distinct URL once with the documents that name it; and the
// pieces of a URL that the check needs.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <map>
#include <set>

#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTexternal.h"
#include "VTexternalPriv.h"
#include "VTrecordFormat.h"
#include "VTstatus.h"

namespace {

using LinkMap = std::map<std::string, std::set<std::string>>;

// Adds the entries of one link record's field 320 to `links`.
void addRecord(const char *doc, const char *record, LinkMap *links) {
  std::string value;
  if (!VTrecField(record, VT_F_EXTERNALLINKS, &value)) return;
  VTrecForEachEntry(value, [&](std::string_view entry) {
    std::string url(entry.substr(0, entry.find('#')));
    if (!url.empty()) (*links)[url].insert(doc);
  });
}

}  // namespace

// `*links` is cleared first and filled only after every record was read, so each -1 return and a
// failed walk leave it empty. The map and its sets put the URLs, and the documents of each, in
// byte order without duplicates.
int VTexternalCollect(VTdb *db, const std::vector<std::string> &documents,
                      std::vector<VTexternalLink> *links) {
  links->clear();
  if (db == nullptr) return -1;
  if (db->VTdbOpen(2, O_RDWR) == -1) return -1;
  db->status = VT_OK;
  LinkMap found;
  if (documents.empty()) {
    if (!VTdbWalk(db->dbs[2], 0, [&](const char *key, const char *value) {
          addRecord(key, value, &found);
          return true;
        }))
      return VTdbCutWalk(&db->status);
  } else {
    for (const std::string &doc : documents) {
      const char *value = db->dbs[2]->get(doc.c_str(), 0, 0);
      // A listed document without a record is passed over, not treated as an error.
      if (value != nullptr) {
        std::string record = value;  // get()'s buffer is reused by the next call
        addRecord(doc.c_str(), record.c_str(), &found);
      }
    }
  }
  links->reserve(found.size());
  for (auto &kv : found) {
    VTexternalLink link;
    link.url = kv.first;
    link.documents.assign(kv.second.begin(), kv.second.end());
    links->push_back(std::move(link));
  }
  return 0;
}

bool VTexternalIsHttpScheme(const std::string &url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  // The cast matters: tolower() is undefined for a negative char, which a byte above 0x7f can be.
  for (char &c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

std::string VTexternalHostOf(const std::string &url) {
  if (!VTexternalIsHttpScheme(url)) return "";
  // A blank (0x20) is refused along with the control bytes, before libcurl sees the URL.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return "";
  CURLU *u = curl_url();
  if (u == nullptr) return "";
  std::string host;
  char *part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = part;
    for (char &c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The string belongs to libcurl and is freed here after the copy; `part` is still null when
  // parsing failed, which curl_free() accepts.
  curl_free(part);
  curl_url_cleanup(u);
  return host;
}
