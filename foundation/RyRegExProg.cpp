// RyRegExProg.cpp: compiling an expression to atoms, and the two-phase
// matcher described in RyRegExProg.h.
#include "RyRegExProg.h"

#include <string.h>

namespace {

bool hasBit(const uint64_t *set, unsigned int i) { return (set[i / 64] >> (i % 64)) & 1; }

void setBit(uint64_t *set, unsigned int i) { set[i / 64] |= uint64_t(1) << (i % 64); }

}  // namespace

// Produces a row of atoms, each a set of accepted bytes plus a star flag; ab+ becomes a, b, b*. A
// leading ^ and a final $ turn into flags instead of atoms. The result is null for a reversed
// range or an unclosed bracket.
std::unique_ptr<RyRegExProg> RyRegExProg::compile(const char *text) {
  std::unique_ptr<RyRegExProg> prog(new RyRegExProg());
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  size_t n = strlen(text);
  size_t i = 0;
  if (n > 0 && p[0] == '^') {
    prog->anchorStart = true;
    i = 1;
  }
  bool afterAtom = false;  // a * or + here repeats the previous atom
  while (i < n) {
    unsigned char c = p[i];
    if (c == '$' && i == n - 1) {
      prog->anchorEnd = true;
      break;
    }
    // With no atom before it, a * or + falls through and is taken literally, so *a begins with an
    // asterisk.
    if ((c == '*' || c == '+') && afterAtom) {
      Atom &a = prog->atoms.back();
      if (!a.star) {
        if (c == '*') {
          a.star = true;
        } else {
          Atom more = a;
          more.star = true;
          prog->atoms.push_back(more);
        }
      }
      i++;
      continue;
    }
    Atom a;
    memset(a.in, 0, sizeof a.in);
    a.star = false;
    if (c == '.') {
      memset(a.in, 1, sizeof a.in);
      i++;
    } else if (c == '[') {
      size_t j = i + 1;
      bool negate = false;
      if (j < n && p[j] == '^') {
        negate = true;
        j++;
      }
      bool closed = false, firstItem = true;
      while (j < n) {
        unsigned char d = p[j];
        // A ] in first place is a member of the set, so []a] accepts ] and a.
        if (d == ']' && !firstItem) {
          closed = true;
          j++;
          break;
        }
        firstItem = false;
        // A dash counts as a range only when something other than ] follows it; [a-] accepts a and
        // the dash.
        if (j + 2 < n && p[j + 1] == '-' && p[j + 2] != ']') {
          unsigned char hi = p[j + 2];
          if (hi < d) return nullptr;  // a reversed range
          // `x` is wider than a byte so that the loop can end when `hi` is 255.
          for (unsigned int x = d; x <= hi; x++) a.in[x] = true;
          j += 3;
        } else {
          a.in[d] = true;
          j++;
        }
      }
      if (!closed) return nullptr;  // an unterminated bracket expression
      if (negate)
        for (bool &b : a.in) b = !b;
      i = j;
    } else if (c == '\\' && i + 1 < n) {
      a.in[p[i + 1]] = true;
      i += 2;
    } else {
      a.in[c] = true;
      i++;
    }
    a.in[0] = false;  // the text ends at its first NUL
    prog->atoms.push_back(a);
    afterAtom = true;
  }
  prog->finish();
  return prog;
}

// Precomputes what both matchers need. State i means that atom i comes next, and state m that all
// are matched. last[i] is the furthest state reachable from i without reading a byte, by passing
// over starred atoms: for a*b, last is 1, 1, 2, so a match may begin with a or b and the
// expression is not nullable.
void RyRegExProg::finish() {
  unsigned int m = atoms.size();
  last.assign(m + 1, m);
  for (unsigned int i = m; i > 0; i--) last[i - 1] = atoms[i - 1].star ? last[i] : i - 1;
  nullable = last[0] == m;
  memset(first, 0, sizeof first);
  for (unsigned int s = 0; s <= last[0] && s < m; s++)
    for (unsigned int c = 1; c < 256; c++) first[c] = first[c] || atoms[s].in[c];
  int count = 0;
  for (unsigned int c = 1; c < 256; c++)
    if (first[c]) {
      count++;
      firstOnly = static_cast<int>(c);
    }
  if (count != 1) firstOnly = -1;
  first[0] = true;  // stops the skip loop at the end of the text
  words = (m + 1 + 63) / 64;
  mark.assign(m + 1, 0);
  std::vector<uint64_t> empty(words, 0);
  // Registers the empty set first so that it gets id 0, which search takes to mean that no thread
  // is alive.
  dfaState(empty.data());
}

void RyRegExProg::addClosure(uint64_t *set, unsigned int state) const {
  for (unsigned int s = state; s <= last[state]; s++) setBit(set, s);
}

// Gives each distinct set of states one id, using its raw bytes as the key. `sets`, `next` and
// `accepting` must grow together because the id indexes all three; -1 in `next` marks a transition
// not computed yet.
int32_t RyRegExProg::dfaState(const uint64_t *set) {
  std::string key(reinterpret_cast<const char *>(set), words * sizeof(uint64_t));
  auto found = ids.find(key);
  if (found != ids.end()) return found->second;
  int32_t id = static_cast<int32_t>(accepting.size());
  ids.emplace(std::move(key), id);
  sets.insert(sets.end(), set, set + words);
  next.resize(next.size() + 256, -1);
  accepting.push_back(hasBit(set, atoms.size()) ? 1 : 0);
  return id;
}

int32_t RyRegExProg::transition(int32_t state, unsigned char c) {
  unsigned int m = atoms.size();
  // The threads alive before this byte: those of `state` and a fresh one.
  std::vector<uint64_t> alive(sets.begin() + state * words, sets.begin() + (state + 1) * words);
  // Adding state 0 at every byte lets a match begin anywhere in the text.
  addClosure(alive.data(), 0);
  std::vector<uint64_t> after(words, 0);
  for (unsigned int s = 0; s < m; s++)
    if (hasBit(alive.data(), s) && atoms[s].in[c])
      addClosure(after.data(), atoms[s].star ? s : s + 1);
  if (accepting.size() >= kMaxStates) {
    // The cache is full (a rare, large expression): start it afresh.
    // Only the caller's current state matters, and it is replaced by the
    // state returned here.
    sets.clear();
    next.clear();
    accepting.clear();
    ids.clear();
    std::vector<uint64_t> empty(words, 0);
    // The empty set has to be added before any other so that it is id 0 again. The transition is
    // not stored in `next`, since `state` no longer names a row there.
    dfaState(empty.data());
    return dfaState(after.data());
  }
  int32_t id = dfaState(after.data());
  next[static_cast<size_t>(state) * 256 + c] = id;
  return id;
}

// The cached automaton finds out cheaply whether there is a match, then pike works out its exact
// bounds. For ab in "xxab", the scan skips to offset 2, accepts after the b and calls pike from 2,
// giving 2 and 4. Anchored expressions, and nullable ones without $, go straight to pike because a
// match can only begin, or surely exists, at the start of the text.
bool RyRegExProg::search(const char *text, const char **start, const char **end) {
  if (anchorStart || (nullable && !anchorEnd)) return pike(text, start, end);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *from = p;  // no match begins before this point
  int32_t st = 0;
  for (;;) {
    if (st == 0) {
      // No thread from an earlier byte is alive: skip to a byte that can
      // begin a match.
      if (firstOnly >= 0) {
        p = reinterpret_cast<const unsigned char *>(
            strchrnul(reinterpret_cast<const char *>(p), firstOnly));
      } else {
        while (!first[*p]) p++;
      }
      from = p;
    }
    unsigned char c = *p;
    if (c == 0) {
      // A nullable expression gets here only with $, and then matches at least the empty string at
      // the end: a*$ on "xb" gives 2 and 2.
      if (accepting[st] || nullable) return pike(reinterpret_cast<const char *>(from), start, end);
      return false;
    }
    int32_t n = next[static_cast<size_t>(st) * 256 + c];
    if (n < 0) n = transition(st, c);
    st = n;
    p++;
    if (accepting[st] && !anchorEnd) return pike(reinterpret_cast<const char *>(from), start, end);
  }
}

void RyRegExProg::addThread(std::vector<Thread> &list, unsigned int state, const char *start) {
  for (unsigned int s = state; s <= last[state]; s++) {
    // A state already listed in this round keeps its earlier, higher-ranked thread, which also
    // limits the list to m + 1 entries.
    if (mark[s] == generation) continue;
    mark[s] = generation;
    list.push_back(Thread{s, start});
  }
}

// Runs all threads in step over the text, with the list order as their rank. A starred atom lists
// staying before leaving, so repeats are greedy: b+ on "bbc" first records an end at 1, then
// replaces it with 2.
bool RyRegExProg::pike(const char *from, const char **start, const char **end) {
  unsigned int m = atoms.size();
  auto fresh = [this]() {
    // When the counter wraps to 0, old marks could equal new generations, so they are all cleared.
    if (++generation == 0) {
      mark.assign(mark.size(), 0);
      generation = 1;
    }
  };
  cur.clear();
  fresh();
  addThread(cur, 0, from);
  bool matched = false;
  for (const char *p = from;; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    nxt.clear();
    fresh();
    for (const Thread &t : cur) {
      if (t.state == m) {
        if (!anchorEnd || c == 0) {
          // The best match so far; threads after this one rank lower.
          *start = t.start;
          *end = p;
          matched = true;
          // Threads ranked higher are already in `nxt` and may still replace this match with a
          // longer one.
          break;
        }
        continue;
      }
      if (c != 0 && atoms[t.state].in[c])
        addThread(nxt, atoms[t.state].star ? t.state : t.state + 1, t.start);
    }
    if (c == 0) break;
    // A new start is added last, so the leftmost match wins; once something has matched, a later
    // start could not win.
    if (!matched && !anchorStart) addThread(nxt, 0, p + 1);
    if (nxt.empty()) break;
    cur.swap(nxt);
  }
  return matched;
}
