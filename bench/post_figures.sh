#!/usr/bin/env bash
# Figures of whole posts by the built binary, each divided by the time
# `dd conv=fsync` takes to copy exactly the bytes that post added to its area
# into one new file (a durable copy of the same bytes). Post and copy run in
# interleaved pairs; each row shows the minimum and the median of the post,
# of the copy and of the ratio of each pair.
#   - every format (Squish, JAM, *.MSG, packet) at 1 part, and a 2.5 MB text
#     of 10,000 lines at -S16 and -S1, into a fresh area each time;
#   - the growth table: a one-part post into an area that already holds
#     10 .. 100,000 messages (Squish) or 10 .. 10,000 files (*.MSG), more
#     with QX_BIG=1, with its median beside the smallest area's;
#   - the tables above on disk and on tmpfs;
#   - the *.MSG post at -S1 against its floor: the same number of files of
#     the same size made durable with one syncfs, then renamed to their
#     numbers (bench_msg_floor syncfs+rename);
#   - on disk with QX_BIG=1: JAM growth, one post into 10 and 1,000,000
#     messages with and without deleted ones (bench_jam_append);
#   - on disk only: the same 5,000 messages tossed by crashmail from one
#     packet into a *.MSG area (crashmail never syncs) against the *.MSG post
#     at -S1; trimming Squish posts (max_msg set): one part into a full base
#     of N messages, and one part into 100,000 messages trimmed to 1,000,
#     each against dd conv=fsync of the whole index (one durable rewrite of
#     it), with peak memory;
#   - fsync calls and all system calls of a post (strace -c) and peak memory
#     of the 2.5 MB post of every format (GNU time);
#   - a summary: each figure beside its goal.
# The figures measure the machine as it is: other programs' work on the same
# disk and cores shows in them.
# Usage: bench/post_figures.sh [build-dir]   (default: build)
# Settings from the environment (defaults in brackets):
#   QX_DISK_DIR     scratch directory on disk [the build directory]
#   QX_TMPFS_DIR    scratch directory on tmpfs, empty to skip [/dev/shm]
#   QX_FORMATS      formats of the first table [squish jam msg packet]
#   QX_PAIRS        pairs per row [5]; QX_PAIRS_S1 for the -S1 rows [3]
#   QX_SQUISH_SIZES growth table, Squish [10 1000 100000]
#   QX_MSG_SIZES    growth table, *.MSG [10 1000 10000]
#   QX_GROWTH_PAIRS pairs per growth row [7]
#   QX_FILL_CACHE   directory that keeps each filled growth area, so that the
#                   next run (another build, say) copies it instead of filling
#                   again; a 1,000,000-message fill takes minutes [none]
#   QX_TRIM_SIZES   full Squish bases a trimming post goes into [100000]
#   QX_BIG=1        the big sizes as defaults: growth up to 1,000,000 (Squish)
#                   and 100,000 (*.MSG), trimming into 1,000,000, and the JAM
#                   growth rows; each fill
#                   takes minutes (QX_FILL_CACHE keeps them)
#   QX_TRIM_FROM    the base trimmed down to QX_TRIM_TO [100000]
#   QX_TRIM_TO      max_msg of that base [1000]
#   QX_TRIM_PAIRS   pairs per trimming row [3]
#   QX_QUICK=1      a quick look: 3 pairs, sizes up to 10,000, no -S1 rows,
#                   no crashmail row, trimming from 10,000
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
squishSizes=${QX_SQUISH_SIZES:-10 1000 100000}
msgSizes=${QX_MSG_SIZES:-10 1000 10000}
growthPairs=${QX_GROWTH_PAIRS:-7}
trimSizes=${QX_TRIM_SIZES:-100000}
if [ "${QX_BIG:-}" = 1 ]; then
  squishSizes=${QX_SQUISH_SIZES:-10 1000 100000 1000000}
  msgSizes=${QX_MSG_SIZES:-10 1000 10000 100000}
  trimSizes=${QX_TRIM_SIZES:-1000000}
fi
trimFrom=${QX_TRIM_FROM:-100000}
trimTo=${QX_TRIM_TO:-1000}
trimPairs=${QX_TRIM_PAIRS:-3}
splits="0 16 1"
if [ "${QX_QUICK:-}" = 1 ]; then
  pairs=3 pairsS1=3 growthPairs=3 splits="0 16"
  squishSizes=${QX_SQUISH_SIZES:-10 10000} msgSizes=${QX_MSG_SIZES:-10 10000}
  trimSizes=${QX_TRIM_SIZES:-10000} trimFrom=${QX_TRIM_FROM:-10000} trimTo=${QX_TRIM_TO:-100}
fi
floor=$build/bench/bench_msg_floor

texts=$(mktemp -d "${TMPDIR:-/tmp}/quillox-figures-XXXXXX")
work=
# Lines "figure|min / median|goal" for the summary at the end.
summary=$texts/summary
: > "$summary"
fsName=
note() { printf '%s|%s|%s\n' "$1" "$2" "$3" >> "$summary"; }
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
  # The area made (or an earlier one removed) just now must not be written
  # back by the post's own syncs: a *.MSG post's syncfs would pay for it.
  sync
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
  local kind split n goal
  for kind in $formats; do
    for split in $splits; do
      n=$pairs; [ "$split" = 1 ] && n=$pairsS1
      if [ "$split" = 0 ]; then
        line "$kind, 1 part" $(pairsOf "$n" "$kind" short.txt 12)
      else
        set -- $(pairsOf "$n" "$kind" big.txt "$split")
        line "$kind, 2.5 MB at -S$split" "$@"
        # *.MSG at -S1 is held to its floor (below), not to one file's copy.
        if [ "$kind-$split" = msg-1 ]; then goal="- (see its floor)"; else goal="<= 3"; fi
        note "$fsName: $kind -S$split, post / dd" "$5 / $6" "$goal"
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
  local kind=$1 sizes=$2 size first= result growth last
  printf '%-28s %19s %19s %13s %9s %s\n' "one part into $kind of N" "post ms min/med" "dd ms min/med" \
    "ratio" "bytes" "  median / smallest's"
  for size in $sizes; do
    fillArea "$kind" "$size"
    sync
    result=$(keepArea=1 pairsOf "$growthPairs" "$kind" short.txt 12)
    set -- $result
    [ -n "$first" ] || first=$2
    growth=$(echo "scale=2; $2 / $first" | bc)
    printf '%-28s %9s %9s %9s %9s %6s %6s %9s   %s\n' "$kind, $size" "$@" "$growth"
    last=$size
  done
  [ "$kind" = msg ] || note "$fsName: $kind growth, median $last / ${sizes%% *}" "$growth" "<= 1.3"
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
      note "peak memory, $kind -S$split" "$(tail -1 mem.txt) KB" "< 8192 KB"
    done
  done
}

# The *.MSG post at -S1 against its floor: as many files of the same mean
# size made durable with one syncfs, then renamed to their numbers.
msgFloorRow() {
  local n=$1 result post bytes files floorMs
  : > posts; : > floors; : > ratios
  for _ in $(seq "$n"); do
    freshArea msg
    result=$(postOnce msg big.txt 1); post=${result% *}; bytes=${result#* }
    files=$(find areas -type f | wc -l)
    rm -rf floor && mkdir floor
    floorMs=$("$floor" floor "$files" $((bytes / files)) syncfs+rename | awk '$1 == "syncfs+rename" { print $2 }')
    rm -rf floor
    echo "$post" >> posts; echo "$floorMs" >> floors
    echo "scale=2; $post / $floorMs" | bc >> ratios
  done
  set -- $(minMedian < posts) $(minMedian < floors) $(minMedian < ratios)
  printf '%-28s %9s %9s %9s %9s %6s %6s %9s\n' "msg -S1 / its floor" "$@" "$files files"
  note "$fsName: msg -S1, post / its floor" "$5 / $6" "<= 1.5"
}

# crashmail tossing the 5,000 messages of one quillox -S1 packet into a
# *.MSG area, against quillox posting the same text there at -S1.
crashmailRow() {
  local n=$1 t0 t1 result post toss packet root=$PWD/cm
  command -v crashmail >/dev/null || { echo "(crashmail missing: no comparison)"; return; }
  rm -rf cm && mkdir -p cm/inbound cm/packet cm/echo cm/bad cm/outbound cm/temp cm/createpkt
  # Our packet goes to crashmail's own address, 2:240/1.
  printf 'Address: 2:240/5\nPacketTo: 2:240/1\nOrigin: Benchmark BBS\nTag: BENCH\nSequencer: %s/msgid-serial\n' \
    "$PWD" > cm/quillox.cfg
  "$quillox" -Ccm/quillox.cfg -Tbig.txt -M@cm/packet -S1 -Q 2>/dev/null
  packet=$(ls cm/packet/*.pkt)
  {
    echo "SYSOP \"Bench Sysop\""
    echo "LOGFILE \"$root/crashmail.log\""
    echo "LOGLEVEL 1"
    echo "DUPEFILE \"$root/dupes\" 200"
    echo "DUPEMODE IGNORE"
    echo "INBOUND \"$root/inbound\""
    echo "OUTBOUND \"$root/outbound\""
    echo "TEMPDIR \"$root/temp\""
    echo "CREATEPKTDIR \"$root/createpkt\""
    echo "PACKETDIR \"$root/outbound\""
    echo "STATSFILE \"$root/crashmail.stats\""
    echo "AKA 2:240/1"
    echo "NODE 2:240/5 \"\" \"\""
    echo "AREA \"BAD\" 2:240/1 MSG \"$root/bad\""
    echo "AREA \"BENCH\" 2:240/1 MSG \"$root/echo\""
    echo "EXPORT 2:240/5"
  } > cm/crashmail.prefs
  : > posts; : > tosses; : > ratios
  for _ in $(seq "$n"); do
    freshArea msg
    result=$(postOnce msg big.txt 1); post=${result% *}
    rm -rf cm/echo cm/bad cm/dupes cm/crashmail.stats && mkdir cm/echo cm/bad
    cp "$packet" cm/inbound/
    sync
    t0=$(now); crashmail SETTINGS cm/crashmail.prefs TOSS >/dev/null 2>&1 || true; t1=$(now)
    toss=$(ms "$t0" "$t1")
    [ "$(find cm/echo -type f | wc -l)" -ge 5000 ] || { echo "post_figures: crashmail did not toss the packet" >&2; exit 1; }
    echo "$post" >> posts; echo "$toss" >> tosses
    echo "scale=2; $post / $toss" | bc >> ratios
  done
  rm -rf cm
  set -- $(minMedian < posts) $(minMedian < tosses) $(minMedian < ratios)
  printf '%-28s %19s %19s %13s\n' "against crashmail" "post ms min/med" "toss ms min/med" "ratio"
  printf '%-28s %9s %9s %9s %9s %6s %6s\n' "msg -S1 / crashmail toss" "$@"
  note "$fsName: msg -S1, post / crashmail toss" "$5 / $6" "<= 1"
}

# Squish with max_msg set: one part into a base of size messages that
# trims it to limit, against dd conv=fsync of the whole index (one durable
# rewrite of it); then its peak memory. Each pair starts from a copy of the
# filled base.
trimRow() {
  local size=$1 limit=$2 label=$3 result post copy t0 t1 sqi mem
  fillArea squish "$size"
  # max_msg: the base header's 32-bit field at byte 124.
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((limit & 255)) $((limit >> 8 & 255)) $((limit >> 16 & 255)) \
    $((limit >> 24 & 255)))" | dd of=areas/echo.sqd bs=1 seek=124 conv=notrunc status=none
  rm -rf trimmed && cp -a areas trimmed
  sqi=$(stat -c %s areas/echo.sqi)
  : > posts; : > copies; : > ratios
  for _ in $(seq "$trimPairs"); do
    rm -rf areas && cp -a trimmed areas && sync
    result=$(postOnce squish short.txt 12); post=${result% *}
    copy=$(durableCopy "$sqi")
    echo "$post" >> posts; echo "$copy" >> copies
    echo "scale=2; $post / $copy" | bc >> ratios
  done
  mem=-
  if [ -x /usr/bin/time ]; then
    rm -rf areas && cp -a trimmed areas
    /usr/bin/time -f '%M' -o mem.txt "$quillox" -Cquillox.cfg -Tshort.txt -M"$(target squish)" -Q 2>/dev/null || true
    mem=$(tail -1 mem.txt)
  fi
  rm -rf trimmed
  set -- $(minMedian < posts) $(minMedian < copies) $(minMedian < ratios)
  printf '%-28s %9s %9s %9s %9s %6s %6s %9s %8s\n' "$label" "$@" "$sqi" "$mem"
  note "$fsName: $label, post / index rewrite" "$5 / $6" "<= 1.5"
  [ "$mem" = - ] || note "$fsName: $label, peak memory" "$mem KB" "< 8192 KB"
}

trimTable() {
  local size
  printf '%-28s %19s %19s %13s %9s %8s\n' "trimming Squish post" "post ms min/med" "index dd min/med" "ratio" \
    ".sqi" "peak KB"
  for size in $trimSizes; do trimRow "$size" "$size" "into $size, max_msg $size"; done
  trimRow "$trimFrom" "$trimTo" "$trimFrom trimmed to $trimTo"
}

# JAM growth, from bench_jam_append: one post into JAM bases of 10 and
# 1,000,000 messages, without and with deleted messages (every third), as
# the ratio of their mean whole-run times; its bases are built in the file
# format, so no fill is needed.
jamGrowthRows() {
  local bench=$build/bench/bench_jam_append
  [ -x "$bench" ] || { echo "(bench_jam_append missing: no JAM growth rows)"; return; }
  echo "JAM growth (bench_jam_append, mean of each base's runs)"
  QUILLOX_BENCH_DIR=$PWD "$bench" --benchmark_filter='postOne/messages:(10|1000000)/' 2>/dev/null |
    awk -F': ' '/wall-time ratio/ { print "  " $0 }' > jamgrowth.txt
  cat jamgrowth.txt
  while IFS= read -r row; do
    kind=${row#*ratio, }; kind=${kind%%:*}
    value=${row##*: }; value=${value%% *}
    case $kind in no*) kind="jam growth" ;; *) kind="jam growth, 1/3 deleted" ;; esac
    note "$fsName: $kind, mean 1000000 / 10" "$value" "<= 1.3"
  done < jamgrowth.txt
}

# Everything once in a scratch directory under $1; $2 says whether it is the
# disk or the tmpfs run.
figuresIn() {
  work=$(mktemp -d "$1/quillox-figures-XXXXXX")
  cd "$work"
  cp "$texts/short.txt" "$texts/big.txt" .
  printf 'Address: 2:240/5\nOrigin: Benchmark BBS\nTag: BENCH\nSequencer: %s/msgid-serial\n' "$work" \
    > quillox.cfg
  fsName=$(df -T . | awk 'NR==2 { print $2 }')
  echo
  echo "== $fsName at $work ($(nproc) cores)"
  formatTable
  case " $formats $splits " in *" msg "*" 1 "*)
    msgFloorRow "$pairsS1"
    [ "$2" != disk ] || crashmailRow "$pairsS1" ;;
  esac
  echo
  # Trimming is measured against a durable rewrite: on disk only.
  if [ "$2" = disk ]; then
    case " $formats " in *" squish "*) trimTable; echo ;; esac
  fi
  case " $formats " in *" squish "*) growthTable squish "$squishSizes"; echo ;; esac
  case " $formats " in *" msg "*) growthTable msg "$msgSizes"; echo ;; esac
  if [ "$2" = disk ] && [ "${QX_BIG:-}" = 1 ]; then
    case " $formats " in *" jam "*) jamGrowthRows; echo ;; esac
  fi
  cd /
  rm -rf "$work"
  work=
}

echo "Quillox post figures: each post against dd conv=fsync of the bytes it added"
figuresIn "${QX_DISK_DIR:-$build}" disk
[ -z "${QX_TMPFS_DIR-/dev/shm}" ] || figuresIn "${QX_TMPFS_DIR:-/dev/shm}" tmpfs

work=$(mktemp -d "${QX_DISK_DIR:-$build}/quillox-figures-XXXXXX")
cd "$work"
cp "$texts/short.txt" "$texts/big.txt" .
printf 'Address: 2:240/5\nOrigin: Benchmark BBS\nTag: BENCH\nSequencer: %s/msgid-serial\n' "$work" > quillox.cfg
echo
straceFigures
memoryFigures

echo
echo "Summary: each figure (min / median where pairs were timed) and its goal"
awk -F'|' '{ printf "  %-58s %-16s %s\n", $1, $2, $3 }' "$summary"
