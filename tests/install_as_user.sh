#!/usr/bin/env bash
# The install as a user without root: `cmake --install BUILD --prefix
# ~/fido` run by a user made for the test ends with rc 0 and names the MSGID
# sequencer it made below the prefix; the installed quillox then creates an
# area and posts into it with nothing set in its environment, drawing its
# serial from that file. Making the user needs root: elsewhere the test
# skips (exit code 77), and so it does when the build folder is not
# readable by other users.
# Usage: install_as_user.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$(cd "$1" && pwd)
cmake=${2:-cmake}
if [ "$(id -u)" != 0 ] || ! command -v useradd >/dev/null || ! command -v su >/dev/null; then
  echo "skipped: making a user for the test needs root and useradd"
  exit 77
fi
home=$(mktemp -d /tmp/quillox-user-XXXXXX)
user=qxinst$$
chmod 0755 "$home"
# The build folder's install manifest is written at the end of every
# install; the test user may write it for the run (the folder stays root's).
manifest=$build/install_manifest.txt
touch "$manifest"
owner=$(stat -c %u:%g "$manifest")
cleanup() {
  chown "$owner" "$manifest" || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/bash "$user" || { echo "skipped: useradd failed"; exit 77; }
chown "$user" "$home" "$manifest"
if ! su "$user" -s /bin/bash -c "test -r '$build/cmake_install.cmake'"; then
  echo "skipped: the build folder cannot be read by other users"
  exit 77
fi

su "$user" -s /bin/bash -c "
  set -euo pipefail
  cd \"\$HOME\"
  [ \"\$(id -u)\" != 0 ]
  '$cmake' --install '$build' --prefix \"\$HOME/fido\" > install.log 2>&1 || { cat install.log; exit 1; }
  serial=\"\$HOME/fido/var/lib/quillox/msgid-serial\"
  grep -F -- \"-- Installing: \$serial (the MSGID sequencer)\" install.log || { cat install.log; exit 1; }
  printf '12345678\n' > \"\$serial\"
  fido/bin/quillox-area create \"\$HOME/news\"
  printf 'Address: 2:240/5\nOrigin: A user of the node\n' > node.cfg
  printf 'Installed without root\n' > news.txt
  env -u QUILLOX_STATE_DIR -u QUILLOX_CONFIG fido/bin/quillox -Cnode.cfg -Tnews.txt \"-M\$HOME/news\"
  [ \"\$(cat \"\$serial\")\" != 12345678 ] || { echo 'the post did not draw from the prefix sequencer'; exit 1; }
  fido/bin/quillox-area list \"\$HOME/news\" | grep -q .
"
echo "installed and posted as $user"
