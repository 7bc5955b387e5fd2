#!/usr/bin/env python3
"""vexa-alpaca against vexa-sim on a pseudo-terminal, on loopback only: every member called over
HTTP, each JSON reply checked against the published device and management API definitions, and
the behaviour checked as a conformance checker would (slews read back, abort, side of the pier
after a flip, guide pulses on the simulator's transcript, tracking-rate frames, park across a
restart, errors before connecting and for bad values, discovery, a silent line), and what the
HTTP layer owes a client."""
import argparse
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import yaml

NOT_IMPLEMENTED, INVALID_VALUE, VALUE_NOT_SET = 0x400, 0x401, 0x402
NOT_CONNECTED, INVALID_WHILE_PARKED, INVALID_OPERATION, DRIVER_ERROR = 0x407, 0x408, 0x40B, 0x500

failures = []


def check(condition, what):
    print(("ok      " if condition else "ÉCHEC   ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


# ---- a checker of the schema subset the definitions use ----
class Schema:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.doc = yaml.safe_load(f)

    def resolve(self, node):
        while isinstance(node, dict) and "$ref" in node:
            target = self.doc
            for part in node["$ref"].lstrip("#/").split("/"):
                target = target[part]
            node = target
        return node

    def errors(self, schema, value, where="$"):
        schema = self.resolve(schema)
        found = []
        if not isinstance(schema, dict):
            return found
        for sub in schema.get("allOf", []):
            found += self.errors(sub, value, where)
        if "oneOf" in schema:
            # The definitions' alternatives overlap (a plain string and an ISO 8601 string for a
            # DeviceState value): one matching alternative is enough.
            if not any(not self.errors(s, value, where) for s in schema["oneOf"]):
                found.append(f"{where}: aucun choix de oneOf ne convient à {value!r}")
        if "pattern" in schema and isinstance(value, str) and not re.search(schema["pattern"], value):
            found.append(f"{where}: {value!r} ne suit pas {schema['pattern']}")
        if "anyOf" in schema and not any(not self.errors(s, value, where) for s in schema["anyOf"]):
            found.append(f"{where}: aucun choix de anyOf")
        if "const" in schema and value != schema["const"]:
            found.append(f"{where}: {value!r} != {schema['const']!r}")
        if "enum" in schema and value not in schema["enum"]:
            found.append(f"{where}: {value!r} hors de {schema['enum']}")
        kind = schema.get("type")
        kinds = {"object": dict, "array": list, "string": str, "boolean": bool}
        if kind in kinds and not isinstance(value, kinds[kind]):
            return found + [f"{where}: {type(value).__name__} au lieu de {kind}"]
        if kind == "integer" and (isinstance(value, bool) or not isinstance(value, int)):
            return found + [f"{where}: {value!r} n'est pas un entier"]
        if kind == "number" and (isinstance(value, bool) or not isinstance(value, (int, float))):
            return found + [f"{where}: {value!r} n'est pas un nombre"]
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            if "minimum" in schema and value < schema["minimum"]:
                found.append(f"{where}: {value} < {schema['minimum']}")
            if "maximum" in schema and value > schema["maximum"]:
                found.append(f"{where}: {value} > {schema['maximum']}")
        if isinstance(value, dict):
            for name in schema.get("required", []):
                if name not in value:
                    found.append(f"{where}: champ {name} absent")
            for name, sub in schema.get("properties", {}).items():
                if name in value:
                    found += self.errors(sub, value[name], f"{where}.{name}")
        if isinstance(value, list) and "items" in schema:
            for i, item in enumerate(value):
                found += self.errors(schema["items"], item, f"{where}[{i}]")
        return found

    def reply_schema(self, path, verb):
        op = self.doc["paths"][path][verb]
        response = self.resolve(op["responses"]["200"])
        return response["content"]["application/json"]["schema"]

    def device_path(self, member):
        for path in (f"/telescope/{{device_number}}/{member}", f"/{{device_type}}/{{device_number}}/{member}"):
            if path in self.doc["paths"]:
                return path
        return None


# ---- the programs ----
class Sim:
    def __init__(self, program, transcript):
        self.proc = subprocess.Popen([program, "--pty", "--wire-timing", "on", "--transcript", transcript], stdout=subprocess.PIPE, text=True)
        self.path = self.proc.stdout.readline().strip()
        self.transcript = transcript

    def lines(self):
        with open(self.transcript, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def stop(self):
        self.proc.send_signal(signal.SIGCONT)
        self.proc.terminate()
        self.proc.wait(timeout=20)


class Server:
    def __init__(self, program, config, folder, discovery_port):
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder)
        self.proc = subprocess.Popen([program, "--address", "127.0.0.1", "--port", "0", "--config", config,
                                      "--discovery-port", str(discovery_port)],
                                     stdout=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            raise RuntimeError("le serveur n'a pas démarré : " + line)
        self.port = int(match.group(1))
        self.base = f"http://127.0.0.1:{self.port}"

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=60)
        return code


class Client:
    def __init__(self, server, device_schema, management_schema):
        self.server = server
        self.schema = device_schema
        self.management = management_schema
        self.transaction = 0
        self.called = set()
        self.last_server_transaction = 0

    def request(self, verb, path, fields=None, raw_body=None, timeout=180):
        self.transaction += 1
        fields = dict(fields or {})
        fields.setdefault("ClientTransactionID", str(self.transaction))
        fields.setdefault("ClientID", "7")
        body = None
        url = self.server.base + path
        if verb == "GET":
            url += "?" + urllib.parse.urlencode(fields)
        else:
            body = raw_body if raw_body is not None else urllib.parse.urlencode(fields).encode()
        req = urllib.request.Request(url, data=body, method=verb)
        if body is not None:
            req.add_header("Content-Type", "application/x-www-form-urlencoded")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, r.headers.get("Content-Type", ""), r.read().decode("utf-8")
        except urllib.error.HTTPError as e:
            return e.code, e.headers.get("Content-Type", ""), e.read().decode("utf-8")

    def call(self, verb, member, fields=None, expect_error=0):
        """A telescope member: the reply validated against the definitions; returns (Value, reply)."""
        self.called.add((verb, member))
        status, kind, text = self.request(verb, f"/api/v1/telescope/0/{member}", fields)
        if status != 200:
            check(False, f"{verb} {member}: HTTP {status} {text}")
            return None, {}
        reply = json.loads(text)
        path = self.schema.device_path(member)
        problems = self.schema.errors(self.schema.reply_schema(path, verb.lower()), reply) if path else ["absent des définitions"]
        if problems:
            check(False, f"{verb} {member}: réponse non conforme : {problems[:3]} {reply}")
        if reply.get("ClientTransactionID") != self.transaction:
            check(False, f"{verb} {member}: ClientTransactionID non renvoyé ({reply})")
        if reply.get("ServerTransactionID", 0) <= self.last_server_transaction:
            check(False, f"{verb} {member}: ServerTransactionID non croissant ({reply})")
        self.last_server_transaction = reply.get("ServerTransactionID", 0)
        if expect_error is None:
            pass
        elif reply.get("ErrorNumber") != expect_error:
            check(False, f"{verb} {member} {fields or ''}: erreur {reply.get('ErrorNumber')} au lieu de {expect_error} "
                         f"({reply.get('ErrorMessage')})")
        elif expect_error and not reply.get("ErrorMessage"):
            check(False, f"{verb} {member}: erreur sans message")
        return reply.get("Value"), reply

    def get(self, member, expect_error=0, **fields):
        return self.call("GET", member, fields, expect_error)[0]

    def put(self, member, expect_error=0, **fields):
        return self.call("PUT", member, fields, expect_error)[1]

    def wait(self, condition, limit, what):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.1)
        return check(False, what)


def angle_gap_hours(a, b):
    return abs((a - b + 12) % 24 - 12)


# ---- transcript frames ----
FRAME = re.compile(r"^(\d+\.\d+) > ((?:[0-9A-Fa-f]{2} ){7}[0-9A-Fa-f]{2})(?: \[.*\])?$")


def frames(lines):
    """Eight-byte requests: (time, address, letter, P1..P4 with their high bits restored)."""
    out = []
    for line in lines:
        m = FRAME.match(line.strip())
        if not m:
            continue
        b = [int(x, 16) for x in m.group(2).split()]
        flags = b[6]
        p = [b[2 + i] | (0x80 if flags & (8 >> i) else 0) for i in range(4)]
        out.append((float(m.group(1)), b[0], chr(b[1]), p))
    return out


def encode_rate(frequency):
    x = 625000.0 / frequency
    whole = math.trunc(abs(x))
    tenths = round((abs(x) - whole) * 10.0)
    if tenths >= 10:
        whole, tenths = whole + 1, 0
    return [(whole >> 8) & 0xFF, whole & 0xFF, tenths & 0xFF, 1 if x > 0 else 0]


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--server", required=True)
    args.add_argument("--sim", required=True)
    args.add_argument("--schema", required=True)
    args.add_argument("--management-schema", required=True)
    args.add_argument("--discovery-port", type=int, default=32227)
    a = args.parse_args()
    device_schema, management_schema = Schema(a.schema), Schema(a.management_schema)

    folder = tempfile.mkdtemp(prefix="vexa-alpaca-test-")
    config = os.path.join(folder, "vexa", "vexa-alpaca.settings")
    sim = Sim(a.sim, os.path.join(folder, "transcript.txt"))
    server = Server(a.server, config, folder, a.discovery_port)
    c = Client(server, device_schema, management_schema)
    try:
        run(c, sim, a, config, folder)
    finally:
        if server.proc.poll() is None:
            server.stop()
        server = c.server
        if server.proc.poll() is None:
            code = server.stop()
            check(code == 0, f"arrêt propre du serveur à la fin (code {code})")
        sim.stop()
    if failures:
        print(f"\n{len(failures)} échec(s) (fichiers dans {folder}) :")
        for f in failures:
            print("  - " + f)
        return 1
    print("\nTout est conforme.")
    shutil.rmtree(folder, ignore_errors=True)  # kept on failure, with the transcript
    return 0


def management(c):
    for path, name in (("/management/apiversions", "/management/apiversions"),
                       ("/management/v1/description", "/management/v1/description"),
                       ("/management/v1/configureddevices", "/management/v1/configureddevices")):
        status, _, text = c.request("GET", path)
        reply = json.loads(text) if status == 200 else {}
        problems = c.management.errors(c.management.reply_schema(name, "get"), reply)
        check(status == 200 and not problems and reply.get("ClientTransactionID") == c.transaction,
              f"gestion {path} conforme ({problems[:2] or reply.get('Value')})")
    status, _, text = c.request("GET", "/management/v1/configureddevices")
    device = json.loads(text)["Value"][0]
    check(device["DeviceType"] == "Telescope" and device["DeviceNumber"] == 0, "appareil configuré : telescope 0")
    return device["UniqueID"]


def before_connecting(c):
    check(c.get("connected") is False, "Connected faux avant la connexion")
    check(c.get("connecting") is False, "Connecting faux avant la connexion")
    check(c.get("interfaceversion") == 4, "InterfaceVersion 4")
    for member in ("description", "driverinfo", "driverversion", "name"):
        check(isinstance(c.get(member), str), f"{member} est un texte")
    check(c.get("supportedactions") == [], "SupportedActions vide")
    # Members that need the mount answer "not connected".
    for member in ("rightascension", "declination", "slewing", "sideofpier", "atpark", "ispulseguiding", "tracking",
                   "siderealtime", "devicestate"):
        c.get(member, NOT_CONNECTED)
    c.get("axisrates", NOT_CONNECTED, Axis="0")
    c.put("slewtocoordinatesasync", NOT_CONNECTED, RightAscension="1", Declination="10")
    c.put("abortslew", NOT_CONNECTED)
    c.put("pulseguide", NOT_CONNECTED, Direction="0", Duration="100")
    c.put("park", NOT_CONNECTED)
    c.put("synctocoordinates", NOT_CONNECTED, RightAscension="1", Declination="10")
    c.put("moveaxis", NOT_CONNECTED, Axis="0", Rate="0")
    c.put("tracking", NOT_CONNECTED, Tracking="true")


def bad_requests(c):
    def status_of(verb, path, **kw):
        return c.request(verb, path, **kw)[0]
    check(status_of("GET", "/api/v1/telescope/0/nosuchmember") == 400, "membre inconnu : HTTP 400")
    check(status_of("GET", "/api/v1/telescope/1/connected") == 400, "appareil 1 inconnu : HTTP 400")
    check(status_of("GET", "/api/v1/camera/0/connected") == 400, "type d'appareil inconnu : HTTP 400")
    check(status_of("GET", "/api/v1/telescope/0/RightAscension") == 400, "adresse en majuscules : HTTP 400")
    check(status_of("PUT", "/api/v1/telescope/0/connected", fields={"ClientTransactionID": "3"}) == 400,
          "paramètre manquant : HTTP 400")
    check(status_of("PUT", "/api/v1/telescope/0/sitelatitude", fields={"SiteLatitude": "4x5"}) == 400,
          "nombre mal formé : HTTP 400")
    check(status_of("PUT", "/api/v1/telescope/0/connected", fields={"Connected": "vrai"}) == 400,
          "booléen mal formé : HTTP 400")
    check(status_of("PUT", "/api/v1/telescope/0/sitelatitude", raw_body=b"SiteLatitude=1&pad=" + b"x" * 40000) == 413,
          "requête trop grande : HTTP 413")
    c.put("sitelatitude", INVALID_VALUE, SiteLatitude="91")
    c.put("sitelongitude", INVALID_VALUE, SiteLongitude="-181")
    # Parameter names without regard to case.
    c.call("PUT", "sitelatitude", {"sItElAtItUdE": "45.5"})
    c.call("PUT", "sitelongitude", {"SITELONGITUDE": "6.25"})
    check(abs(c.get("sitelatitude") - 45.5) < 1e-9 and abs(c.get("sitelongitude") - 6.25) < 1e-9,
          "site relu après écriture (noms de paramètres sans casse)")
    c.put("siteelevation", SiteElevation="420")
    check(abs(c.get("siteelevation") - 420) < 1e-9, "altitude du site relue")
    status, _, text = c.request("GET", "/api/v1/telescope/0/connected", {"ClientTransactionID": "abc"})
    check(status == 200 and json.loads(text)["ClientTransactionID"] == 0, "ClientTransactionID illisible : 0")


def raw_exchange(c, data, then=None):
    """Sends bytes on a connection of its own; with `then`, sends it once the first answer came.
    Returns the first answer and everything up to the server's close."""
    with socket.create_connection(("127.0.0.1", c.server.port), timeout=10) as s:
        s.sendall(data)
        first = s.recv(65536)
        rest = b""
        if then is not None:
            s.sendall(then)
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                rest += chunk
        except (socket.timeout, ConnectionResetError):
            pass
        return first, rest


def http_layer(c):
    """What the HTTP layer owes a client: escapes decoded, a stalled request holding up no one, an
    unreadable request or an oversized header refused, a body sent after "100 Continue"."""
    for body, expected, what in ((b"Site%4Catitude=%34%34.25", 44.25, "%XX"), (b"SiteLatitude=+44.5+", 44.5, "+")):
        status, _, _ = c.request("PUT", "/api/v1/telescope/0/sitelatitude", raw_body=body)
        check(status == 200 and abs(c.get("sitelatitude") - expected) < 1e-9, f"formulaire décodé ({what})")
    with socket.create_connection(("127.0.0.1", c.server.port), timeout=10) as stalled:
        stalled.sendall(b"GET /api/v1/telescope/0/connected HTTP/1.1\r\nHost: vexa\r\n")
        try:
            status = c.request("GET", "/api/v1/telescope/0/connected", timeout=5)[0]
        except OSError:
            status = None
        check(status == 200, "une requête inachevée ne retient pas les autres clients")
    first, _ = raw_exchange(c, b"PAS UNE REQUETE\r\n\r\n")
    check(first.startswith(b"HTTP/1.1 400"), f"requête illisible : HTTP 400 ({first[:40]!r})")
    first, _ = raw_exchange(c, b"GET /management/apiversions HTTP/1.1\r\nHost: vexa\r\nX-Pad: " + b"x" * 20000 + b"\r\n\r\n")
    check(first.startswith(b"HTTP/1.1 413"), f"en-tête trop grand : HTTP 413 ({first[:40]!r})")
    body = b"Connected=false&ClientTransactionID=4242"
    first, rest = raw_exchange(
        c, b"PUT /api/v1/telescope/0/connected HTTP/1.1\r\nHost: vexa\r\nConnection: close\r\n"
           b"Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
           b"Content-Length: %d\r\n\r\n" % len(body), then=body)
    answer = first + rest
    check(first.startswith(b"HTTP/1.1 100") and b"HTTP/1.1 200" in answer and b'"ClientTransactionID":4242' in answer,
          "corps envoyé après « 100 Continue »")


def setup_page(c, sim):
    status, kind, page = c.request("GET", "/setup")
    check(status == 200 and "text/html" in kind and "<form" in page, "page /setup")
    status, _, page = c.request("GET", "/setup/v1/telescope/0/setup")
    check(status == 200 and "serie" in page, "page de réglages de l'appareil")
    body = urllib.parse.urlencode({"serie": sim.path, "tube": "ouest", "allemande": "1", "retournement": "1"}).encode()
    req = urllib.request.Request(c.server.base + "/setup/v1/telescope/0/setup", data=body, method="POST")
    with urllib.request.urlopen(req, timeout=10) as r:
        page = r.read().decode()
    check(sim.path in page and 'value="ouest" selected' in page and "Réglages enregistrés" in page,
          "réglages enregistrés et relus par la page")
    status, _, _ = c.request("POST", "/setup/v1/telescope/0/setup", raw_body=b"serie=x&tube=nord")
    check(status == 400, "réglage invalide refusé")


def connect(c):
    c.put("connect")
    c.wait(lambda: c.get("connecting") is False, 120, "la connexion se termine")
    check(c.get("connected") is True, "connecté par Connect")
    c.wait(lambda: c.get("rightascension") is not None, 20, "position lue")


def every_get(c):
    values = {}
    for member in ("alignmentmode", "canfindhome", "canpark", "canpulseguide", "cansetdeclinationrate",
                   "cansetguiderates", "cansetpark", "cansetpierside", "cansetrightascensionrate", "cansettracking",
                   "canslew", "canslewaltaz", "canslewaltazasync", "canslewasync", "cansync", "cansyncaltaz",
                   "canunpark", "declination", "declinationrate", "equatorialsystem", "guideratedeclination",
                   "guideraterightascension", "ispulseguiding", "rightascension", "rightascensionrate", "sideofpier",
                   "siderealtime", "sitelatitude", "sitelongitude", "siteelevation", "slewing", "tracking",
                   "trackingrate", "trackingrates", "utcdate", "atpark", "devicestate"):
        values[member] = c.get(member)
    for member in ("altitude", "azimuth", "aperturearea", "aperturediameter", "focallength", "doesrefraction",
                   "slewsettletime", "athome"):
        c.get(member, NOT_IMPLEMENTED)
    c.get("targetrightascension", VALUE_NOT_SET)
    c.get("targetdeclination", VALUE_NOT_SET)
    check(values["alignmentmode"] == 2, "monture allemande : AlignmentMode 2")
    check(values["trackingrates"] == [0, 1, 2, 3], "TrackingRates : sidéral, lunaire, solaire, King")
    check(values["tracking"] is True and values["trackingrate"] == 0, "suivi sidéral à la connexion")
    check(0 <= values["siderealtime"] < 24, "temps sidéral dans [0, 24)")
    check(values["sideofpier"] == 1, "côté du pilier : ouest, comme réglé")
    check(values["guideraterightascension"] > 0 and values["guideratedeclination"] > 0, "vitesses de guidage positives")
    check(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z$", values["utcdate"]) is not None, "UTCDate ISO 8601")
    names = {item["Name"] for item in values["devicestate"]}
    check({"RightAscension", "Declination", "Slewing", "SideOfPier", "TimeStamp"} <= names, "DeviceState")
    # Can… flags true exactly where the member works: the members said not to work answer 0x400.
    c.put("findhome", NOT_IMPLEMENTED)
    c.put("slewtocoordinates", NOT_IMPLEMENTED, RightAscension="1", Declination="1")
    c.put("slewtotarget", NOT_IMPLEMENTED)
    c.put("slewtoaltaz", NOT_IMPLEMENTED, Azimuth="10", Altitude="40")
    c.put("slewtoaltazasync", NOT_IMPLEMENTED, Azimuth="10", Altitude="40")
    c.put("synctoaltaz", NOT_IMPLEMENTED, Azimuth="10", Altitude="40")
    c.put("sideofpier", NOT_IMPLEMENTED, SideOfPier="0")
    c.put("guideratedeclination", NOT_IMPLEMENTED, GuideRateDeclination="0.001")
    c.put("guideraterightascension", NOT_IMPLEMENTED, GuideRateRightAscension="0.001")
    c.put("declinationrate", NOT_IMPLEMENTED, DeclinationRate="0.1")
    c.put("rightascensionrate", NOT_IMPLEMENTED, RightAscensionRate="0.1")
    c.put("declinationrate", DeclinationRate="0")
    c.put("rightascensionrate", RightAscensionRate="0")
    c.put("doesrefraction", NOT_IMPLEMENTED, DoesRefraction="true")
    c.put("slewsettletime", NOT_IMPLEMENTED, SlewSettleTime="2")
    c.put("utcdate", NOT_IMPLEMENTED, UTCDate="2026-01-01T00:00:00Z")
    c.put("action", NOT_IMPLEMENTED, Action="x", Parameters="")
    for member in ("commandblind", "commandbool", "commandstring"):
        c.put(member, NOT_IMPLEMENTED, Command="x", Raw="false")
    check(c.get("canmoveaxis", Axis="0") is True and c.get("canmoveaxis", Axis="1") is True
          and c.get("canmoveaxis", Axis="2") is False, "CanMoveAxis : deux axes")
    c.get("canmoveaxis", INVALID_VALUE, Axis="3")
    return values


def wait_idle(c, limit=240):
    return c.wait(lambda: c.get("slewing") is False, limit, "la monture s'arrête")


def slews(c, figures):
    ra0, dec0 = c.get("rightascension"), c.get("declination")
    # Bad values and unset targets.
    c.put("slewtocoordinatesasync", INVALID_VALUE, RightAscension="24.5", Declination="10")
    c.put("slewtocoordinatesasync", INVALID_VALUE, RightAscension="1", Declination="-91")
    c.put("slewtotargetasync", VALUE_NOT_SET)
    c.put("targetrightascension", INVALID_VALUE, TargetRightAscension="-1")
    c.put("targetdeclination", INVALID_VALUE, TargetDeclination="95")
    # Short slews on the same side, read back.
    for i, (d_ra, dec) in enumerate(((0.4, 30.0), (-0.3, 50.0), (0.2, 20.0))):
        target_ra = (c.get("rightascension") + d_ra) % 24
        if i == 1:
            c.put("targetrightascension", TargetRightAscension=str(target_ra))
            c.put("targetdeclination", TargetDeclination=str(dec))
            check(abs(c.get("targetrightascension") - target_ra) < 1e-9, "TargetRightAscension relu")
            c.put("slewtotargetasync")
        else:
            c.put("slewtocoordinatesasync", RightAscension=str(target_ra), Declination=str(dec))
        started = time.monotonic()
        check(c.get("slewing") is True, f"pointage {i + 1} : Slewing vrai au départ")
        wait_idle(c)
        took = time.monotonic() - started
        time.sleep(1.5)  # one poll after the end
        ra_err = angle_gap_hours(c.get("rightascension"), target_ra) * 15 * 3600 * math.cos(math.radians(dec))
        dec_err = abs(c.get("declination") - dec) * 3600
        figures.append((took, ra_err, dec_err))
        print(f"        pointage {i + 1} : {took:.1f} s, écart AD {ra_err:.1f}\", DEC {dec_err:.1f}\"")
        check(ra_err < 120 and dec_err < 120, f"pointage {i + 1} : arrivé à moins de 2' de la cible")
    # Sync: the position read back is the one given.
    ra, dec = c.get("rightascension"), c.get("declination")
    c.put("synctocoordinates", RightAscension=str((ra + 0.01) % 24), Declination=str(dec + 0.1))
    time.sleep(1.5)
    check(angle_gap_hours(c.get("rightascension"), (ra + 0.01) % 24) < 0.002 and abs(c.get("declination") - dec - 0.1) < 0.02,
          "SyncToCoordinates : position relue")
    c.put("synctocoordinates", INVALID_VALUE, RightAscension="25", Declination="0")
    c.put("targetrightascension", TargetRightAscension=str(ra))
    c.put("targetdeclination", TargetDeclination=str(dec))
    c.put("synctotarget")
    del ra0, dec0


def abort(c):
    ra, dec = c.get("rightascension"), c.get("declination")
    c.put("slewtocoordinatesasync", RightAscension=str((ra + 1.0) % 24), Declination=str(max(-60, dec - 30)))
    time.sleep(1.5)
    check(c.get("slewing") is True, "long pointage en cours")
    c.put("abortslew")
    c.wait(lambda: c.get("slewing") is False, 10, "AbortSlew : Slewing faux")
    time.sleep(1.5)
    ra1, dec1 = c.get("rightascension"), c.get("declination")
    time.sleep(2.5)
    ra2, dec2 = c.get("rightascension"), c.get("declination")
    moved_ra, moved_dec = angle_gap_hours(ra1, ra2) * 15 * 3600, abs(dec1 - dec2) * 3600
    print(f"        après AbortSlew, en 2,5 s : AD {moved_ra:.1f}\", DEC {moved_dec:.1f}\"")
    check(moved_ra < 30 and moved_dec < 30, "AbortSlew arrête les deux axes")


def flip(c):
    lst = c.get("siderealtime")
    before = c.get("sideofpier")
    # A target on the other side of the meridian from the present one.
    outcomes = {}
    for hour_angle in (-2.0, 2.0):
        ra = (lst - hour_angle) % 24
        outcomes[hour_angle] = (ra, c.get("destinationsideofpier", RightAscension=str(ra), Declination="40"))
    c.get("destinationsideofpier", INVALID_VALUE, RightAscension="30", Declination="40")
    check(outcomes[-2.0][1] != outcomes[2.0][1], f"DestinationSideOfPier différent de part et d'autre du méridien {outcomes}")
    target = next((v for v in outcomes.values() if v[1] != before), None)
    if not check(target is not None, "une cible de l'autre côté du pilier"):
        return
    c.put("slewtocoordinatesasync", RightAscension=str(target[0]), Declination="40")
    wait_idle(c)
    time.sleep(1.5)
    after = c.get("sideofpier")
    print(f"        côté du pilier : {before} -> {after} (prévu {target[1]})")
    check(after == target[1] and after != before, "SideOfPier après le retournement, comme prévu")
    ra_err = angle_gap_hours(c.get("rightascension"), target[0]) * 15 * 3600
    check(ra_err < 180 and abs(c.get("declination") - 40) * 3600 < 120, "pointage retourné arrivé")


def move_axis(c):
    rates = c.get("axisrates", Axis="0")
    check(len(rates) >= 1 and all(r["Minimum"] == r["Maximum"] > 0 for r in rates), f"AxisRates(0) : {rates}")
    rates1 = c.get("axisrates", Axis="1")
    check(len(rates1) >= 1, f"AxisRates(1) : {rates1}")
    check(c.get("axisrates", Axis="2") == [], "AxisRates(2) vide")
    c.put("moveaxis", INVALID_VALUE, Axis="0", Rate=str(rates[0]["Maximum"] * 1.7 + 0.123))
    c.put("moveaxis", NOT_IMPLEMENTED, Axis="2", Rate="1")
    slow = min(rates1, key=lambda r: r["Maximum"])["Maximum"]
    medium = sorted(r["Maximum"] for r in rates1)[len(rates1) // 2]
    dec0 = c.get("declination")
    c.put("moveaxis", Axis="1", Rate=str(medium))
    check(c.get("slewing") is True, "MoveAxis : Slewing vrai")
    time.sleep(3)
    c.put("moveaxis", Axis="1", Rate="0")
    check(c.get("slewing") is False, "MoveAxis 0 : Slewing faux")
    time.sleep(2)
    moved = c.get("declination") - dec0
    print(f"        MoveAxis(1, {medium:.4f} °/s) 3 s : déclinaison {moved * 3600:+.0f}\" (vitesse la plus lente {slow:.5f} °/s)")
    check(moved * 3600 > medium * 3600 * 2, "MoveAxis positif : la déclinaison augmente")
    ra0 = c.get("rightascension")
    c.put("moveaxis", Axis="0", Rate=str(-medium))
    time.sleep(3)
    c.put("moveaxis", Axis="0", Rate="0")
    time.sleep(2)
    moved = ((c.get("rightascension") - ra0 + 12) % 24 - 12) * 15
    print(f"        MoveAxis(0, -{medium:.4f} °/s) 3 s : ascension droite {moved * 3600:+.0f}\"")
    check(moved < -medium * 2, "MoveAxis négatif : l'ascension droite diminue")


def pulses(c, sim, figures):
    wait_idle(c)
    for direction, name, address, letter in ((0, "nord", 0xE1, "Q"), (1, "sud", 0xE1, "W"),
                                             (2, "est", 0xE0, None), (3, "ouest", 0xE0, None)):
        for duration in (250, 1000):
            time.sleep(1.5)
            before = (c.get("rightascension"), c.get("declination"))
            seen = len(sim.lines())
            c.put("pulseguide", Direction=str(direction), Duration=str(duration))
            started = time.monotonic()
            check(c.get("ispulseguiding") is True, f"IsPulseGuiding vrai pendant l'impulsion {name} {duration} ms")
            c.wait(lambda: c.get("ispulseguiding") is False, 5, "IsPulseGuiding redevient faux")
            elapsed = (time.monotonic() - started) * 1000
            time.sleep(0.3)
            new = frames(sim.lines()[seen:])
            target = 0xE1 if direction < 2 else 0xE0
            moves = [f for f in new if f[1] == target and f[2] in "XGDWFQ"]
            stops = [f for f in new if f[1] == target and f[2] == "S"]
            if not check(moves and stops, f"impulsion {name} {duration} ms : départ et arrêt sur la ligne"):
                continue
            on_wire = (stops[0][0] - moves[0][0]) * 1000
            figures.append((name, duration, on_wire))
            print(f"        impulsion {name} {duration} ms : {on_wire:.1f} ms sur la ligne (lettre {moves[0][2]}), "
                  f"IsPulseGuiding vu faux après {elapsed:.0f} ms")
            check(abs(on_wire - duration) <= 20, f"impulsion {name} {duration} ms : longueur à 20 ms près")
            if duration == 1000:
                time.sleep(1.5)  # one poll after the pulse
                after = (c.get("rightascension"), c.get("declination"))
                if direction < 2:
                    moved = (after[1] - before[1]) * 3600
                    print(f"        impulsion {name} : déclinaison {moved:+.1f}\"")
                    check(moved > 5 if direction == 0 else moved < -5, f"impulsion {name} : la déclinaison va au {name}")
                else:
                    moved = ((after[0] - before[0] + 12) % 24 - 12) * 15 * 3600
                    print(f"        impulsion {name} : ascension droite {moved:+.1f}\"")
                    check(moved > 2 if direction == 2 else moved < -2, f"impulsion {name} : l'AD va à l'{name}")
    c.put("pulseguide", INVALID_VALUE, Direction="4", Duration="100")
    c.put("pulseguide", INVALID_VALUE, Direction="0", Duration="-5")
    c.put("pulseguide", INVALID_VALUE, Direction="0", Duration="70000")


def tracking_rates(c, sim):
    seen = len(sim.lines())
    c.put("trackingrate", TrackingRate="1")
    check(c.get("trackingrate") == 1, "TrackingRate lunaire relu")
    lunar = [f for f in frames(sim.lines()[seen:]) if f[1] == 0xE0 and f[2] == "R"]
    seen = len(sim.lines())
    c.put("trackingrate", TrackingRate="2")
    solar = [f for f in frames(sim.lines()[seen:]) if f[1] == 0xE0 and f[2] == "R"]
    if check(lunar and solar, "trames de vitesse 'R' envoyées à l'AD (lunaire, solaire)"):
        # Each rate is the sidereal rate times its factor, rounded to whole steps per second: the
        # frames carry exactly those frequencies, and one sidereal rate explains both.
        def frequency(p):
            return 625000 / (p[0] * 256 + p[1] + p[2] / 10)
        f_lunar, f_solar = round(frequency(lunar[-1][3])), round(frequency(solar[-1][3]))
        low = max((f_lunar - 0.5) / 0.9662, (f_solar - 0.5) / 0.99726222222222222222)
        high = min((f_lunar + 0.5) / 0.9662, (f_solar + 0.5) / 0.99726222222222222222)
        print(f"        lunaire {f_lunar} pas/s {lunar[-1][3]}, solaire {f_solar} pas/s {solar[-1][3]}, "
              f"sidéral entre {low:.3f} et {high:.3f} pas/s")
        check(lunar[-1][3] == encode_rate(f_lunar), "trame lunaire exacte")
        check(solar[-1][3] == encode_rate(f_solar), "trame solaire exacte")
        check(low <= high, "lunaire et solaire tirées de la même vitesse sidérale")
    seen = len(sim.lines())
    c.put("trackingrate", TrackingRate="0")
    sidereal_frames = [f for f in frames(sim.lines()[seen:]) if f[1] == 0xE0 and f[2] == "N"]
    check(c.get("trackingrate") == 0 and sidereal_frames, "retour au sidéral : 'N' à l'AD")
    seen = len(sim.lines())
    c.put("trackingrate", TrackingRate="3")
    time.sleep(3)
    king = [f for f in frames(sim.lines()[seen:]) if f[1] == 0xE0 and f[2] == "R"]
    check(c.get("trackingrate") == 3 and king, "King : trames de vitesse corrigée à l'AD")
    c.put("trackingrate", INVALID_VALUE, TrackingRate="4")
    c.put("trackingrate", TrackingRate="0")
    seen = len(sim.lines())
    c.put("tracking", Tracking="false")
    check(c.get("tracking") is False, "Tracking faux relu")
    stopping = [f for f in frames(sim.lines()[seen:]) if f[1] == 0xE0]
    # A zero rate, not the halt 'P' that the controller keeps as its park flag.
    check(any(f[2] == "R" and not any(f[3]) for f in stopping) and not any(f[2] == "P" for f in stopping),
          "suivi arrêté : vitesse nulle 'R' à l'AD, pas d'arrêt 'P'")
    check(c.get("atpark") is False, "suivi arrêté : la monture n'est pas parquée")
    seen = len(sim.lines())
    c.put("tracking", Tracking="true")
    check(c.get("tracking") is True, "Tracking vrai relu")
    check(any(f[1] == 0xE0 and f[2] == "N" for f in frames(sim.lines()[seen:])), "suivi repris : 'N' à l'AD")


def park(c, sim, a, config, folder):
    wait_idle(c)
    c.put("setpark")
    park_ra, park_dec = c.get("rightascension"), c.get("declination")
    ra = c.get("rightascension")
    c.put("slewtocoordinatesasync", RightAscension=str((ra + 0.5) % 24), Declination=str(park_dec - 10))
    wait_idle(c)
    c.put("park")
    c.wait(lambda: c.get("atpark") is True, 300, "AtPark vrai après Park")
    check(c.get("slewing") is False, "Slewing faux une fois parqué")
    time.sleep(1.5)
    print(f"        parquée à AD {c.get('rightascension'):.4f} h, DEC {c.get('declination'):.3f}° "
          f"(position de parcage {park_ra:.4f} h à la prise, {park_dec:.3f}°)")
    check(abs(c.get("declination") - park_dec) < 0.05, "parcage à la déclinaison enregistrée")
    c.put("slewtocoordinatesasync", INVALID_WHILE_PARKED, RightAscension="1", Declination="10")
    c.put("moveaxis", INVALID_WHILE_PARKED, Axis="0", Rate="0")
    c.put("pulseguide", INVALID_WHILE_PARKED, Direction="0", Duration="100")
    c.put("synctocoordinates", INVALID_WHILE_PARKED, RightAscension="1", Declination="10")
    c.put("abortslew", INVALID_WHILE_PARKED)
    # Across a restart of the server.
    parked_at = (c.get("rightascension"), c.get("declination"), c.get("sideofpier"))
    unique_id = json.loads(c.request("GET", "/management/v1/configureddevices")[2])["Value"][0]["UniqueID"]
    code = c.server.stop()
    check(code == 0, f"arrêt propre du serveur (code {code})")
    c.server = Server(a.server, config, folder, a.discovery_port)
    c.last_server_transaction = 0  # a new server counts from 1 again
    again = json.loads(c.request("GET", "/management/v1/configureddevices")[2])["Value"][0]["UniqueID"]
    check(again == unique_id, "UniqueID stable après redémarrage")
    c.put("connected", Connected="true")
    check(c.get("connected") is True, "reconnecté par Connected")
    check(c.get("atpark") is True, "toujours parquée après le redémarrage du serveur")
    time.sleep(1.5)
    again_at = (c.get("rightascension"), c.get("declination"), c.get("sideofpier"))
    print(f"        parquée avant le redémarrage : {parked_at}, après : {again_at}")
    check(angle_gap_hours(parked_at[0], again_at[0]) < 0.01 and abs(parked_at[1] - again_at[1]) < 0.1
          and parked_at[2] == again_at[2], "même position et même côté du pilier après le redémarrage")
    c.put("unpark")
    check(c.get("atpark") is False, "Unpark : AtPark faux")
    time.sleep(1.5)
    unparked_at = (c.get("rightascension"), c.get("declination"), c.get("sideofpier"))
    print(f"        après Unpark : {unparked_at}")
    check(abs(parked_at[1] - unparked_at[1]) < 0.1 and unparked_at[2] == parked_at[2], "Unpark : position de parcage gardée")
    ra = c.get("rightascension")
    c.put("slewtocoordinatesasync", RightAscension=str((ra + 0.2) % 24), Declination="30")
    check(c.get("slewing") is True, "pointage après le déparquage")
    wait_idle(c)


def discovery(c, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(3)
    try:
        s.sendto(b"alpacadiscovery1", ("127.0.0.1", port))
        data, _ = s.recvfrom(512)
        answer = json.loads(data)
        check(answer == {"AlpacaPort": c.server.port}, f"découverte : {answer}")
        s.sendto(b"autre chose", ("127.0.0.1", port))
        try:
            s.recvfrom(512)
            check(False, "découverte : un datagramme étranger reste sans réponse")
        except socket.timeout:
            check(True, "découverte : un datagramme étranger reste sans réponse")
    except socket.timeout:
        check(False, "découverte : pas de réponse sur la boucle locale")
    finally:
        s.close()


def silent_line(c, sim):
    ra = c.get("rightascension")
    c.put("slewtocoordinatesasync", RightAscension=str((ra + 0.6) % 24), Declination="25")
    sim.proc.send_signal(signal.SIGSTOP)
    worst, error_seen = 0.0, None
    end = time.monotonic() + 30
    while time.monotonic() < end and error_seen is None:
        started = time.monotonic()
        _, reply = c.call("GET", "slewing", None, expect_error=None)
        worst = max(worst, time.monotonic() - started)
        if reply.get("ErrorNumber"):
            error_seen = reply
        time.sleep(0.05)
    sim.proc.send_signal(signal.SIGCONT)
    print(f"        ligne muette : réponse à Slewing en {worst * 1000:.0f} ms au pire ; erreur : {error_seen}")
    check(worst < 0.2, "Slewing répond en moins de 200 ms pendant la panne")
    check(error_seen is not None and error_seen["ErrorNumber"] == DRIVER_ERROR, "la panne est signalée (0x500)")
    time.sleep(3)


def coverage(c):
    wanted = set()
    for path, ops in c.schema.doc["paths"].items():
        if path.startswith("/telescope/") or path.startswith("/{device_type}/"):
            for verb in ops:
                if verb in ("get", "put"):
                    wanted.add((verb.upper(), path.rsplit("/", 1)[1]))
    missing = sorted(wanted - c.called)
    check(not missing, f"chaque membre appelé ({len(c.called & wanted)}/{len(wanted)}) {missing}")


def run(c, sim, a, config, folder):
    management(c)
    discovery(c, a.discovery_port)
    before_connecting(c)
    http_layer(c)
    bad_requests(c)
    c.put("connected", INVALID_OPERATION, Connected="true")  # no serial line configured yet
    setup_page(c, sim)
    connect(c)
    every_get(c)
    goto_figures, pulse_figures = [], []
    slews(c, goto_figures)
    abort(c)
    flip(c)
    move_axis(c)
    pulses(c, sim, pulse_figures)
    tracking_rates(c, sim)
    park(c, sim, a, config, folder)
    silent_line(c, sim)
    c.put("disconnect")
    c.wait(lambda: c.get("connecting") is False, 60, "la déconnexion se termine")
    check(c.get("connected") is False, "déconnecté par Disconnect")
    c.get("rightascension", NOT_CONNECTED)
    c.put("connected", Connected="false")
    coverage(c)
    if goto_figures:
        print("\nPointages : " + ", ".join(f"{t:.1f} s / AD {r:.1f}\" / DEC {d:.1f}\"" for t, r, d in goto_figures))
    if pulse_figures:
        errors = [abs(w - d) for _, d, w in pulse_figures]
        print(f"Impulsions : écart moyen {sum(errors) / len(errors):.1f} ms, pire {max(errors):.1f} ms "
              f"sur {len(errors)} impulsions")


if __name__ == "__main__":
    sys.exit(main())
