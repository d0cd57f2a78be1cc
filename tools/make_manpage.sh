#!/usr/bin/env bash
# Writes the man page of tavelon-cli from its own help texts: make_manpage.sh CLI OUT VERSION
set -euo pipefail
cli=$1 out=$2 version=${3:-}
esc() { sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\\&'/" -e 's/^-/\\-/'; }
{
  echo ".TH TAVELON-CLI 1 \"\" \"tavelon $version\" \"User Commands\""
  echo ".SH NAME"
  echo "tavelon-cli \\- focus stacking and series operations without windows"
  echo ".SH SYNOPSIS"
  echo ".B tavelon-cli"
  echo "COMMAND [options] [FILE...]"
  echo ".SH DESCRIPTION"
  echo ".nf"
  "$cli" --help | esc
  echo ".fi"
  echo ".SH COMMANDS"
  for c in $("$cli" --help | sed -nE 's/^  ([a-z][a-z0-9-]*) .*/\1/p' | grep -vxE 'tavelon-cli|help' | sort -u); do
    echo ".SS $c"
    echo ".nf"
    "$cli" help "$c" | esc
    echo ".fi"
  done
  echo ".SH SEE ALSO"
  echo "tavelon(1)"
} > "$out"
