// Command-line parsing for vtadmin (see AdmArgs.h).
#include "AdmArgs.h"

#include <cstring>

bool AdmArgs::has(const char *longName) const { return values.find(longName) != values.end(); }

const char *AdmArgs::get(const char *longName, const char *fallback) const {
  auto it = values.find(longName);
  if (it == values.end() || it->second.empty()) return fallback;
  return it->second.back().c_str();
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
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.erase(eq);
        inlineValue = true;
      }
      const AdmOption *o = findLong(tables, name);
      if (!o) {
        *error = "unknown option --" + name;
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
