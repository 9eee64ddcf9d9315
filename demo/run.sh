#!/usr/bin/env bash
# Builds portaqx, its maker libraries and the scale simulator, starts a sample
# shop of seven simulated scales, runs portaqx over the sample host files and
# prints what the host gets back. Nothing is left running afterwards.
#
#   demo/run.sh            build into build/ and run
#   BUILD_DIR=dir demo/run.sh
#   KEEP=1 demo/run.sh     keep the temporary shop folder (logs, exchange files)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
echo "== Building into $build"
# A build folder made earlier keeps its generator (a plain "cmake -S . -B build"
# makes one for make); a new one is made for Ninja.
generator=(-G Ninja)
[[ -f "$build/CMakeCache.txt" ]] && generator=()
cmake -S "$root" -B "$build" "${generator[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target portaqx scalesim portahn_lib pk4com_lib netportx_lib vzporta_lib >/dev/null

shop=$(mktemp -d /tmp/portaqx-demo.XXXXXX)
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [[ -z "${KEEP:-}" ]]; then rm -rf "$shop"; else echo "(shop kept in $shop)"; fi
}
trap cleanup EXIT INT TERM

# The shop's settings, with the VZ work folder and the log inside it.
mkdir -p "$shop/etc" "$shop/vz"
cp "$here"/etc/* "$shop/etc/"
{
  echo
  echo "[FilePath]"
  echo "VZFilePath=$shop/vz"
} >>"$shop/etc/brscales.ini"
sed -i "s|^\[Logging\]|[Logging]\nLogFilePath=$shop/portaqx.log|" "$shop/etc/brscales.ini"
export PORTAQX_SYSCONFDIR="$shop/etc"

echo "== Starting the simulated shop"
"$build/bin/scalesim" --config "$shop/etc" --ports-file "$shop/ports" --publish 2>"$shop/scalesim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [[ -s "$shop/ports" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$shop/scalesim.log"; exit 1; }
  sleep 0.1
done
[[ -s "$shop/ports" ]] || { echo "the simulator did not start" >&2; exit 1; }
control_port=$(sed -n 's/^control=//p' "$shop/ports")

control() {  # one command on the simulator's control port
  exec 3<>"/dev/tcp/127.0.0.1/$control_port"
  printf '%s\n' "$1" >&3
  local line
  while IFS= read -r line <&3; do
    [[ "$line" == OK ]] && break
    [[ "$line" == ERR* ]] && { echo "$line" >&2; break; }
    printf '   %s\n' "$line"
  done
  exec 3<&-
}

control SCALES

run() {  # portaqx over one host file: what goes in, what comes back
  local name=$1 title=$2
  echo
  echo "== $title ($name.txt)"
  (cd "$shop" && "$build/bin/portaqx" -i "$here/host/$name.txt" -o "$shop/$name.out")
  echo "-- record lines sent:"
  tr -d '\r' <"$here/host/$name.txt" | cut -c1-100 | sed 's/^/   /'
  echo "-- result lines:"
  tr -d '\r' <"$shop/$name.out" | cut -c1-100 | sed 's/^/   /'
}

run load_articles "Loading departments, keyboards, articles and labels into every scale"
echo "-- what the scales now hold (the VZ scale got its lines through the file exchange):"
control "RECORDS 0" | cut -c1-100
run read_back "Reading back: status, departments, articles, a scale record"
run reports "Reports merged over all scales: departments, turnover, totals, operators, PLUs of department 1; operators of HN scale 3"

echo
echo "== Stopping the simulator"
control QUIT
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
echo "done"
