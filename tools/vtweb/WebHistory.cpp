// Revision history records (see WebHistory.h).
#include "WebHistory.h"

#include <sstream>

static const char kUserLine[] = "Site user: ";

std::vector<WebRevision> webParseLog(const std::string &rlog) {
  std::vector<WebRevision> out;
  std::istringstream in(rlog);
  std::string line;
  const std::string sep(28, '-');
  const std::string end(77, '=');
  WebRevision *cur = nullptr;
  bool inMessage = false;
  while (std::getline(in, line)) {
    if (line == sep || line == end) {
      cur = nullptr;
      inMessage = false;
      continue;
    }
    if (!cur && line.compare(0, 9, "revision ") == 0) {
      out.push_back(WebRevision());
      cur = &out.back();
      std::string r = line.substr(9);
      cur->rev = r.substr(0, r.find_first_of(" \t"));
      continue;
    }
    if (!cur) continue;
    if (!inMessage && line.compare(0, 6, "date: ") == 0) {
      size_t semi = line.find(';');
      cur->date = line.substr(6, semi == std::string::npos ? std::string::npos : semi - 6);
      size_t a = line.find("author: ");
      if (a != std::string::npos) {
        size_t e = line.find(';', a);
        cur->user = line.substr(a + 8, e == std::string::npos ? std::string::npos : e - a - 8);
      }
      inMessage = true;
      continue;
    }
    if (inMessage && line.compare(0, 10, "branches: ") == 0 && cur->message.empty()) continue;
    if (inMessage) {
      if (line.compare(0, sizeof kUserLine - 1, kUserLine) == 0) {
        cur->user = line.substr(sizeof kUserLine - 1);
        continue;
      }
      if (!cur->message.empty()) cur->message += "\n";
      cur->message += line;
    }
  }
  for (WebRevision &r : out)
    while (!r.message.empty() && r.message.back() == '\n') r.message.pop_back();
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
