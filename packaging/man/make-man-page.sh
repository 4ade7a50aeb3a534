#!/bin/sh
# Writes the man page OUTPUT from its scdoc SOURCE, with @VERSION@ replaced by
# VERSION. The page's date is that of the newest changelog entry, so the same
# sources always give the same page.
#
#   make-man-page.sh SOURCE OUTPUT VERSION
set -eu
[ $# -eq 3 ] || { echo "usage: $0 SOURCE OUTPUT VERSION" >&2; exit 2; }
source=$1 out=$2 version=$3
changelog=$(dirname "$0")/../changelog
stamp=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -d "$stamp" +%s)
export SOURCE_DATE_EPOCH
mkdir -p "$(dirname "$out")"
sed "s/@VERSION@/$version/g" "$source" | scdoc > "$out.tmp"
mv "$out.tmp" "$out"
