#!/usr/bin/env bash
# Figures of whole posts by the built binary, each beside copying the same
# bytes into one file with one fsync (dd conv=fsync) in the same run:
#   - the machine's fsync cost (one 4 KB block written and synced),
#   - a one-part post into Squish,
#   - a 2.5 MB post of 10,000 lines at -S16 and -S1 into Squish and *.MSG,
#   - fsync calls of a Squish post of 1 and of 157 parts (strace -c),
#   - peak memory of the 2.5 MB post (GNU time).
# Usage: bench/post_figures.sh [build-dir]   (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
quillox=$build/quillox
area=$build/quillox-area
work=$(mktemp -d "${TMPDIR:-/tmp}/quillox-figures-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'Address: 2:240/5\nOrigin: Benchmark BBS\nSequencer: %s/msgid-serial\n' "$work" > quillox.cfg
printf 'Subj: One part\n\nA short announcement.\n' > short.txt
awk 'BEGIN { for (i = 0; i < 10000; i++) { s = "Line " i " "; while (length(s) < 249) s = s "x"; print s } }' > big.txt

now() { date +%s%N; }
ms() { echo "scale=1; ($2 - $1) / 1000000" | bc; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Copies file into one new file with one fsync; prints milliseconds.
durableCopy() {
  local t0 t1
  t0=$(now); dd if="$1" of=copy.out bs=1M conv=fsync status=none; t1=$(now)
  rm -f copy.out
  ms "$t0" "$t1"
}

# Posts text into a fresh area (squish or msg) at split size; prints milliseconds.
postOnce() {
  local kind=$1 text=$2 split=$3 t0 t1 target
  rm -rf areas && mkdir areas
  if [ "$kind" = squish ]; then "$area" create '$areas/echo' >/dev/null; target='$areas/echo'
  else "$area" create areas/echo >/dev/null; target=areas/echo; fi
  # (standard error: the loader notes that it stops at its 10,000-line limit)
  t0=$(now); "$quillox" -Cquillox.cfg -T"$text" -M"$target" -S"$split" >/dev/null 2>&1; t1=$(now)
  ms "$t0" "$t1"
}

repeat() { local n=$1; shift; for _ in $(seq "$n"); do "$@"; done | median; }

echo "Quillox post figures ($(nproc) cores, $(df -T . | awk 'NR==2 { print $2 }') at $work)"
printf 'fsync cost: one 4 KB block written and synced: %s ms (median of 20)\n' \
  "$(head -c 4096 big.txt > block.txt; repeat 20 durableCopy block.txt)"
printf '%-34s %10s %14s %7s\n' "post" "quillox ms" "dd+fsync ms" "ratio"
row() {
  local name=$1 runs=$2 kind=$3 text=$4 split=$5 q d
  q=$(repeat "$runs" postOnce "$kind" "$text" "$split")
  d=$(repeat "$runs" durableCopy "$text")
  printf '%-34s %10s %14s %7s\n' "$name" "$q" "$d" "$(echo "scale=1; $q / $d" | bc)"
}
row "Squish, 1 part" 9 squish short.txt 12
row "Squish, 2.5 MB at -S16" 5 squish big.txt 16
row "Squish, 2.5 MB at -S1" 3 squish big.txt 1
row "*.MSG, 1 part" 9 msg short.txt 12
row "*.MSG, 2.5 MB at -S16" 3 msg big.txt 16
row "*.MSG, 2.5 MB at -S1" 1 msg big.txt 1

if command -v strace >/dev/null; then
  for case in "short.txt 12" "big.txt 16"; do
    set -- $case
    rm -rf areas && mkdir areas && "$area" create '$areas/echo' >/dev/null
    strace -f -c -e trace=fsync,fdatasync,nanosleep,clock_nanosleep -o trace.txt \
      "$quillox" -Cquillox.cfg -T"$1" '-M$areas/echo' -S"$2" >/dev/null 2>&1
    echo "strace -c of a Squish post of $("$area" list '$areas/echo' | wc -l) part(s):"
    sed -n '1,/^total/p' trace.txt | sed 's/^/    /'
  done
fi
if [ -x /usr/bin/time ]; then
  rm -rf areas && mkdir areas && "$area" create '$areas/echo' >/dev/null
  /usr/bin/time -f '%M' -o mem.txt "$quillox" -Cquillox.cfg -Tbig.txt '-M$areas/echo' -S16 >/dev/null  2>&1
  echo "peak memory of the 2.5 MB post at -S16 into Squish: $(cat mem.txt) KB (maximum resident set)"
fi
