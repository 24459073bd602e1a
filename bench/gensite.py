#!/usr/bin/env python3
"""Generate a synthetic web site for benchmarks and end-to-end tests.

The same arguments always give the same site, byte for byte: every choice
comes from one random generator seeded with --seed.

    gensite.py --pages N [--seed S] [options] OUTDIR

OUTDIR becomes the site directory (and the document root).  It holds
N HTML pages of 2 to 20 KB (the home page /index.html included) spread over
a tree of folders, each folder with its own index.html; a few GIF and PNG
images; some VRML worlds (about one per 50 pages, a mix of VRML 2.0 and 1.0)
that link to each other and to pages.

Pages carry realistic links: relative links within the folder, "../" links,
site paths, full URLs of the site's own server, links to other servers,
mailto: and fragment links, images, frames, forms and applets, plus
comments and META author fields.  A small share of links name documents that
do not exist (--broken), and a few pages are linked from nowhere
(--orphans).

With --config, OUTDIR/.vantora/vt.cfg is written too (ServerName from
--server-name, HomePgs /index.html, SiteUseVCS from --vcs), so that the
directory opens as a site; without it no control directory is created.

On success the script prints one line: the number of pages, of other files
and the total bytes of HTML.
"""

import argparse
import os
import random
import sys

WORDS = (
    "site server document page archive report section index news product "
    "service support contact about team history policy release update "
    "guide manual chapter figure table summary overview detail notes "
    "project design build test deploy network system user admin account "
    "library module interface request response header footer content link "
    "image photo gallery video audio music world model scene view browse "
    "search result query filter sort order price catalogue item store "
    "the a of and to in is for on with as by at from that this it be are "
    "was were will can may should must not or but if then than so very"
).split()

TOPICS = ("products", "news", "support", "docs", "people", "events",
          "gallery", "archive", "research", "downloads", "about", "blog")

EXTERNAL_HOSTS = ("www.w3.org", "example.org", "www.example.net",
                  "news.example.com", "ftp.example.edu", "partner.example.io")

# Minimal valid image files: a 1x1 GIF and a 1x1 PNG.
GIF_1x1 = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!"
           b"\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
           b"\x00\x02\x02D\x01\x00;")
PNG_1x1 = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Generate a deterministic synthetic web site.")
    p.add_argument("outdir", help="site directory to create (must be empty or absent)")
    p.add_argument("--pages", type=int, required=True, help="number of HTML pages (>= 1)")
    p.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    p.add_argument("--server-name", default="www.example.com",
                   help="the site's own host name, used in full URLs (default www.example.com)")
    p.add_argument("--min-size", type=int, default=2048, help="smallest page in bytes (default 2048)")
    p.add_argument("--max-size", type=int, default=20480, help="largest page in bytes (default 20480)")
    p.add_argument("--folder-size", type=int, default=40,
                   help="average pages per folder (default 40)")
    p.add_argument("--vrml-every", type=int, default=50,
                   help="one VRML world per this many pages; 0 for none (default 50)")
    p.add_argument("--images", type=int, default=0,
                   help="number of image files (default: pages/20, at least 4)")
    p.add_argument("--broken", type=float, default=0.01,
                   help="share of local links that name missing documents (default 0.01)")
    p.add_argument("--orphans", type=float, default=0.01,
                   help="share of pages that no page links to (default 0.01)")
    p.add_argument("--config", action="store_true",
                   help="also write .vantora/vt.cfg so that the directory opens as a site")
    p.add_argument("--vcs", action="store_true",
                   help="with --config: SiteUseVCS 1 (default 0)")
    a = p.parse_args(argv)
    if a.pages < 1:
        p.error("--pages must be at least 1")
    if a.min_size < 256 or a.max_size < a.min_size:
        p.error("need 256 <= --min-size <= --max-size")
    if a.folder_size < 1:
        p.error("--folder-size must be at least 1")
    return a


class Site:
    def __init__(self, args):
        self.a = args
        self.r = random.Random(args.seed)
        self.folders = []      # site paths of folders, each ending in "/"
        self.pages = []        # site paths of HTML pages, in creation order
        self.folder_pages = {}  # folder -> list of its pages
        self.images = []
        self.worlds = []
        self.orphans = set()
        # A pool of paragraphs, so that page text costs little to produce.
        self.paras = [self.sentence_block() for _ in range(300)]

    # ---- text -------------------------------------------------------------
    def words(self, n):
        r = self.r
        return " ".join(r.choice(WORDS) for _ in range(n))

    def sentence_block(self):
        r = self.r
        out = []
        for _ in range(r.randint(3, 8)):
            s = self.words(r.randint(6, 18))
            out.append(s[0].upper() + s[1:] + ".")
        return " ".join(out)

    # ---- layout -----------------------------------------------------------
    def plan(self):
        a, r = self.a, self.r
        nfolders = max(1, a.pages // a.folder_size)
        self.folders = ["/"]
        known = {"/"}  # the folders again, for a fast membership test
        while len(self.folders) < nfolders:
            parent = r.choice(self.folders)
            if parent.count("/") > 3:      # at most three levels deep
                parent = "/"
            name = r.choice(TOPICS) + str(r.randint(1, 99))
            path = parent + name + "/"
            if path not in known:
                known.add(path)
                self.folders.append(path)
        for f in self.folders:
            self.folder_pages[f] = []
        # Every folder gets its index.html first, so that folder links resolve.
        for f in self.folders:
            if len(self.pages) >= a.pages:
                break
            self.add_page(f + "index.html", f)
        n = 0
        while len(self.pages) < a.pages:
            f = r.choice(self.folders)
            n += 1
            self.add_page("%spage%d.html" % (f, n), f)
        nimg = a.images or max(4, a.pages // 20)
        for i in range(nimg):
            f = r.choice(self.folders)
            ext = "gif" if i % 3 else "png"
            self.images.append("%simages/img%d.%s" % (f, i, ext))
        if a.vrml_every > 0:
            for i in range(a.pages // a.vrml_every):
                f = r.choice(self.folders)
                self.worlds.append("%sworld%d.wrl" % (f, i))
        for p in self.pages:
            if not p.endswith("/index.html") and r.random() < a.orphans:
                self.orphans.add(p)

    def add_page(self, path, folder):
        self.pages.append(path)
        self.folder_pages[folder].append(path)

    # ---- links ------------------------------------------------------------
    @staticmethod
    def folder_of(path):
        return path[:path.rfind("/") + 1]

    @staticmethod
    def relative(src_folder, target):
        """A relative link from a folder to a site path, "../" where needed."""
        s = src_folder.strip("/").split("/") if src_folder != "/" else []
        t = target.lstrip("/").split("/")
        i = 0
        while i < len(s) and i < len(t) - 1 and s[i] == t[i]:
            i += 1
        return "../" * (len(s) - i) + "/".join(t[i:])

    def pick_target(self, folder):
        r = self.r
        if r.random() < self.a.broken:
            return folder + "missing%d.html" % r.randint(1, 999)
        if r.random() < 0.6 and self.folder_pages[folder]:
            cands = self.folder_pages[folder]
        else:
            cands = self.pages
        t = r.choice(cands)
        for _ in range(4):
            if t not in self.orphans:
                break
            t = r.choice(self.pages)
        return t

    def link_text(self, src, target):
        """The href of a link from page `src` to the site path `target`."""
        r = self.r
        folder = self.folder_of(src)
        x = r.random()
        if x < 0.55:
            href = self.relative(folder, target)
        elif x < 0.85:
            href = target
        else:
            href = "http://%s%s" % (self.a.server_name, target)
        if target.endswith("/index.html") and r.random() < 0.3:
            href = href[:-len("index.html")] or "./"
        if r.random() < 0.05:
            href += "#sec%d" % r.randint(1, 9)
        return href

    def anchor(self, src):
        r = self.r
        x = r.random()
        label = self.words(r.randint(1, 4))
        if x < 0.80:
            href = self.link_text(src, self.pick_target(self.folder_of(src)))
        elif x < 0.92:
            host = r.choice(EXTERNAL_HOSTS)
            href = "http://%s/%s.html" % (host, r.choice(WORDS))
        elif x < 0.95:
            href = "mailto:%s@%s" % (r.choice(WORDS), self.a.server_name)
        elif x < 0.98:
            href = "#sec%d" % r.randint(1, 9)
        else:
            href = "ftp://%s/pub/%s.tar.gz" % (r.choice(EXTERNAL_HOSTS), r.choice(WORDS))
        if r.random() < 0.1:
            return '<A HREF="%s">%s</A>' % (href, label)
        if r.random() < 0.1:
            return "<a href=%s>%s</a>" % (href.replace('"', ""), label)
        return '<a href="%s">%s</a>' % (href, label)

    def image(self, src):
        r = self.r
        if not self.images:
            return ""
        img = r.choice(self.images)
        href = self.relative(self.folder_of(src), img) if r.random() < 0.7 else img
        return '<img src="%s" alt="%s" width="%d" height="%d">' % (
            href, self.words(2), r.randint(16, 640), r.randint(16, 480))

    # ---- documents --------------------------------------------------------
    def page(self, path):
        r, a = self.r, self.a
        target = r.randint(a.min_size, a.max_size)
        title = self.words(r.randint(2, 7)).title()
        if r.random() < 0.05:
            title = title.replace(" ", " &amp; ", 1)
        head = ["<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n",
                "<html>\n<head>\n<title>%s</title>\n" % title]
        if r.random() < 0.5:
            head.append('<meta name="author" content="%s %s">\n' % (
                r.choice(WORDS).title(), r.choice(WORDS).title()))
        head.append('<meta name="keywords" content="%s">\n</head>\n' % self.words(5))
        head.append('<body bgcolor="#ffffff">\n')
        out = head
        size = sum(len(s) for s in out)
        folder = self.folder_of(path)
        # The folder index links to every page of its folder and to the
        # sub-folders, so that most of the site is reachable from /index.html.
        if path.endswith("/index.html"):
            nav = ["<ul>\n"]
            for p in self.folder_pages[folder]:
                if p != path and p not in self.orphans:
                    nav.append('<li><a href="%s">%s</a>\n' % (
                        self.relative(folder, p), self.words(2)))
            for f in self.folders:
                if f != folder and self.folder_of(f[:-1]) == folder:
                    nav.append('<li><a href="%s">%s</a>\n' % (
                        self.relative(folder, f), f.strip("/").split("/")[-1]))
            nav.append("</ul>\n")
            s = "".join(nav)
            out.append(s)
            size += len(s)
        if self.worlds and r.random() < 0.05:
            w = r.choice(self.worlds)
            s = '<embed src="%s" width="320" height="240">\n' % self.relative(folder, w)
            out.append(s)
            size += len(s)
        if r.random() < 0.02:
            s = ('<frameset cols="20%%,80%%"><frame src="%s"><frame src="%s"></frameset>\n'
                 % (self.link_text(path, self.pick_target(folder)),
                    self.link_text(path, self.pick_target(folder))))
            out.append(s)
            size += len(s)
        if r.random() < 0.03:
            s = ('<form action="/cgi-bin/search" method="get"><input name="q"></form>\n')
            out.append(s)
            size += len(s)
        if r.random() < 0.01:
            s = '<applet code="Clock.class" width="100" height="40"></applet>\n'
            out.append(s)
            size += len(s)
        section = 0
        tail = "</body>\n</html>\n"
        while size + len(tail) < target:
            x = r.random()
            if x < 0.08:
                section += 1
                s = '<h2><a name="sec%d">%s</a></h2>\n' % (section, self.words(r.randint(2, 5)).title())
            elif x < 0.12:
                s = "<!-- %s -->\n" % self.words(r.randint(3, 12))
            elif x < 0.20:
                s = "<p>%s</p>\n" % self.image(path)
            else:
                para = r.choice(self.paras)
                # Put a few links into the paragraph, between words.
                parts = para.split(" ")
                for _ in range(r.randint(0, 3)):
                    parts.insert(r.randint(0, len(parts)), self.anchor(path))
                s = "<p>%s</p>\n" % " ".join(parts)
            room = target - size - len(tail)
            if len(s) > room:
                if room < 8:
                    break
                # Fill the rest with plain words so that the size is met.
                s = (self.words(room // 5 + 1) + " ")[:room - 1] + "\n"
            out.append(s)
            size += len(s)
        out.append(tail)
        return "".join(out)

    def world(self, path, i):
        r = self.r
        folder = self.folder_of(path)
        links = []
        for _ in range(r.randint(1, 5)):
            if self.worlds and r.random() < 0.5:
                links.append(self.relative(folder, r.choice(self.worlds)))
            else:
                links.append(self.relative(folder, self.pick_target(folder)))
        if i % 3:
            body = ["#VRML V2.0 utf8\n", "WorldInfo { title \"%s\" }\n" % self.words(3).title()]
            for l in links:
                body.append("Anchor {\n  url \"%s\"\n  description \"%s\"\n"
                            "  children [ Shape { geometry Box { } } ]\n}\n" % (l, self.words(2)))
            body.append("Transform { children [ Inline { url \"%s\" } ] }\n"
                        % self.relative(folder, r.choice(self.worlds)))
        else:
            body = ["#VRML V1.0 ascii\n", "Separator {\n"]
            for l in links:
                body.append("  WWWAnchor {\n    name \"%s\"\n    description \"%s\"\n"
                            "    Cube { }\n  }\n" % (l, self.words(2)))
            body.append("}\n")
        return "".join(body)

    # ---- output -----------------------------------------------------------
    def write(self, outdir):
        html_bytes = 0
        made_dirs = set()

        def put(path, data):
            full = outdir + path
            d = os.path.dirname(full)
            if d not in made_dirs:
                os.makedirs(d, exist_ok=True)
                made_dirs.add(d)
            with open(full, "wb") as f:
                f.write(data)

        for p in self.pages:
            data = self.page(p).encode("ascii")
            html_bytes += len(data)
            put(p, data)
        for img in self.images:
            put(img, GIF_1x1 if img.endswith(".gif") else PNG_1x1)
        for i, w in enumerate(self.worlds):
            put(w, self.world(w, i).encode("ascii"))
        if self.a.config:
            cfg = ("#\n# Vantora Configuration File\n#\nVersion 1.1\n"
                   "ServerName %s\nLogDir \nHomePgs /index.html;\nExcludeDirs \n"
                   "SiteServerName %s\nSiteUseVCS %d\n"
                   % (self.a.server_name, self.a.server_name, 1 if self.a.vcs else 0))
            put("/.vantora/vt.cfg", cfg.encode("ascii"))
        return html_bytes


def main(argv):
    a = parse_args(argv)
    outdir = os.path.abspath(a.outdir)
    if os.path.exists(outdir) and os.listdir(outdir):
        sys.stderr.write("gensite.py: %s exists and is not empty\n" % outdir)
        return 2
    site = Site(a)
    site.plan()
    html_bytes = site.write(outdir)
    print("%d pages, %d other files, %d bytes of HTML"
          % (len(site.pages), len(site.images) + len(site.worlds), html_bytes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
