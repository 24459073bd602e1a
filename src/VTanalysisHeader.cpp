// Document header parsing: exec directives, comments, the title, META
// fields, and the two general scanners that record link markers.
//
// The texts are documents from outside: every scan here is a single pass, or
// a set of forward searches whose starting points only ever move forward,
// so the work is linear in the size of the text whatever it holds.  Where
// the classic formulation searches again from the start of the text after
// each removal, the code below produces the same text in one pass by
// carrying the scanner's state across the removed part.
//
// The scanners look at a text only up to its first NUL byte, as the
// regular-expression searches they stand for do; rmComments() searches
// plain text and works over the whole length.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "RyRegEx.h"
#include "VT.h"
#include "VTanalysis.h"
#include "VTspawn.h"

namespace {

inline bool isBlank3(char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline bool isBlankQ(char c) { return isBlank3(c) || c == '"'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when `p` begins with the lower-case word `w`, letter case ignored.
// Stops at the text's NUL, which never equals a letter.
inline bool ciPrefix(const char *p, const char *w) {
  for (; *w; p++, w++)
    if (lower(*p) != *w) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exec directives

bool VTexecAllowed(const std::string &cmd, std::vector<std::string> *argv) {
  static const char kForbidden[] = "`!@#$%^&*()+={}[]|\\:;<>,?\"'";
  if (cmd.empty()) return false;
  for (unsigned char c : cmd)
    if (c < 0x20 || c == 0x7f || std::strchr(kForbidden, c) != nullptr) return false;

  static const char *const kEqual[] = {
      "/usr/bsd/hostname",
      "cat /var/www/htdocs/userList.html",
      "/bin/cat /var/www/htdocs/userList.html",
      "/var/www/cgi-bin/machine-cgi",
      "/cgi-bin/machine-cgi",
  };
  // Commands allowed by their beginning, and the program each runs; what
  // follows is a list of blank-separated arguments.
  static const char *const kPrefix[][2] = {
      {"/var/www/cgi-bin/wrap ", "/var/www/cgi-bin/wrap"},
      {"/var/www/cgi-bin/sendbay-cgi", "/var/www/cgi-bin/sendbay-cgi"},
  };
  auto split = [](const std::string &s, std::vector<std::string> *out) {
    out->clear();
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && s[i] == ' ') i++;
      size_t j = i;
      while (j < s.size() && s[j] != ' ') j++;
      if (j > i) out->push_back(s.substr(i, j - i));
      i = j;
    }
  };
  for (const char *e : kEqual) {
    if (cmd == e) {
      split(cmd, argv);
      return true;
    }
  }
  for (const auto &p : kPrefix) {
    size_t n = std::strlen(p[0]), prog = std::strlen(p[1]);
    // The program must be exactly the allowed one: what follows its name
    // is a list of arguments, never more of a program name.
    if (cmd.compare(0, n, p[0]) == 0 && (cmd.size() == prog || cmd[prog] == ' ')) {
      std::vector<std::string> args;
      split(cmd.substr(prog), &args);
      argv->clear();
      argv->push_back(p[1]);
      argv->insert(argv->end(), args.begin(), args.end());
      return true;
    }
  }
  return false;
}

namespace {

// The matcher of the directive head "<!--#exec[ \n\t]*[Cc][Mm][Dd][ \t\n]*=
// [ \t\n\"]*" as a state machine.  A head holds no "<" after its first
// character, so at most one candidate is alive at a time (the one begun by
// the last "<"), and the first candidate to complete is the leftmost match.
enum HeadState {
  H_IDLE = 0,
  // 1..8: "<", "<!", "<!-", "<!--", "<!--#", "<!--#e", "<!--#ex", "<!--#exe"
  H_EXEC = 9,  // "<!--#exec" and blanks
  H_C = 10,    // ... "c"
  H_M = 11,    // ... "cm"
  H_D = 12,    // ... "cmd" and blanks
  H_EQ = 13    // ... "=" and blanks or quotes: a complete head
};

inline int headStep(int state, char c) {
  static const char kLit[] = "<!--#exec";
  if (state < H_EXEC && state >= 1 && c == kLit[state]) return state + 1;
  switch (state) {
    case H_EXEC:
      if (isBlank3(c)) return H_EXEC;
      if (c == 'C' || c == 'c') return H_C;
      break;
    case H_C:
      if (c == 'M' || c == 'm') return H_M;
      break;
    case H_M:
      if (c == 'D' || c == 'd') return H_D;
      break;
    case H_D:
      if (isBlank3(c)) return H_D;
      if (c == '=') return H_EQ;
      break;
    default: break;
  }
  return c == '<' ? 1 : H_IDLE;
}

}  // namespace

void VTexecDirectives(std::string *text) {
  if (text->empty()) return;

  // The text still to scan is buf[r, buf.size()); what is already scanned is
  // in `out`.  A command's output goes in front of the rest, into the
  // consumed part of `buf` when there is room there.
  std::string buf(*text);
  size_t r = 0;
  size_t nulPos = buf.find('\0');  // the scan ends at the first NUL
  if (nulPos == std::string::npos) nulPos = buf.size();
  size_t noCloseFrom = std::string::npos;  // no "-->" starts at or after it (below nulPos)
  size_t lastGap = 0;
  std::string out;
  out.reserve(buf.size());

  int state = H_IDLE;
  size_t candStart = 0;    // in `out`: the "<" of the live candidate
  int prevState = H_IDLE;  // state and candidate before that "<"
  size_t prevCand = 0;
  int commandsRun = 0;

  for (;;) {
    bool atEnd = r >= nulPos;
    if (!atEnd && state != H_EQ) {
      char c = buf[r];
      int next = headStep(state, c);
      if (next == 1 && c == '<') {
        prevState = state;
        prevCand = candStart;
        candStart = out.size();
      }
      out.push_back(c);
      r++;
      state = next;
      continue;
    }
    if (state == H_EQ && !atEnd && isBlankQ(buf[r])) {
      out.push_back(buf[r]);
      r++;
      continue;
    }
    if (state != H_EQ) break;  // the end of the text, no head pending

    // A complete head: out[candStart, end).  Its closing "[ \t\n\"]*-->" is
    // searched for in the text that follows.
    size_t headAt = candStart;
    out.resize(headAt);
    state = prevState;
    candStart = prevCand;

    size_t found = std::string::npos;
    if (noCloseFrom == std::string::npos || r < noCloseFrom) {
      size_t limit = nulPos;
      if (noCloseFrom != std::string::npos) limit = std::min(nulPos, noCloseFrom + 2);
      if (limit > r) {
        const void *f = memmem(buf.data() + r, limit - r, "-->", 3);
        if (f != nullptr) found = static_cast<const char *>(f) - buf.data();
      }
      if (found == std::string::npos) noCloseFrom = r;
    }
    if (found == std::string::npos) continue;  // only the head goes

    size_t closeBegin = found;
    while (closeBegin > r && isBlankQ(buf[closeBegin - 1])) closeBegin--;
    std::string cmd = buf.substr(r, closeBegin - r);
    r = found + 3;

    std::vector<std::string> argv;
    if (!VTexecAllowed(cmd, &argv) || commandsRun >= VT_EXEC_MAX_COMMANDS) continue;
    commandsRun++;
    std::string output;
    VTspawnOptions opts;  // stdin and stderr: /dev/null
    VTspawnCapture(argv, &output, VT_EXEC_MAX_OUTPUT, opts);
    if (output.empty()) continue;

    // Put the output in front of the rest of the text; it is scanned in its
    // turn, so a directive it prints is carried out too.
    size_t len = output.size();
    if (noCloseFrom != std::string::npos && noCloseFrom < r) noCloseFrom = r;
    if (r >= len) {
      std::memcpy(&buf[r - len], output.data(), len);
      r -= len;
    } else {
      size_t gap = std::max(std::max(len * 2, lastGap * 2), static_cast<size_t>(65536));
      lastGap = gap;
      std::string nb;
      nb.reserve(gap + len + (buf.size() - r));
      nb.append(gap, '\0');
      nb.append(output);
      nb.append(buf, r, std::string::npos);
      size_t shift = gap + len - r;  // old position x >= r moves to x + shift
      nulPos += shift;
      if (noCloseFrom != std::string::npos) noCloseFrom += shift;
      buf.swap(nb);
      r = gap;
    }
    size_t nul = output.find('\0');
    if (nul != std::string::npos) nulPos = r + nul;
  }

  out.append(buf, r, std::string::npos);
  text->swap(out);
}

void VT::execCmds() {
  if (docText.length() == 0) return;
  std::string t(docText.data, docText.length());
  VTexecDirectives(&t);
  docText = RyStr(t.data(), static_cast<unsigned int>(t.size()));
}

// ---------------------------------------------------------------------------
// Comments

size_t VTremoveComments(char *b, size_t n) {
  if (n == 0) return 0;
  // Compaction in place: the kept text is b[0, w), the text still to scan
  // b[r, n).  Removing a comment only moves r.  The last three kept
  // characters may begin a new "<!--" with what follows the removed
  // comment, so they are moved back in front of r and scanned again.
  size_t w = 0, r = 0;
  for (;;) {
    const char *f = static_cast<const char *>(memmem(b + r, n - r, "<!--", 4));
    if (f == nullptr) break;
    size_t open = f - b;
    // The search for the end starts at "<!--" itself: "<!-->" is complete.
    const char *e = static_cast<const char *>(memmem(b + open, n - open, "-->", 3));
    if (e == nullptr) break;
    std::memmove(b + w, b + r, open - r);
    w += open - r;
    r = (e - b) + 3;
    size_t k = w < 3 ? w : 3;  // r - w >= 5 here: room for them
    std::memmove(b + r - k, b + w - k, k);
    w -= k;
    r -= k;
  }
  if (r == 0) return n;  // nothing removed
  std::memmove(b + w, b + r, n - r);
  w += n - r;
  return w;
}

void VT::rmComments() {
  size_t n = docText.length();
  if (n == 0) return;
  size_t w = VTremoveComments(docText.data, n);
  if (w != n) docText.resize(static_cast<unsigned int>(w));
}

// ---------------------------------------------------------------------------
// Title and META fields

std::string VTfindTitle(const char *text) {
  if (text == nullptr || *text == '\0') return std::string();

  // The end of the first match of "<[ ]*[Tt][Ii][Tt][Ll][Ee][ ]*>[ \n\t]*".
  const char *end = nullptr;
  for (const char *lt = std::strchr(text, '<'); lt != nullptr; lt = std::strchr(lt + 1, '<')) {
    const char *p = lt + 1;
    while (*p == ' ') p++;
    if (!ciPrefix(p, "title")) continue;
    p += 5;
    while (*p == ' ') p++;
    if (*p != '>') continue;
    p++;
    while (isBlank3(*p)) p++;
    end = p;
    break;
  }
  if (end == nullptr) return std::string();
  const char *close = std::strstr(end, "</");
  if (close == nullptr || close == end) return std::string();

  std::string title(end, close - end);
  for (char &c : title)
    if (c == '\n') c = ' ';
  title.push_back('\n');

  // Character references are decoded as a browser shows the title:
  // numeric ones and the named ones of HTML, each once.
  std::string s = VTdecodeEntities(title, false);
  return s;
}

void VT::parseTitle(const char *text) {
  std::string t = VTfindTitle(text);
  parsed = RyStr(t.data(), static_cast<unsigned int>(t.size()));
}

std::string VTfindMeta(const char *text, const char *name) {
  if (text == nullptr || *text == '\0' || name == nullptr || *name == '\0') return std::string();
  size_t nameLen = std::strlen(name);

  // Ends of the matches of "<[ ]*[Mm][Ee][Tt][Aa][ \n\t]*[Nn][Aa][Mm][Ee]
  // [ \t\n]*=[ \t\n\"]*", from `from` on.
  auto nextMeta = [](const char *from) -> const char * {
    for (const char *lt = std::strchr(from, '<'); lt != nullptr; lt = std::strchr(lt + 1, '<')) {
      const char *p = lt + 1;
      while (*p == ' ') p++;
      if (!ciPrefix(p, "meta")) continue;
      p += 4;
      while (isBlank3(*p)) p++;
      if (!ciPrefix(p, "name")) continue;
      p += 4;
      while (isBlank3(*p)) p++;
      if (*p != '=') continue;
      p++;
      while (isBlankQ(*p)) p++;
      return p;
    }
    return nullptr;
  };

  const char *at = nextMeta(text);
  while (at != nullptr && strncasecmp(at, name, nameLen) != 0) at = nextMeta(at);
  if (at == nullptr) return std::string();

  // The end of the first "[ \t\n]*[Cc][Oo][Nn][Tt][Ee][Nn][Tt][ \t\n]*=
  // [ \t\n\"]*" from the name on: found from its "=", looking back over
  // the blanks to the attribute name.  Not confined to the same tag.
  const char *content = nullptr;
  for (const char *eq = std::strchr(at, '='); eq != nullptr; eq = std::strchr(eq + 1, '=')) {
    const char *k = eq;
    while (k > at && isBlank3(k[-1])) k--;
    if (k - at < 7 || !ciPrefix(k - 7, "content")) continue;
    const char *p = eq + 1;
    while (isBlankQ(*p)) p++;
    content = p;
    break;
  }
  if (content == nullptr) return std::string();
  // The tag end "[ \t\n\"]*>": its blanks and quotes are not content.
  const char *gt = std::strchr(content, '>');
  if (gt == nullptr) return std::string();
  const char *stop = gt;
  while (stop > content && isBlankQ(stop[-1])) stop--;
  if (stop == content) return std::string();
  std::string value(content, stop - content);
  value.push_back('\n');
  return value;
}

void VT::parseMeta(const char *text, const char *name) {
  std::string v = VTfindMeta(text, name);
  parsed = RyStr(v.data(), static_cast<unsigned int>(v.size()));
}

// ---------------------------------------------------------------------------
// General scanners

void VT::parsePattern(const char *text, const char *pattern) {
  if (text == nullptr || *text == '\0' || pattern == nullptr || *pattern == '\0') return;
  RyRegEx re(pattern);
  if (!re.isValid()) return;
  // While markers are unique, a pattern is recorded once at most: by its
  // first match, and only when no marker has its text yet.
  if (uniqueMarkers > 0 && markers.findMarker(RyStr(pattern)) >= 0) return;
  size_t n = std::strlen(text);
  markers.setIncrementSize(32);
  size_t from = 0;
  while (from <= n) {
    int s = -1, e = 0;
    re.bracketBuffer(text + from, static_cast<unsigned int>(n - from), s, e);
    if (s < 0 || e <= s) break;  // no match, or an empty one
    VTmarker *m = new VTmarker(pattern, static_cast<unsigned int>(from + s),
                               static_cast<unsigned int>(e - s));
    markers.append(&m);
    if (uniqueMarkers > 0) break;
    from += static_cast<size_t>(e);
  }
}

void VTscanEtc(const char *text, const char *base, const char *tag, const char *attr,
               const char *delims, std::vector<VTrawLink> *out) {
  if (text == nullptr || *text == '\0' || tag == nullptr || *tag == '\0' || attr == nullptr ||
      *attr == '\0' || delims == nullptr || *delims == '\0')
    return;
  RyRegEx tagRe(tag), attrRe(attr);
  if (!tagRe.isValid()) return;
  size_t n = std::strlen(text);

  // The end of the first non-empty match of `re` from `from`, or npos.
  auto endFrom = [&](RyRegEx &re, size_t from) -> size_t {
    if (from > n) return std::string::npos;
    int s = -1, e = 0;
    re.bracketBuffer(text + from, static_cast<unsigned int>(n - from), s, e);
    if (s < 0 || e <= 0) return std::string::npos;
    return from + static_cast<size_t>(e);
  };

  // An attribute search that fails from x fails from every later point
  // too, unless the expression is anchored at the start or matches the
  // empty text; remembering the failure keeps a text with many tags and no
  // attribute linear.
  int s0 = -1, e0 = 0;
  if (attrRe.isValid()) attrRe.bracketBuffer("", 0, s0, e0);
  bool cacheAttrMiss = attrRe.isValid() && attr[0] != '^' && s0 < 0;
  size_t attrMissFrom = std::string::npos;

  VTlinkValues values(out, text, n, delims, base);

  size_t p = endFrom(tagRe, 0);
  while (p != std::string::npos) {
    size_t a = std::string::npos;
    if (attrRe.isValid() &&
        !(cacheAttrMiss && attrMissFrom != std::string::npos && p >= attrMissFrom)) {
      a = endFrom(attrRe, p);
      if (a == std::string::npos && cacheAttrMiss) attrMissFrom = p;
    }
    if (a == std::string::npos) {
      // No attribute anywhere after the tag (an anchor that only names a
      // place, say): there is no value.  Reading one from the tag's end
      // would record the tag's own text ("name=") as a link.
      p = endFrom(tagRe, p);
      continue;
    }
    p = a;
    values.take(p, true);
    p = endFrom(tagRe, p);
  }
}

void VT::parseEtc(const char *text, const char *base, const char *tag, const char *attr,
                  const char *delims) {
  std::vector<VTrawLink> found;
  VTscanEtc(text, base, tag, attr, delims, &found);
  VTappendMarkers(*this, found);
}
