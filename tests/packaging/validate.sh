#!/usr/bin/env bash
# Validates a desktop entry (desktop-file-validate) or an AppStream metainfo
# file (appstreamcli); a warning fails as an error does.
set -euo pipefail
kind=$1
file=$2
case "$kind" in
  desktop)
    output=$(desktop-file-validate "$file" 2>&1) || { echo "$output"; exit 1; }
    ;;
  metainfo)
    output=$(appstreamcli validate --no-net --no-color "$file" 2>&1) || { echo "$output"; exit 1; }
    # Only the pedantic hints may stay; a warning or an info is a fault.
    if grep -qE '^[EWI]: ' <<<"$output"; then
      echo "$output"
      exit 1
    fi
    output=
    ;;
  *)
    echo "validate: unknown kind $kind" >&2
    exit 2
    ;;
esac
if [[ -n "$output" ]]; then
  echo "$output"
  exit 1
fi
echo "$file is valid"
