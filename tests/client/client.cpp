// A client program built against the installed library with pkg-config
// alone: it opens a site directory, builds its database and reads the site
// description back.
#include <vantora/RyStr.h>
#include <vantora/VT.h>
#include <vantora/VTstatus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: client SITE-DIR\n");
    return 2;
  }
  RyStr greeting("libvtsvr");
  greeting.append(" client");
  if (strcmp(greeting, "libvtsvr client") != 0) return 1;

  VT site(argv[1]);
  if (site.VTerrno(nullptr) != VT_ENODB) {
    fprintf(stderr, "client: expected a site without a database, got %d\n", site.VTerrno(nullptr));
    return 1;
  }
  if (site.initDB() != 0) {
    fprintf(stderr, "client: initDB failed with %d\n", site.VTerrno(nullptr));
    return 1;
  }
  char *info = nullptr;
  if (site.init(&info) != 0 || info == nullptr) {
    fprintf(stderr, "client: init failed with %d\n", site.VTerrno(nullptr));
    return 1;
  }
  fputs(info, stdout);
  free(info);
  return 0;
}
