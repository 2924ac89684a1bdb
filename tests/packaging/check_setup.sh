#!/usr/bin/env bash
# scripts/setup as a new user meets it, with packages missing, as a user who
# is not root: without sudo, and with a sudo that wants a password and has no
# terminal, it prints the one command to run as root, naming just the missing
# packages, and fails; with a sudo that needs no password, apt-get gets them
# and debconf's frontend reaches it through sudo. The package tools and sudo
# are stand-ins that say which packages are missing and record what they are
# asked; nothing is installed.
#   check_setup.sh SETUP_SCRIPT WORK_DIR
set -euo pipefail
setup=$1
work=$2

fail() {
  echo "setup: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/bin" "$work/log"
# The user who is not root writes the record.
chmod 755 "$work"
chmod 1777 "$work/log"
for tool in bash env grep cat true; do
  ln -s "$(type -P "$tool")" "$work/bin/$tool"
done
# Two packages are missing; the Russian locale is there.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
case "$last" in
  cmake | lintian) printf 'unknown ok not-installed' ;;
  *) printf 'install ok installed' ;;
esac
STUB
printf '#!/bin/sh\nprintf "C\\nC.utf8\\nru_RU.utf8\\n"\n' >"$work/bin/locale"
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} \$*" >>"$work/log/apt-get.log"
STUB
chmod 755 "$work/bin/dpkg-query" "$work/bin/locale" "$work/bin/apt-get"

# run [SUDO_STUB]: runs the setup as a user who is not root, without a
# terminal, with only the tools above (and the sudo stand-in, if given);
# prints its status and output.
run() {
  rm -f "$work/bin/sudo" "$work/log/apt-get.log"
  if [[ -n "${1:-}" ]]; then
    printf '#!/bin/sh\n%s\n' "$1" >"$work/bin/sudo"
    chmod 755 "$work/bin/sudo"
  fi
  local as_user=()
  if ((EUID == 0)); then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  local status=0 output
  output=$("${as_user[@]}" setsid --wait env -i PATH="$work/bin" HOME="$work" "$setup" 2>&1 </dev/null) ||
    status=$?
  echo "$status"
  echo "$output"
}

expected="  apt-get update && apt-get install -y --no-install-recommends cmake lintian"
for case in "no sudo|" \
  "sudo asks for a password|echo 'sudo: a password is required' >&2; exit 1"; do
  name=${case%%|*}
  mapfile -t result < <(run "${case#*|}")
  [[ "${result[0]}" == 1 ]] || fail "$name: status ${result[0]}, not 1: ${result[*]:1}"
  printf '%s\n' "${result[@]:1}" | grep -qxF -- "$expected" ||
    fail "$name: no line '$expected' in: $(printf '%s\n' "${result[@]:1}")"
  printf '%s\n' "${result[@]:1}" | grep -q "run this as root" || fail "$name: says not what to do"
  [[ ! -e "$work/log/apt-get.log" ]] || fail "$name: apt-get ran"
done

# A sudo that needs no password runs the command it is given, environment
# reset as sudo resets it.
mapfile -t result < <(run '[ "$1" = -n ] && shift; exec env -i PATH="$PATH" "$@"')
[[ "${result[0]}" == 0 ]] || fail "sudo without a password: status ${result[0]}: ${result[*]:1}"
grep -qxF "DEBIAN_FRONTEND=noninteractive install -y -qq --no-install-recommends cmake lintian" \
  "$work/log/apt-get.log" || fail "apt-get was not asked as expected: $(cat "$work/log/apt-get.log" 2>/dev/null)"
echo "setup: prints the root command without sudo or its password, and passes debconf's frontend through sudo"
rm -rf "$work"
