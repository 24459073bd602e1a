// FoundationBench.cpp: throughput of the foundation library on the work the
// document scanners give it.
//
//  - RyRegEx::findBuffer and RySLinearPat::findBuffer collecting every match
//    in a 1 MB HTML text (each search starts just after the previous match,
//    as the scanners search), for the tag and attribute expressions of link
//    extraction and the plain texts of header parsing and URL resolution;
//  - the same searches on hostile texts: 10 MB without a "<", a million "<",
//    a 4 MB line of blanks, text with NUL bytes;
//  - RyStr appends, and RyStrDictionary lookups among 100,000 entries.
// Figures are bytes (or items) per second of one core.  Run from a Release
// or RelWithDebInfo build without sanitizers.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "RyRegEx.h"
#include "RySLinearPat.h"
#include "RyStr.h"
#include "RyStrDictionary.h"

namespace {

// A deterministic HTML text of about `size` bytes: paragraphs of words with
// the tags and attributes of ordinary pages, one tag every 40 bytes or so.
std::string htmlText(size_t size) {
  std::mt19937 rng(7);
  const char *words[] = {
      "the",     "site",      "administrator", "keeps",   "documents", "under", "version",
      "control", "and",       "links",         "between", "pages",     "a",     "home",
      "of",      "reference", "manual",        "with",    "images"};
  const char *tags[] = {
      "<a href=\"/docs/page%d.html\">",
      "</a>",
      "<p>",
      "</p>",
      "<IMG SRC=\"pic%d.gif\" ALT=\"x\">",
      "<div class=\"note\">",
      "</div>",
      "<A HREF=\"http://www.example.com/x%d.html#top\">",
      "<area shape=rect href=\"map%d.html\">",
      "<form method=post action=\"/cgi-bin/q%d\">",
      "<frame src=\"f%d.html\">",
      "<table border=1>",
      "<tr><td>",
      "</td></tr>",
      "<br>",
      "<applet code=\"App%d.class\">",
      "<embed src=\"m%d.mid\">",
      "<h2>",
      "</h2>",
  };
  std::string out = "<html><head><title>Bench</title></head><body>\n";
  char buf[128];
  while (out.size() < size) {
    for (int i = 0, n = 3 + rng() % 6; i < n; i++) {
      out += words[rng() % 19];
      out += rng() % 9 == 0 ? "\n" : " ";
    }
    snprintf(buf, sizeof buf, tags[rng() % 19], static_cast<int>(rng() % 1000));
    out += buf;
  }
  out.resize(size);
  return out;
}

const std::string &html() {
  static const std::string text = htmlText(1 << 20);
  return text;
}

struct Pattern {
  const char *name;
  const char *text;
};

// The tag and attribute expressions of link extraction and header parsing.
const Pattern kRegEx[] = {
    {"tag_A", "<[ \t\n]*[Aa][ \t\n]*"},
    {"tag_AREA", "<[ \t\n]*[Aa][Rr][Ee][Aa][ \t\n]*"},
    {"tag_FORM", "<[ \t\n]*[Ff][Oo][Rr][Mm][ \t\n]*"},
    {"tag_FRAME", "<[ \t\n]*[Ff][Rr][Aa][Mm][Ee][ \t\n]*"},
    {"tag_IMG", "<[ \t\n]*[Ii][Mm][Gg][ \t\n]*"},
    {"tag_APPLET", "<[ \t\n]*[Aa][Pp][Pp][Ll][Ee][Tt][ \t\n]*"},
    {"tag_EMBED", "<[ \t\n]*[Ee][Mm][Bb][Ee][Dd][ \t\n]*"},
    {"tag_VRML2_url", "[Uu][Rr][Ll][\t\n ]*"},
    {"tag_VRML1_anchor", "[Ww][Ww][Ww][Aa][Nn][Cc][Hh][Oo][Rr][\t\n ]*{[ \t\n]*"},
    {"attr_HREF", "[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*"},
    {"attr_ACTION", "[ \n\t]*[Aa][Cc][Tt][Ii][Oo][Nn][ \t\n]*=[ \t\n\"]*"},
    {"attr_SRC", "[ \n\t]*[Ss][Rr][Cc][ \t\n]*=[ \t\n\"]*"},
    {"attr_CODE", "[ \n\t]*[Cc][Oo][Dd][Ee][ \t\n]*=[ \t\n\"]*"},
    {"attr_VRML1_name", "[\t\n ]*[Nn][Aa][Mm][Ee][\t\n ]*\""},
    {"title", "<[ ]*[Tt][Ii][Tt][Ll][Ee][ ]*>[ \n\t]*"},
    {"meta", "<[ ]*[Mm][Ee][Tt][Aa][ \n\t]*[Nn][Aa][Mm][Ee][ \t\n]*=[ \t\n\"]*"},
    {"exec", "<!--#exec[ \n\t]*[Cc][Mm][Dd][ \t\n]*=[ \t\n\"]*"},
};

const Pattern kPlain[] = {
    {"close_tag", "</"},           {"http", "http:"}, {"comment", "<!--"}, {"comment_end", "-->"},
    {"server", "www.example.com"},
};

// Every match, each search starting just after the previous match.
template <typename Pat>
size_t scanAll(Pat &pat, const std::string &text) {
  size_t matches = 0, at = 0;
  while (at < text.size()) {
    int start, end;
    if (pat.bracketBuffer(text.c_str() + at, text.size() - at, start, end) < 0) break;
    matches++;
    at += end > start ? end : start + 1;
  }
  return matches;
}

void BM_RegExScan(benchmark::State &state) {
  const Pattern &p = kRegEx[state.range(0)];
  state.SetLabel(p.name);
  RyRegEx re(p.text);
  const std::string &text = html();
  size_t matches = 0;
  for (auto _ : state) benchmark::DoNotOptimize(matches = scanAll(re, text));
  state.counters["matches"] = matches;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_RegExScan)->DenseRange(0, sizeof kRegEx / sizeof kRegEx[0] - 1);

// What link extraction does for one row: find the tag, then the attribute
// after it, then the next tag after that.
void BM_RegExLinkRow(benchmark::State &state) {
  RyRegEx tag(kRegEx[state.range(0)].text), attr(kRegEx[state.range(1)].text);
  state.SetLabel(std::string(kRegEx[state.range(0)].name) + "+" + kRegEx[state.range(1)].name);
  const std::string &text = html();
  size_t links = 0;
  for (auto _ : state) {
    links = 0;
    size_t at = 0;
    for (;;) {
      unsigned int e = tag.findEndBuffer(text.c_str() + at, text.size() - at);
      if (e == 0) break;
      at += e;
      unsigned int a = attr.findEndBuffer(text.c_str() + at, text.size() - at);
      if (a == 0) break;
      at += a;
      links++;
    }
    benchmark::DoNotOptimize(links);
  }
  state.counters["links"] = links;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_RegExLinkRow)->Args({0, 9})->Args({4, 11})->Args({2, 10});

void BM_SLinearScan(benchmark::State &state) {
  const Pattern &p = kPlain[state.range(0)];
  state.SetLabel(p.name);
  RySLinearPat pat(p.text, 0);
  const std::string &text = html();
  size_t matches = 0;
  for (auto _ : state) benchmark::DoNotOptimize(matches = scanAll(pat, text));
  state.counters["matches"] = matches;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SLinearScan)->DenseRange(0, sizeof kPlain / sizeof kPlain[0] - 1);

// ---- Hostile texts ----

std::string hostile(int which) {
  switch (which) {
    case 0: return std::string(10 << 20, 'x');  // 10 MB without a "<"
    case 1: return std::string(1000000, '<');   // a million "<"
    case 2: return std::string(4 << 20, ' ');   // one 4 MB line of blanks
    case 3: {                                   // near-matches everywhere
      std::string s;
      while (s.size() < (4u << 20)) s += "<a <  \n hre href <im ";
      return s;
    }
  }
  return std::string();
}

const char *kHostileName[] = {"10MB_no_lt", "1M_lt", "4MB_blanks", "4MB_near_matches"};

void BM_RegExHostile(benchmark::State &state) {
  std::string text = hostile(state.range(0));
  RyRegEx re(kRegEx[state.range(1)].text);
  state.SetLabel(std::string(kHostileName[state.range(0)]) + "/" + kRegEx[state.range(1)].name);
  size_t matches = 0;
  for (auto _ : state) benchmark::DoNotOptimize(matches = scanAll(re, text));
  state.counters["matches"] = matches;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_RegExHostile)
    ->Args({0, 0})
    ->Args({0, 9})
    ->Args({1, 0})
    ->Args({1, 9})
    ->Args({2, 0})
    ->Args({2, 9})
    ->Args({3, 0})
    ->Args({3, 9})
    ->Args({3, 4});

void BM_SLinearHostile(benchmark::State &state) {
  std::string text = hostile(state.range(0));
  RySLinearPat pat(state.range(1) == 0 ? "</" : "<!--", 0);
  state.SetLabel(std::string(kHostileName[state.range(0)]) +
                 (state.range(1) == 0 ? "/</" : "/<!--"));
  size_t matches = 0;
  for (auto _ : state) benchmark::DoNotOptimize(matches = scanAll(pat, text));
  state.counters["matches"] = matches;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SLinearHostile)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Args({2, 1});

// A text with NUL bytes: the regular expression stops at the first one
// (here after 512 KB), the plain pattern searches all len bytes.
void BM_NulBytes(benchmark::State &state) {
  std::string text = html();
  text[text.size() / 2] = '\0';
  for (size_t i = text.size() / 2; i < text.size(); i += 4096) text[i] = '\0';
  RyRegEx re(kRegEx[0].text);
  RySLinearPat pat("</", 0);
  size_t matches = 0;
  for (auto _ : state) {
    matches = scanAll(re, text);  // stops at the NUL
    matches += scanAll(pat, text);
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = matches;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_NulBytes);

// ---- Strings and dictionaries ----

// Builds a 1 MB string from one-character and short appends.
void BM_StrAppend(benchmark::State &state) {
  const size_t target = 1 << 20;
  for (auto _ : state) {
    RyStr s;
    while (s.length() < target) {
      s.append('<');
      s.append("a href=\"", 0);
      s.append("/docs/page.html", 15);
      s.append('>');
    }
    benchmark::DoNotOptimize(s.data);
  }
  state.SetBytesProcessed(state.iterations() * target);
}
BENCHMARK(BM_StrAppend);

// Concatenation with | into an RyStr, as record fields are formed.
void BM_StrConcat(benchmark::State &state) {
  RyStr tag(110, "f%d:"), value("/docs/section/page.html"), nl("\n");
  for (auto _ : state) {
    RyStr line = tag | value | nl;
    benchmark::DoNotOptimize(line.data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrConcat);

std::vector<RyStr> &dictKeys() {
  static std::vector<RyStr> keys = [] {
    std::vector<RyStr> k;
    for (int i = 0; i < 100000; i++) k.emplace_back(i, "/docs/section%d/page.html");
    return k;
  }();
  return keys;
}

// Lookups of present keys among 100,000 entries; range(0) is the number of
// buckets given to the constructor.
void BM_StrDictLookup(benchmark::State &state) {
  std::vector<RyStr> &keys = dictKeys();
  RyStrDictionary dict(state.range(0));
  for (const RyStr &k : keys) dict.add(k, k);
  std::mt19937 rng(3);
  std::vector<unsigned int> order(1 << 16);
  for (unsigned int &o : order) o = rng() % keys.size();
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += dict.lookup(keys[order[i++ & 0xFFFF]]) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrDictLookup)->Arg(131071)->Arg(0);

// Filling a dictionary with 100,000 entries.
void BM_StrDictFill(benchmark::State &state) {
  std::vector<RyStr> &keys = dictKeys();
  for (auto _ : state) {
    RyStrDictionary dict(131071);
    for (const RyStr &k : keys) dict.add(k, k);
    benchmark::DoNotOptimize(dict.count);
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_StrDictFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
