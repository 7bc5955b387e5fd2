#!/usr/bin/env bash
# The Alpaca server's Windows build under Wine, against vexa-sim on COM5, driven over HTTP on the
# loopback: discovery, a connection, a slew read back at its target with Slewing false at the end,
# and a guide pulse seen by IsPulseGuiding and measured on the simulator's transcript.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
started=$(date +%s.%N)
server="$E2E_WIN_BUILD/vexa-alpaca.exe"
if [ ! -f "$server" ]; then
  e2e_failed "vexa-alpaca.exe absent de $E2E_WIN_BUILD (arbre construit sans libboost-dev ou nlohmann-json3-dev)"
  e2e_finish
fi
cp "$server" "$E2E_TMP/"
cd "$E2E_TMP" || exit 1

e2e_fast_slew_state "$E2E_TMP/fast.state"
e2e_sim 5 "$E2E_TMP/alpaca.log" --state "$E2E_TMP/fast.state"
# Listening on the loopback only, on a free port; discovery on a free UDP port rather than 32227,
# which another program of the machine may hold.
discovery=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$E2E_WINE" "$E2E_TMP/vexa-alpaca.exe" --address 127.0.0.1 --port 0 --serial COM5 --discovery-port "$discovery" \
  >"$E2E_TMP/server.out" 2>"$E2E_TMP/server.err" </dev/null &
E2E_PIDS+=("$!")
port=$(e2e_announced_port "$E2E_TMP/server.out")
tr -d '\r' <"$E2E_TMP/server.out"
if [ -z "$port" ]; then
  e2e_failed "le serveur sous Wine annonce son port"
  cat "$E2E_TMP/server.err"
  e2e_finish
fi
e2e_pass "le serveur sous Wine écoute sur 127.0.0.1:$port"

# Prints PASS/FAIL lines; its exit status counts the failures.
python3 - "$port" "$E2E_TMP/alpaca.log" "$discovery" <<'PY'
import json, socket, sys, time, urllib.parse, urllib.request

base = f"http://127.0.0.1:{sys.argv[1]}/api/v1/telescope/0/"
transcript = sys.argv[2]
failures = 0
transaction = 0


def check(ok, what):
    global failures
    print(("PASS " if ok else "FAIL ") + what, flush=True)
    failures += 0 if ok else 1
    return ok


def call(verb, member, **fields):
    global transaction
    transaction += 1
    fields = {"ClientID": "1", "ClientTransactionID": str(transaction), **fields}
    data = urllib.parse.urlencode(fields)
    if verb == "GET":
        request = urllib.request.Request(base + member + "?" + data)
    else:
        request = urllib.request.Request(base + member, data=data.encode(), method="PUT")
        request.add_header("Content-Type", "application/x-www-form-urlencoded")
    with urllib.request.urlopen(request, timeout=30) as r:
        reply = json.loads(r.read())
    if reply.get("ErrorNumber"):
        raise RuntimeError(f"{verb} {member}: {reply['ErrorNumber']:#x} {reply.get('ErrorMessage')}")
    if reply.get("ClientTransactionID") != transaction:
        raise RuntimeError(f"{verb} {member}: ClientTransactionID non renvoyé ({reply})")
    return reply.get("Value")


def wait(condition, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return False


def frames():
    """(time, address, letter) of each request the controller received."""
    out = []
    for line in open(transcript, encoding="utf-8", errors="replace"):
        w = line.split()
        if len(w) >= 10 and w[1] == ">":
            out.append((float(w[0]), int(w[2], 16), chr(int(w[3], 16))))
    return out


try:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(b"alpacadiscovery1", ("127.0.0.1", int(sys.argv[3])))
        answer = json.loads(s.recvfrom(512)[0])
    check(answer == {"AlpacaPort": int(sys.argv[1])}, f"découverte sur la boucle locale : {answer}")

    call("PUT", "connect")
    check(wait(lambda: call("GET", "connecting") is False, 60) and call("GET", "connected") is True,
          "Connect : connecté à vexa-sim par COM5")
    check(wait(lambda: call("GET", "rightascension") is not None, 20), "position lue")

    ra = call("GET", "rightascension")
    target_ra, target_dec = (ra + 0.5) % 24, 35.0
    slew_started = time.monotonic()
    call("PUT", "slewtocoordinatesasync", RightAscension=str(target_ra), Declination=str(target_dec))
    check(call("GET", "slewing") is True, "Slewing vrai au départ du pointage")
    arrived = wait(lambda: call("GET", "slewing") is False, 60)
    took = time.monotonic() - slew_started
    check(arrived, f"Slewing faux à l'arrivée ({took:.1f} s)")
    time.sleep(1.5)  # one position poll after the end
    ra_err = abs((call("GET", "rightascension") - target_ra + 12) % 24 - 12) * 15 * 3600
    dec_err = abs(call("GET", "declination") - target_dec) * 3600
    print(f"        pointage : {took:.1f} s, écart AD {ra_err:.1f}\", DEC {dec_err:.1f}\"")
    check(ra_err < 120 and dec_err < 120, "pointage relu à moins de 2' de la cible")

    time.sleep(1.0)
    seen = len(frames())
    call("PUT", "pulseguide", Direction="0", Duration="500")
    check(call("GET", "ispulseguiding") is True, "IsPulseGuiding vrai pendant l'impulsion")
    check(wait(lambda: call("GET", "ispulseguiding") is False, 5), "IsPulseGuiding faux après l'impulsion")
    time.sleep(0.3)
    new = [f for f in frames()[seen:] if f[1] == 0xE1]
    moves = [f for f in new if f[2] in "XGDWFQ"]
    stops = [f for f in new if f[2] == "S"]
    if check(bool(moves and stops), "impulsion nord : départ et arrêt sur la ligne de la déclinaison"):
        on_wire = (stops[0][0] - moves[0][0]) * 1000
        print(f"        impulsion nord 500 ms : {on_wire:.1f} ms sur la ligne (lettre {moves[0][2]})")
        # The accuracy is the benchmark's business (bench/alpaca_bench.sh); here the stop must
        # come at its time, give or take a busy machine's scheduling.
        check(495 <= on_wire <= 600, "impulsion nord : longueur sur la ligne")

    call("PUT", "disconnect")
    check(wait(lambda: call("GET", "connecting") is False, 30) and call("GET", "connected") is False,
          "Disconnect : déconnecté")
except Exception as e:  # a refused request or a dead server ends the scenario
    check(False, f"scénario interrompu : {e}")
sys.exit(min(failures, 100))
PY
rc=$?
[ $rc -eq 0 ] || e2e_fail=1
e2e_stop_pids
awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "alpaca sous Wine : %.1f s\n", b - a }'
e2e_finish
