// Command-line parsing for vtadmin (see AdmArgs.h).
#include "AdmArgs.h"

#include <algorithm>
#include <cstring>

// Turns an argument vector into operands and a map from long option name to the values given.
// admParseArgs walks the words once, finds each option through findLong or findShort and stores it
// under its long name whichever way it was spelled, so lookups need only that name. An unknown
// long option goes to admSuggest, which ranks the known names by admEditDistance. After a failure,
// whatever was stored before the bad word stays in the output.
bool AdmArgs::has(const char *longName) const { return values.find(longName) != values.end(); }

// A flag that was given yields its stored empty string, not the fallback.
const char *AdmArgs::get(const char *longName, const char *fallback) const {
  auto it = values.find(longName);
  if (it == values.end() || it->second.empty()) return fallback;
  return it->second.back().c_str();
}

// d[i][j] is the distance between the first i letters of a and the first j of b, so each cell
// needs only cells filled before it. "form" and "from" are 1 apart through the swap case, not 2.
size_t admEditDistance(const std::string &a, const std::string &b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      size_t sub = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, sub});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

int admSuggest(const std::string &word, const std::vector<const char *> &names) {
  // Longer words are not typing mistakes of any name, and the distance
  // table grows with the square of the length.
  if (word.size() > 40) return -1;
  int best = -1;
  bool tie = false;
  // One more than the largest distance accepted, so only 0 to 2 can win.
  size_t bestDist = 3;
  for (size_t i = 0; i < names.size(); i++) {
    std::string n = names[i];
    size_t dist = admEditDistance(word, n);
    // "ext" is five insertions from "external" and would be dropped without this.
    if (word.size() >= 3 && n.compare(0, word.size(), word) == 0) dist = 1;
    // For names of one or two letters a distance of 2 could replace every letter, so only 0 or 1
    // counts there.
    if (dist >= std::max<size_t>(n.size(), 2)) continue;
    if (dist < bestDist) {
      best = static_cast<int>(i);
      bestDist = dist;
      tie = false;
    } else if (dist == bestDist && best >= 0 && n != names[best]) {
      // The same name found in two tables is no tie, as either index gives the same text.
      tie = true;
    }
  }
  return tie ? -1 : best;
}

static const AdmOption *findLong(const std::vector<const AdmOption *> &tables,
                                 const std::string &name) {
  for (const AdmOption *table : tables)
    for (const AdmOption *o = table; o->longName; o++)
      if (name == o->longName) return o;
  return nullptr;
}

static const AdmOption *findShort(const std::vector<const AdmOption *> &tables, char c) {
  for (const AdmOption *table : tables)
    for (const AdmOption *o = table; o->longName; o++)
      if (o->shortName && o->shortName == c) return o;
  return nullptr;
}

bool admParseArgs(int argc, char **argv, int start, const std::vector<const AdmOption *> &tables,
                  AdmArgs *out, std::string *error) {
  bool optionsEnd = false;
  for (int i = start; i < argc; i++) {
    const char *a = argv[i];
    // An empty argument also lands here, as its first character is not a dash.
    if (optionsEnd || a[0] != '-' || a[1] == '\0') {
      out->operands.push_back(a);
      continue;
    }
    if (strcmp(a, "--") == 0) {
      optionsEnd = true;
      continue;
    }
    if (a[1] == '-') {
      std::string name = a + 2;
      std::string value;
      bool inlineValue = false;
      // Splits at the first "=", so "--name=a=b" gives the value "a=b".
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.erase(eq);
        inlineValue = true;
      }
      const AdmOption *o = findLong(tables, name);
      if (!o) {
        *error = "unknown option --" + name;
        std::vector<const char *> names;
        for (const AdmOption *table : tables)
          for (const AdmOption *x = table; x->longName; x++) names.push_back(x->longName);
        int guess = admSuggest(name, names);
        if (guess >= 0) *error += std::string("; did you mean --") + names[guess] + "?";
        return false;
      }
      if (!o->valueName) {
        if (inlineValue) {
          *error = "option --" + name + " takes no value";
          return false;
        }
        out->values[o->longName].push_back("");
        continue;
      }
      if (!inlineValue) {
        if (i + 1 >= argc) {
          *error = "option --" + name + " needs a value (" + o->valueName + ")";
          return false;
        }
        // The next word is taken whatever it looks like, even "--" or another option.
        value = argv[++i];
      }
      out->values[o->longName].push_back(value);
      continue;
    }
    // One or more short options.
    for (const char *p = a + 1; *p; p++) {
      const AdmOption *o = findShort(tables, *p);
      if (!o) {
        *error = std::string("unknown option -") + *p;
        return false;
      }
      if (!o->valueName) {
        out->values[o->longName].push_back("");
        continue;
      }
      // The rest of the word is the value, so the letters after a value option are never read as
      // flags; the break below ends the group.
      if (p[1]) {
        out->values[o->longName].push_back(p + 1);
      } else if (i + 1 < argc) {
        out->values[o->longName].push_back(argv[++i]);
      } else {
        *error = std::string("option -") + *p + " needs a value (" + o->valueName + ")";
        return false;
      }
      break;
    }
  }
  return true;
}
