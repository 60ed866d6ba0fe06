#!/usr/bin/env bash
# Builds the gateway and runs it in the foreground, logging to standard output, until Ctrl-C.
#
#   scripts/run.sh          the demonstration, on loopback: an OPC UA server with a small plant (tests/peer,
#                           --demo) on 127.0.0.1:4840, a controller simulator (pdrixsim) on 127.0.0.1:20851,
#                           and the gateway in run/ with the configuration of demo/, which copies values both
#                           ways every second. Every 5 s a "plc:" line shows the controller's values. The
#                           server's log and the simulator's messages go to run/demo/.
#   scripts/run.sh FOLDER   the gateway alone in the installation folder FOLDER, with the clientconfig.xml,
#                           rixroutes.ini, registry.ini and PKI/ that lie there (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target pdopcclient pdrixsim pdrixtool

if [ $# -gt 0 ]; then
  [ -d "$1" ] || { echo "run.sh: $1 is not a folder" >&2; exit 2; }
  folder=$(cd "$1" && pwd)
  install -m 755 build/pdopcclient "$folder/pdopcclient"
  if [ ! -f "$folder/registry.ini" ]; then
    # logmode 3: standard output and the log file.
    printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Morvane\Pendra OPC UA Client]' '"logmode"=dword:00000003' \
      >"$folder/registry.ini"
  fi
  cd "$folder"
  exec ./pdopcclient
fi

controller=5.12.34.56.1.1:851
# Below Linux's ephemeral range (32768-60999), so that no program's outgoing connection holds it for a moment;
# demo/rixroutes.ini names the same port.
sim_port=20851
ready_seconds=60

# Says which port is taken and by whom, and stops.
port_taken() {
  echo "run.sh: port $1 is taken, so $2 cannot listen on 127.0.0.1:$1; stop what listens there and start again:" >&2
  ss -ltnp "sport = :$1" 2>/dev/null | tail -n +2 >&2 || true
  exit 1
}
# Something listens on the port already when a connection to it succeeds.
listening() { (exec 6<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
listening 4840 && port_taken 4840 "the OPC UA server"
listening $sim_port && port_taken $sim_port "the controller simulator"

rm -rf run
mkdir -p run/demo
cp build/pdopcclient demo/clientconfig.xml demo/rixroutes.ini demo/registry.ini run/
mkfifo run/demo/sim.in run/demo/sim.out run/demo/idle
# Opened for reading and writing, so that neither side blocks in its open; fd 5 never carries data and
# serves as a pause that needs no child process (read -t).
exec 3<>run/demo/sim.in 4<>run/demo/sim.out 5<>run/demo/idle
pause() { read -r -t "$1" -u 5 _ || true; }

peer_pid="" sim_pid="" status_pid="" gateway_pid=""

# TERM, then up to $2 seconds for the process to end, then KILL.
stop_process() {
  local pid=$1 seconds=$2
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < seconds * 10; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    pause 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
stop_all() {
  trap - EXIT
  trap '' HUP INT TERM
  stop_process "$gateway_pid" 40
  stop_process "$status_pid" 5
  stop_process "$sim_pid" 5
  stop_process "$peer_pid" 10
  echo "run.sh: the demonstration has stopped"
}
trap stop_all EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "run.sh: $1" >&2
  exit 1
}

# The OPC UA server. Its readiness line goes to peer.out, node-opcua's own output to peer.log.
# In a session of its own, so that Ctrl-C reaches only this script, which stops the gateway before the server.
(cd tests/peer && exec setsid node --security-revert=CVE-2023-46809 server.js --demo --port 4840) \
  >run/demo/peer.out 2>run/demo/peer.log 3>&- 4>&- 5>&- &
peer_pid=$!

# The controller: it prints "pdrixsim ready" once it listens, then answers commands on its input; its own
# messages go to sim.log.
build/tools/rixsimtool/pdrixsim --controller "$controller" --symbols demo/plc-symbols.txt --tcp-port $sim_port \
  <&3 >&4 2>run/demo/sim.log 3>&- 4>&- 5>&- &
sim_pid=$!
deadline=$((SECONDS + ready_seconds))
line=""
until [ "$line" = "pdrixsim ready" ]; do
  if read -r -t 1 -u 4 line; then
    [ "$line" = "pdrixsim ready" ] || echo "pdrixsim: $line"
  elif ! kill -0 "$sim_pid" 2>/dev/null; then
    # The simulator's line carries the system's reason; only "in use" means that another program has the port.
    if grep -q 'cannot listen' run/demo/sim.log; then
      grep 'cannot listen' run/demo/sim.log >&2
      grep -q 'in use' run/demo/sim.log && port_taken $sim_port "the controller simulator"
      fail "the controller simulator cannot listen on 127.0.0.1:$sim_port"
    fi
    fail "the controller simulator ended: $(tail -n 5 run/demo/sim.log)"
  elif [ "$SECONDS" -ge "$deadline" ]; then
    fail "the controller simulator did not get ready in ${ready_seconds} s"
  fi
done

until grep -q '^READY ' run/demo/peer.out; do
  if ! kill -0 "$peer_pid" 2>/dev/null; then
    grep -q '^PORT TAKEN' run/demo/peer.log && port_taken 4840 "the OPC UA server"
    fail "the OPC UA server ended: $(tail -n 5 run/demo/peer.log)"
  fi
  [ "$SECONDS" -lt "$deadline" ] || fail "the OPC UA server did not get ready in ${ready_seconds} s"
  pause 0.2
done
echo "run.sh: OPC UA server on opc.tcp://127.0.0.1:4840, controller $controller on 127.0.0.1:$sim_port"

# Asks the simulator one command and prints its answer lines up to the last one.
ask() {
  echo "$1" >&3
  while read -r -t 10 -u 4 answer; do
    case "$answer" in end | ok | bye | value* | error*) return 0 ;; esac
    echo "$answer"
  done
}

# Every 5 s one line of the controller's values; every 30 s the set point moves, as an operator would.
show_status() {
  local setpoints=(1200 1500 900) tick=0 name value
  local -A v
  export LC_NUMERIC=C
  while pause 5; do
    tick=$((tick + 1))
    if ((tick % 6 == 0)); then
      ask "set $controller MAIN.rSpeedSetpoint ${setpoints[$((tick / 6 % 3))]}" >/dev/null
    fi
    while read -r _ name _ _ value; do
      v[$name]=$value
    done < <(ask "dump $controller")
    printf 'plc: from the plant: level %.2f l, temperature %.1f C, count %s, pump at %.1f rpm | to the plant: set point %s rpm, pump on %s, recipe %s\n' \
      "${v[MAIN.fTankLevel]:-0}" "${v[MAIN.rTemperature]:-0}" "${v[MAIN.udiCount]:-}" "${v[MAIN.rActualSpeed]:-0}" \
      "${v[MAIN.rSpeedSetpoint]:-}" "${v[MAIN.bPumpOn]:-}" "${v[MAIN.sRecipe]:-}"
  done
}
show_status &
status_pid=$!

cd run
./pdopcclient 3>&- 4>&- 5>&- &
gateway_pid=$!
wait "$gateway_pid" || true
gateway_pid=""
