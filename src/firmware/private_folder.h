// A folder of the user's own for the host sockets of paravirtual devices:
// $XDG_RUNTIME_DIR/quendalor when that variable names a folder, else
// /tmp/quendalor-<uid>. It is created with mode 0700 and used only when it
// is a real folder that belongs to the user and that no one else may enter.
#pragma once

#include <string>

// The folder's path, or an empty string (with a warning saying why).
std::string Private_Folder(void);
// Removes path when it is a socket that belongs to the user; true when
// nothing is left there. Any other file is left alone (with a warning).
bool Remove_Own_Socket(const std::string& path);
