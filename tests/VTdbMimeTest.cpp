// Tests of the media type of a path and the class it sorts into.
#include <gtest/gtest.h>

#include <string>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"

namespace {

TEST(VTdbMimeTest, TypesAndClassesOfPaths) {
  TempSite site;
  VT vt(site.root().c_str());
  // A failure ends the test here, before vt.db is used.
  ASSERT_EQ(vt.initDB(), 0);
  vt.nubObj();
  VTdb *db = vt.db;
  struct Case {
    const char *path;
    // Null means that VTgetMime must return a null pointer, not an empty text.
    const char *type;
    const char *cls;
  };
  // Paths without a known type differ: no extension, or nothing after the dot, gives the bare
  // "application/", an unknown extension gives null, and an empty path gives "other".
  const Case cases[] = {
      {"/index.html", "text/html", "html"},
      {"/pics/a.gif", "image/gif", "image"},
      {"/s/a.au", "audio/basic", "audio"},
      {"/v/a.mpg", "video/mpeg", "video"},
      {"/t/a.txt", "text/plain", "text"},
      {"/t/a.pdf", "application/pdf", "application"},
      {"/w/a.wrl", "model/vrml", "vrml"},
      {"/docs/README", "application/", "application"},  // no extension
      {"/docs/trailing.", "application/", "application"},
      {"/a.b/c", nullptr, "other"},  // "b/c" is no extension we know
      {"/x.unknown", nullptr, "other"},
      {"", "other", "other"},
  };
  for (const Case &c : cases) {
    const char *t = db->VTgetMime(c.path);
    if (c.type == nullptr) {
      EXPECT_EQ(t, nullptr) << c.path;
    } else {
      ASSERT_NE(t, nullptr) << c.path;
      EXPECT_STREQ(t, c.type) << c.path;
    }
    // t is still null for the unknown extensions, so this also checks that a null type sorts into
    // "other".
    EXPECT_STREQ(db->VTgetHyperMime(t), c.cls) << c.path;
  }
  EXPECT_STREQ(db->VTgetMime(nullptr), "other");
  // The first text contained decides.
  EXPECT_STREQ(db->VTgetHyperMime("application/x-vrml"), "application");
  // "application" comes earlier in this text, yet "html" wins: precedence is by class, not by
  // position.
  EXPECT_STREQ(db->VTgetHyperMime("application/xhtml+xml"), "html");
  EXPECT_STREQ(db->VTgetHyperMime("x-world/x-vrml"), "vrml");
  EXPECT_STREQ(db->VTgetHyperMime("chemical/x-pdb"), "other");
  EXPECT_STREQ(db->VTgetHyperMime(""), "other");
}

}  // namespace
