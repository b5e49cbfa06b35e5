#!/usr/bin/env bash
# Builds Quillox and runs it on a self-contained demo: creates a Squish base, a
# JAM base, a *.MSG netmail directory and a tosser's inbound under demo/area/,
# posts demo/news.txt into each, and shows what was stored.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOX_TESTS=OFF -DQUILLOX_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc 2>/dev/null || echo 2)" --target quillox quillox-area >/dev/null

rm -rf demo/area
mkdir -p demo/area
./build-demo/quillox-area create '$demo/area/news'
./build-demo/quillox-area create demo/area/netmail
./build-demo/quillox-area create '!demo/area/jamnews'
mkdir -p demo/area/inbound

echo "=== Echomail into the Squish base demo/area/news, split at 1 KB"
./build-demo/quillox -Cdemo/quillox.cfg -Tdemo/news.txt '-M$demo/area/news' -S1
echo
echo "=== Netmail into the *.MSG directory demo/area/netmail"
./build-demo/quillox -Cdemo/quillox.cfg -Tdemo/news.txt -Mdemo/area/netmail -N2:240/1.3 -S0 -JHello_there
echo
echo "=== Echomail into the JAM base demo/area/jamnews"
./build-demo/quillox -Cdemo/quillox.cfg -Tdemo/news.txt '-M!demo/area/jamnews' -S0
echo
echo "=== Echomail as one packet into the inbound demo/area/inbound (the tag comes first on standard input)"
{ echo "Tag: DEMO.NEWS"; cat demo/news.txt; } |
  ./build-demo/quillox -Cdemo/quillox.cfg -T- -M@demo/area/inbound -S0

echo
echo "=== What the Squish base holds"
./build-demo/quillox-area list '$demo/area/news'
./build-demo/quillox-area check '$demo/area/news'
echo
./build-demo/quillox-area show '$demo/area/news' 1 | head -n 24
echo
echo "=== What the netmail directory holds"
./build-demo/quillox-area -n list demo/area/netmail
./build-demo/quillox-area -n show demo/area/netmail 2 | head -n 16
echo
echo "=== What the JAM base holds"
./build-demo/quillox-area list '!demo/area/jamnews'
./build-demo/quillox-area check '!demo/area/jamnews'
echo
echo "=== The packet in the inbound"
./build-demo/quillox-area show-packet demo/area/inbound/*.pkt | head -n 24
