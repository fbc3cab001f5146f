# shellcheck shell=bash
# What the checks of the Linux and the Windows packages share (sourced by scripts/check-package
# and scripts/check-package-windows): the log, the folders' tree hashes and the local release
# server with its offers.

log() { printf '[%s %s] %s\n' "$check_name" "$(date +%H:%M:%S)" "$*"; }
fail() {
  log "FEHLER: $*"
  exit 1
}

# Every file below the folder with its SHA-256, sorted by path.
tree_hashes() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# Serves SERVER_FOLDER over HTTPS with the certificate CERT_FILE for the name in BASE_HOST;
# sets server_pid and base_url.
start_release_server() { # folder certificate key log
  local port_file="$1.port"
  rm -f "$port_file"
  "$root/scripts/release-server" "$1" "$2" "$3" "$port_file" >"$4" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
  [ -s "$port_file" ] || fail "der Release-Server startet nicht, siehe $4"
  base_url="https://$base_host:$(cat "$port_file")"
}

# The release list names the archive and signature of one sub-folder of the server's folder,
# as version `new_version`.
offer() { # server-folder sub-folder archive-name
  cat >"$1/api/v1/repos/public/wavrel-Converter/releases" <<JSON
[{"tag_name": "v$new_version", "draft": false, "prerelease": false, "assets": [
  {"name": "$3", "browser_download_url": "$base_url/$2/$3"},
  {"name": "$3.minisig", "browser_download_url": "$base_url/$2/$3.minisig"}]}]
JSON
}

# The three offers of the round trip in the server's folder: the archive signed with the
# release key (good), the same with one byte changed after signing (tampered), and the
# archive signed with another key (otherkey).
prepare_offers() { # server-folder archive-with-minisig keys-folder
  local server="$1" archive="$2" name
  name="$(basename "$archive")"
  mkdir -p "$server/api/v1/repos/public/wavrel-Converter" "$server/good" "$server/tampered" \
    "$server/otherkey"
  cp "$archive" "$archive.minisig" "$server/good/"
  cp "$archive" "$archive.minisig" "$server/tampered/"
  # One byte in the middle of the archive, after it was signed.
  local size
  size=$(stat -c %s "$server/tampered/$name")
  printf '\x5a' | dd of="$server/tampered/$name" bs=1 seek=$((size / 2)) conv=notrunc status=none
  cmp -s "$archive" "$server/tampered/$name" && fail "Manipulation ohne Wirkung"
  cp "$archive" "$server/otherkey/"
  minisign -S -s "$3/other.key" -m "$server/otherkey/$name" -x "$server/otherkey/$name.minisig" \
    >/dev/null
}

# What each refusal must say: it must come from the signature check, after the download.
declare -A refusal_words=([tampered]="Die Signatur passt nicht zum heruntergeladenen Update"
  [otherkey]="mit einem unbekannten Schlüssel signiert")

# The refused offers: each update must fail with its own words and leave FOLDER byte for byte
# as TREE_BEFORE lists it. `run_update` (the caller's) runs the program's update.
check_refusals() { # server-folder archive-name folder tree-before log-prefix
  local case
  for case in tampered otherkey; do
    offer "$1" "$case" "$2"
    if run_update >"$5-$case.log" 2>&1; then
      fail "Update mit $case wurde installiert"
    fi
    grep -qF "${refusal_words[$case]}" "$5-$case.log" ||
      fail "$case aus anderem Grund abgelehnt: $(cat "$5-$case.log")"
    tree_hashes "$3" >"$5-$case-tree.txt"
    cmp -s "$4" "$5-$case-tree.txt" ||
      fail "Ordner nach $case verändert: $(diff "$4" "$5-$case-tree.txt")"
    log "abgelehnt ($case), Ordner unverändert: $(wc -l <"$5-$case-tree.txt") Dateien, SHA-256 des Baums vorher $(sha256sum <"$4" | cut -c1-16), nachher $(sha256sum <"$5-$case-tree.txt" | cut -c1-16):"
    sed 's/^/    /' "$5-$case.log"
  done
}

# After the update: every file of the new package with its bytes, every other file as it was
# before, and no file more.
check_updated_tree() { # tree-before tree-after package-tree
  local hash path
  while read -r hash path; do
    grep -qxF "$hash  $path" "$2" || fail "$path ist nicht die Datei des Pakets"
  done <"$3"
  while read -r hash path; do
    awk -v p="$path" '$2 == p {found = 1} END {exit !found}' "$3" && continue
    grep -qxF "$hash  $path" "$2" || fail "$path wurde verändert"
  done <"$1"
  [ "$(wc -l <"$2")" -eq "$(wc -l <"$1")" ] ||
    fail "Dateien hinzugekommen oder verschwunden: $(diff <(cut -c67- "$1") <(cut -c67- "$2"))"
  log "nach dem Update: $(wc -l <"$3") Dateien gleich dem Paket $new_version, die übrigen unverändert (SHA-256 vorher -> nachher, im Paket):"
  join -1 2 -2 2 <(sort -k2 "$1") <(sort -k2 "$2") |
    join -a 1 -1 1 -2 2 - <(sort -k2 "$3") |
    awk '{printf "    %s -> %s  Paket %-12s  %s\n", substr($2, 1, 12), substr($3, 1, 12), ($4 == "" ? "-" : substr($4, 1, 12)), $1}'
}
