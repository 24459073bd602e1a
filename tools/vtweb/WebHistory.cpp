// Revision history records (see WebHistory.h).
#include "WebHistory.h"

#include "../AdmLog.h"

static const char kUserLine[] = "Site user: ";

std::vector<WebRevision> webParseLog(const std::string &rlog) {
  std::vector<AdmRevision> records;
  admParseLog(rlog, &records);
  std::vector<WebRevision> out;
  for (AdmRevision &x : records) {
    WebRevision r;
    r.rev = x.revision;
    r.date = x.date;
    r.user = x.user;
    // The site-user line is taken out of the message wherever it stands;
    // other lines keep their order.
    size_t at = 0;
    while (at <= x.message.size()) {
      size_t eol = x.message.find('\n', at);
      if (eol == std::string::npos) eol = x.message.size();
      std::string line = x.message.substr(at, eol - at);
      if (line.compare(0, sizeof kUserLine - 1, kUserLine) == 0) {
        r.user = line.substr(sizeof kUserLine - 1);
      } else {
        if (!r.message.empty()) r.message += "\n";
        r.message += line;
      }
      at = eol + 1;
    }
    while (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
    out.push_back(std::move(r));
  }
  return out;
}

std::string webCheckInMessage(const std::string &message, const std::string &user) {
  std::string m = message;
  // One line per line feed; a carriage return from a browser form is dropped.
  std::string clean;
  for (char c : m)
    if (c != '\r') clean += c;
  while (!clean.empty() && clean.back() == '\n') clean.pop_back();
  if (clean.empty()) clean = "saved from the web pages";
  return clean + "\n" + kUserLine + user;
}

bool webIsRevision(const std::string &rev) {
  if (rev.empty() || rev.size() > 40 || rev.front() == '.' || rev.back() == '.') return false;
  bool dot = false;
  for (char c : rev) {
    if (c == '.') {
      if (dot) return false;
      dot = true;
    } else if (c < '0' || c > '9') {
      return false;
    } else {
      dot = false;
    }
  }
  return rev.find('.') != std::string::npos;
}
