// RyRegExProg.h: the compiled form of an RyRegEx expression and its matcher
// (private to the foundation library).
//
// An expression compiles to a sequence of atoms, each a set of bytes that is
// matched once or repeated (a starred atom); x+ becomes x followed by x*.
// The matcher runs in two phases:
//  1. A lazily built DFA whose state is the set of atoms that threads begun
//     at earlier positions are waiting on.  It finds the first position where
//     any match ends, and the last position before it where no earlier
//     thread was alive (no match can begin before that point).  When no
//     thread is alive it skips ahead to the next byte that can begin a match.
//  2. From that point, a Pike VM (threads kept in priority order, one per
//     atom) gives the exact answer of a backtracking matcher: the leftmost
//     start, and among the matches there the one that greedy repetition
//     reaches first.
// Both phases take time linear in the text scanned, for any expression.
//
// The DFA cache lives in the program, so a program must not be searched
// from two threads at once.
#ifndef RY_REG_EX_PROG_H
#define RY_REG_EX_PROG_H

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct RyRegExProg {
  // Compiles `text`.  Null when it is malformed (an unterminated bracket
  // expression, a reversed range).
  static std::unique_ptr<RyRegExProg> compile(const char *text);

  // Searches the NUL-terminated `text`.  True when a match was found, with
  // its start and end (end just past its last byte).
  bool search(const char *text, const char **start, const char **end);

 private:
  struct Atom {
    bool in[256];  // the bytes the atom matches (never NUL)
    bool star;     // repeated, as many times as possible
  };

  std::vector<Atom> atoms;
  bool anchorStart = false;
  bool anchorEnd = false;
  // last[i]: the last state in the closure of state i (states i..last[i]
  // are reachable from i without consuming: the starred atoms from i on,
  // then the first plain atom or the accepting state atoms.size()).
  std::vector<unsigned int> last;
  bool nullable = false;  // the accepting state is in the closure of 0
  bool first[256] = {};   // bytes that can begin a match; first[0] set as a stop
  int firstOnly = -1;     // the one byte that can begin a match, or -1

  // ---- DFA cache ----
  static const unsigned int kMaxStates = 2048;
  unsigned int words = 0;                        // 64-bit words in a state set
  std::vector<uint64_t> sets;                    // the state sets, `words` each
  std::vector<int32_t> next;                     // 256 transitions per state, -1 unknown
  std::vector<uint8_t> accepting;                // the set holds the accepting state
  std::unordered_map<std::string, int32_t> ids;  // set bytes -> DFA state

  void finish();
  int32_t dfaState(const uint64_t *set);
  int32_t transition(int32_t state, unsigned char c);
  void addClosure(uint64_t *set, unsigned int state) const;

  // ---- Pike VM ----
  struct Thread {
    unsigned int state;
    const char *start;
  };
  std::vector<Thread> cur, nxt;
  std::vector<unsigned int> mark;
  unsigned int generation = 0;

  bool pike(const char *from, const char **start, const char **end);
  void addThread(std::vector<Thread> &list, unsigned int state, const char *start);
};

#endif  // RY_REG_EX_PROG_H
