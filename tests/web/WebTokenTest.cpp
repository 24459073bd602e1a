// Form tokens: the per-site secret and the per-user token.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "TempDir.h"
#include "WebToken.h"

// Checks the two layers of form tokens: webLoadSecret keeps one secret per directory in a file,
// and webToken derives from a secret and a user name the value that webTokenValid accepts. The
// token test uses fixed secrets and needs no file.
TEST(WebToken, SecretIsMadeOnceWithMode0600) {
  TempDir dir;
  std::string secret, again, why;
  ASSERT_TRUE(webLoadSecret(dir.path(), &secret, &why)) << why;
  EXPECT_EQ(secret.size(), 64u);
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/web.secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(webLoadSecret(dir.path(), &again, &why)) << why;
  EXPECT_EQ(again, secret);

  // A secret others can read is not trusted.
  chmod((dir.path() + "/web.secret").c_str(), 0644);
  EXPECT_FALSE(webLoadSecret(dir.path(), &again, &why));
  EXPECT_NE(why.find("readable by others"), std::string::npos) << why;
}

TEST(WebToken, TokensBelongToOneUserOfOneSite) {
  const std::string a(64, 'a'), b(64, 'b');
  std::string kim = webToken(a, "kim");
  EXPECT_EQ(kim.size(), 64u);
  EXPECT_TRUE(webTokenValid(a, "kim", kim));
  EXPECT_FALSE(webTokenValid(a, "lee", kim)) << "another user";
  EXPECT_FALSE(webTokenValid(b, "kim", kim)) << "another site";
  EXPECT_FALSE(webTokenValid(a, "kim", kim.substr(1))) << "cut short";
  EXPECT_FALSE(webTokenValid(a, "kim", "")) << "empty";
  // The token is the very one made for the empty name, so it is the name that must cause the
  // refusal.
  EXPECT_FALSE(webTokenValid(a, "", webToken(a, ""))) << "nobody signed in";
}
