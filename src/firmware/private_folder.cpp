// The private folder for device sockets, checked before every use: another
// user's folder, a symbolic link or a folder others may enter is refused.
#include "firmware/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"

// Picks a per-user folder path, creates the folder when it is absent and checks what is really
// there before returning the path. The removal function applies the same ownership test to a
// single socket file. Neither keeps state between calls.
std::string Private_Folder(void) {
  std::string folder;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    folder = std::string(runtime) + "/quendalor";
  else
    folder = "/tmp/quendalor-" + std::to_string((unsigned long)geteuid());
  // EEXIST is normal after the first call, so the checks below decide whether the existing folder
  // is used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    sim_do_warning(WARN_NORMAL, "cannot create the private folder %s: %s", folder.c_str(),
                   strerror(errno));
    return "";
  }
  // lstat does not follow a symbolic link, so a link fails S_ISDIR even when it points to a
  // folder.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    sim_do_warning(WARN_NORMAL, "%s is not a folder of this user's own: not used", folder.c_str());
    return "";
  }
  // A mode of 0755 leaves 055 here and is tightened to 0700; the folder is refused only if that
  // chmod fails.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    sim_do_warning(WARN_NORMAL, "%s is open to other users: not used", folder.c_str());
    return "";
  }
  return folder;
}

bool Remove_Own_Socket(const std::string& path) {
  struct stat st;
  // A path that does not exist already meets the goal and counts as success.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    sim_do_warning(WARN_NORMAL, "%s is not a socket of this user's: left alone", path.c_str());
    return false;
  }
  return unlink(path.c_str()) == 0;
}
