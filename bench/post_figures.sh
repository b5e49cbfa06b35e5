#!/usr/bin/env bash
# Figures of whole posts by the built binary, each divided by the time
# `dd conv=fsync` takes to copy exactly the bytes that post added to its area
# into one new file (a durable copy of the same bytes). Post and copy run in
# interleaved pairs; each row shows the minimum and the median of the post,
# of the copy and of the ratio of each pair.
#   - every format (Squish, JAM, *.MSG, packet) at 1 part, and a 2.5 MB text
#     of 10,000 lines at -S16 and -S1, into a fresh area each time;
#   - the growth table: a one-part post into an area that already holds
#     10 .. 1,000,000 messages (Squish) or 10 .. 100,000 files (*.MSG), with
#     its median beside the smallest area's;
#   - all of it on disk and on tmpfs;
#   - fsync calls and all system calls of a post (strace -c) and peak memory
#     of the 2.5 MB post of every format (GNU time).
# Usage: bench/post_figures.sh [build-dir]   (default: build)
# Settings from the environment (defaults in brackets):
#   QX_DISK_DIR     scratch directory on disk [the build directory]
#   QX_TMPFS_DIR    scratch directory on tmpfs, empty to skip [/dev/shm]
#   QX_FORMATS      formats of the first table [squish jam msg packet]
#   QX_PAIRS        pairs per row [5]; QX_PAIRS_S1 for the -S1 rows [3]
#   QX_SQUISH_SIZES growth table, Squish [10 1000 100000 1000000]
#   QX_MSG_SIZES    growth table, *.MSG [10 1000 10000 100000]
#   QX_GROWTH_PAIRS pairs per growth row [7]
#   QX_FILL_CACHE   directory that keeps each filled growth area, so that the
#                   next run (another build, say) copies it instead of filling
#                   again; a 1,000,000-message fill takes minutes [none]
#   QX_QUICK=1      a quick look: 2 pairs, sizes up to 10,000, no -S1 rows
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
quillox=$build/quillox
area=$build/quillox-area
fill=$build/bench/bench_fill_area
for program in "$quillox" "$area" "$fill"; do
  [ -x "$program" ] || { echo "post_figures: $program is missing (build with -DQUILLOX_BENCH=ON)" >&2; exit 2; }
done

formats=${QX_FORMATS:-squish jam msg packet}
pairs=${QX_PAIRS:-5}
pairsS1=${QX_PAIRS_S1:-3}
squishSizes=${QX_SQUISH_SIZES:-10 1000 100000 1000000}
msgSizes=${QX_MSG_SIZES:-10 1000 10000 100000}
growthPairs=${QX_GROWTH_PAIRS:-7}
splits="0 16 1"
if [ "${QX_QUICK:-}" = 1 ]; then
  pairs=3 pairsS1=3 growthPairs=3 splits="0 16"
  squishSizes=${QX_SQUISH_SIZES:-10 10000} msgSizes=${QX_MSG_SIZES:-10 10000}
fi

texts=$(mktemp -d "${TMPDIR:-/tmp}/quillox-figures-XXXXXX")
work=
trap 'rm -rf "$texts" ${work:+"$work"}' EXIT
printf 'Subj: One part\n\nA short announcement.\n' > "$texts/short.txt"
awk 'BEGIN { for (i = 0; i < 10000; i++) { s = "Line " i " "; while (length(s) < 249) s = s "x"; print s } }' \
  > "$texts/big.txt"

now() { date +%s%N; }
ms() { echo "scale=1; ($2 - $1) / 1000000" | bc; }
# min and median of the numbers on standard input
minMedian() { sort -g | awk '{ a[NR] = $1 } END { printf "%s %s", a[1], a[int((NR + 1) / 2)] }'; }
bytesUnder() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# The area argument for a format, its files under $work/areas/echo.
target() {
  case $1 in
    squish) echo "\$areas/echo" ;;
    jam) echo "!areas/echo" ;;
    msg) echo "areas/echo" ;;
    packet) echo "@areas/echo" ;;
  esac
}

freshArea() {
  rm -rf areas && mkdir areas
  if [ "$1" = packet ]; then mkdir areas/echo; else "$area" create "$(target "$1")" >/dev/null; fi
}

# Posts text into the area at split size; prints "milliseconds bytes-added".
postOnce() {
  local kind=$1 text=$2 split=$3 before after t0 t1 code=0
  before=$(bytesUnder areas)
  # -Q: the console costs nothing; standard error: the loader's note that it
  # stops at its 10,000-line limit.
  t0=$(now)
  "$quillox" -Cquillox.cfg -T"$text" -M"$(target "$kind")" -S"$split" -Q 2>/dev/null || code=$?
  t1=$(now)
  if [ "$code" != 0 ]; then echo "post_figures: quillox exit code $code ($kind, -S$split)" >&2; exit 1; fi
  after=$(bytesUnder areas)
  echo "$(ms "$t0" "$t1") $((after - before))"
}

# One new file of exactly these bytes, made durable; prints milliseconds.
durableCopy() {
  local t0 t1
  head -c "$1" /dev/urandom > payload
  t0=$(now); dd if=payload of=copy.out bs=1M conv=fsync status=none; t1=$(now)
  rm -f copy.out payload
  ms "$t0" "$t1"
}

# n interleaved pairs of a post and the durable copy of what it added; the
# area is made fresh before each post unless $keepArea is set. Prints
# "post-min post-median copy-min copy-median ratio-min ratio-median".
pairsOf() {
  local n=$1 kind=$2 text=$3 split=$4 result post bytes copy
  : > posts; : > copies; : > ratios
  for _ in $(seq "$n"); do
    [ -n "${keepArea:-}" ] || freshArea "$kind"
    result=$(postOnce "$kind" "$text" "$split"); post=${result% *}; bytes=${result#* }
    copy=$(durableCopy "$bytes")
    echo "$post" >> posts; echo "$copy" >> copies
    echo "scale=2; $post / $copy" | bc >> ratios
  done
  echo "$(minMedian < posts) $(minMedian < copies) $(minMedian < ratios) $bytes"
}

header() { printf '%-28s %19s %19s %13s %9s\n' "$1" "post ms min/med" "dd ms min/med" "ratio" "bytes"; }
line() {
  local name=$1; shift
  printf '%-28s %9s %9s %9s %9s %6s %6s %9s\n' "$name" "$@"
}

formatTable() {
  header "post (fresh area)"
  local kind split n
  for kind in $formats; do
    for split in $splits; do
      n=$pairs; [ "$split" = 1 ] && n=$pairsS1
      if [ "$split" = 0 ]; then
        line "$kind, 1 part" $(pairsOf "$n" "$kind" short.txt 12)
      else
        line "$kind, 2.5 MB at -S$split" $(pairsOf "$n" "$kind" big.txt "$split")
      fi
    done
  done
}

# A fresh area of the kind holding size messages, from the cache when it
# has one.
fillArea() {
  local kind=$1 size=$2 cached=${QX_FILL_CACHE:+$QX_FILL_CACHE/$1-$2}
  if [ -n "$cached" ] && [ -d "$cached" ]; then
    rm -rf areas && cp -a "$cached" areas
    return
  fi
  freshArea "$kind"
  "$fill" "$(target "$kind")" "$size"
  if [ -n "$cached" ]; then
    mkdir -p "$QX_FILL_CACHE" && rm -rf "$cached.tmp" && cp -a areas "$cached.tmp" && mv "$cached.tmp" "$cached"
  fi
}

growthTable() {
  local kind=$1 sizes=$2 size first= result
  printf '%-28s %19s %19s %13s %9s %s\n' "one part into $kind of N" "post ms min/med" "dd ms min/med" \
    "ratio" "bytes" "  median / smallest's"
  for size in $sizes; do
    fillArea "$kind" "$size"
    sync
    result=$(keepArea=1 pairsOf "$growthPairs" "$kind" short.txt 12)
    set -- $result
    [ -n "$first" ] || first=$2
    printf '%-28s %9s %9s %9s %9s %6s %6s %9s   %s\n' "$kind, $size" "$@" "$(echo "scale=2; $2 / $first" | bc)"
  done
}

straceFigures() {
  command -v strace >/dev/null || { echo "(strace missing: no call counts)"; return; }
  local kind text split calls
  echo "system calls of one post (strace -f -c): fsync+fdatasync+syncfs / all"
  for kind in $formats; do
    for case in "short.txt 12" "big.txt 16"; do
      set -- $case; text=$1 split=$2
      freshArea "$kind"
      strace -f -c -o trace.txt "$quillox" -Cquillox.cfg -T"$text" -M"$(target "$kind")" -S"$split" -Q \
        2>/dev/null || true
      calls=$(awk '$NF ~ /^(fsync|fdatasync|syncfs)$/ { s += $4 } END { print s + 0 }' trace.txt)
      printf '  %-8s %-10s %6s / %s\n' "$kind" "$([ "$split" = 12 ] && echo "1 part" || echo "-S$split")" \
        "$calls" "$(awk '$NF == "total" { print $4 }' trace.txt)"
    done
  done
}

memoryFigures() {
  [ -x /usr/bin/time ] || { echo "(GNU time missing: no memory figures)"; return; }
  local kind split
  echo "peak memory of the 2.5 MB post (maximum resident set, KB)"
  for kind in $formats; do
    for split in 16 1; do
      freshArea "$kind"
      /usr/bin/time -f '%M' -o mem.txt "$quillox" -Cquillox.cfg -Tbig.txt -M"$(target "$kind")" -S"$split" -Q \
        2>/dev/null || true
      printf '  %-8s -S%-3s %8s\n' "$kind" "$split" "$(tail -1 mem.txt)"
    done
  done
}

# Everything once in a scratch directory under $1.
figuresIn() {
  work=$(mktemp -d "$1/quillox-figures-XXXXXX")
  cd "$work"
  cp "$texts/short.txt" "$texts/big.txt" .
  printf 'Address: 2:240/5\nOrigin: Benchmark BBS\nTag: BENCH\nSequencer: %s/msgid-serial\n' "$work" \
    > quillox.cfg
  echo
  echo "== $(df -T . | awk 'NR==2 { print $2 }') at $work ($(nproc) cores)"
  formatTable
  echo
  case " $formats " in *" squish "*) growthTable squish "$squishSizes"; echo ;; esac
  case " $formats " in *" msg "*) growthTable msg "$msgSizes"; echo ;; esac
  cd /
  rm -rf "$work"
  work=
}

echo "Quillox post figures: each post against dd conv=fsync of the bytes it added"
figuresIn "${QX_DISK_DIR:-$build}"
[ -z "${QX_TMPFS_DIR-/dev/shm}" ] || figuresIn "${QX_TMPFS_DIR:-/dev/shm}"

work=$(mktemp -d "${QX_DISK_DIR:-$build}/quillox-figures-XXXXXX")
cd "$work"
cp "$texts/short.txt" "$texts/big.txt" .
printf 'Address: 2:240/5\nOrigin: Benchmark BBS\nTag: BENCH\nSequencer: %s/msgid-serial\n' "$work" > quillox.cfg
echo
straceFigures
memoryFigures
